import { useEffect } from 'react';
import { useNavigate } from 'react-router';

import { FullScreenSpinner } from '@/components/ui/spinner';
import { useAuth } from '@/lib/auth/auth-provider';

/** "/": waits for the session, then goes home or to the sign-in page. */
export function StartPage() {
  const { isLoading, isAuthenticated } = useAuth();
  const navigate = useNavigate();

  useEffect(() => {
    if (!isLoading) navigate(isAuthenticated ? '/dashboard' : '/login', { replace: true });
  }, [isLoading, isAuthenticated, navigate]);

  return <FullScreenSpinner />;
}
