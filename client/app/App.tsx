import { useEffect, useState } from 'react';

// Placeholder start page until the sign-in and shell arrive: it shows that the
// client is served and can reach the backend.
export function App() {
  const [backend, setBackend] = useState<'checking' | 'ok' | 'down'>('checking');
  useEffect(() => {
    let cancelled = false;
    fetch('/healthz')
      .then((res) => (res.ok ? 'ok' : 'down'))
      .catch(() => 'down' as const)
      .then((state) => {
        if (!cancelled) setBackend(state);
      });
    return () => {
      cancelled = true;
    };
  }, []);
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4">
      <h1 className="text-4xl font-extrabold tracking-tight">Tessiv</h1>
      <p className="text-lg text-violet-300">Espace collaborateur</p>
      <p data-testid="backend-status" className="text-sm text-slate-400">
        {backend === 'checking' && 'Connexion au serveur…'}
        {backend === 'ok' && 'Serveur connecté'}
        {backend === 'down' && 'Serveur injoignable'}
      </p>
    </main>
  );
}
