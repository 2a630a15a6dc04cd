import { BalanceCard, TransactionHistory, WalletCounters } from '@/components/zidaz/wallet-parts';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';
import { useWallet, useWalletTransactions, useWeeklyCoinChange } from '@/lib/zidaz/hooks';

/** "/wallet": the balance, the week's change, counters and every movement. */
export function WalletPage() {
  const { user } = useRequiredAuth();
  const { org } = useOrg();
  const { isLoaded } = useWallet();
  const weeklyChange = useWeeklyCoinChange();
  const { isLoading, transactions } = useWalletTransactions();
  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-extrabold tracking-tight">Portefeuille</h1>
      <BalanceCard
        loaded={isLoaded && org !== null}
        balance={user.vodeRevus ?? 0}
        weeklyChange={weeklyChange}
      />
      <WalletCounters transactions={transactions} />
      <TransactionHistory isLoading={isLoading} transactions={transactions} />
    </div>
  );
}
