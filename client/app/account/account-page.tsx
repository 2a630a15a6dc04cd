import { AppearanceCard, DeletionCard, SignOutCard } from '@/components/account/account-cards';
import { ProfileCard } from '@/components/account/profile-card';

/** "/account": profile, pseudonym and avatar, appearance, sign-out and deletion. */
export function AccountPage() {
  return (
    <div className="mx-auto max-w-3xl space-y-6">
      <h1 className="text-2xl font-extrabold tracking-tight">Mon compte</h1>
      <ProfileCard />
      <div className="grid grid-cols-2 items-start gap-6">
        <AppearanceCard />
        <SignOutCard />
      </div>
      <DeletionCard />
    </div>
  );
}
