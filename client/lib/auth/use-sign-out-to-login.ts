import { useCallback } from 'react';
import { useNavigate } from 'react-router';

import { useAuth } from './auth-provider';

/** Signs out, then replaces the page by the sign-in page (even when signing out failed). */
export function useSignOutToLogin(): () => Promise<void> {
  const { signOut } = useAuth();
  const navigate = useNavigate();
  return useCallback(async () => {
    await signOut().catch(() => undefined);
    navigate('/login', { replace: true });
  }, [signOut, navigate]);
}
