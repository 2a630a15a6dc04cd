// Account operations of the session, over the access layer's auth handle.
import { auth, functions, httpsCallable } from '@/lib/backend';

export interface SignedInAccount {
  uid: string;
  /** The identity token's claims, read with a forced refresh so new claims are seen. */
  getClaims: () => Promise<Record<string, unknown>>;
}

function account(user: {
  uid: string;
  getIdTokenResult: (force?: boolean) => Promise<{ claims: Record<string, unknown> }>;
}): SignedInAccount {
  return {
    uid: user.uid,
    getClaims: async () => (await user.getIdTokenResult(true)).claims,
  };
}

export function subscribeToAccount(
  onChange: (account: SignedInAccount | null) => void,
): () => void {
  return auth.onAuthStateChanged((user) => onChange(user ? account(user) : null));
}

export async function signInWithPassword(email: string, password: string): Promise<void> {
  const credential = await auth.signInWithEmailAndPassword(email, password);
  await credential.user.getIdTokenResult(true);
}

export function signOutAccount(): Promise<void> {
  return auth.signOut();
}

export async function sendPasswordReset(email: string): Promise<void> {
  await httpsCallable<{ email: string }, unknown>(functions, 'sendPasswordReset')({ email });
}
