import { useEffect, useSyncExternalStore } from 'react';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function subscribe(onChange: () => void) {
  const query = window.matchMedia?.(DARK_QUERY);
  query?.addEventListener('change', onChange);
  return () => query?.removeEventListener('change', onChange);
}

// This page alone follows the system colour scheme, not the app's theme.
function usePrefersDark(): boolean {
  return useSyncExternalStore(subscribe, () => window.matchMedia?.(DARK_QUERY).matches ?? false);
}

export function NotFoundPage() {
  const dark = usePrefersDark();
  useEffect(() => {
    const previous = document.title;
    document.title = '404: This page could not be found.';
    return () => {
      document.title = previous;
    };
  }, []);

  return (
    <div
      className={`fixed inset-0 z-[80] flex items-center justify-center font-sans ${
        dark ? 'bg-black text-white' : 'bg-white text-black'
      }`}
    >
      <div className="flex items-center">
        <h1
          className={`mr-5 border-r pr-6 text-2xl leading-[49px] font-medium ${
            dark ? 'border-white/30' : 'border-black/30'
          }`}
        >
          404
        </h1>
        <h2 className="text-sm leading-[49px] font-normal">This page could not be found.</h2>
      </div>
    </div>
  );
}
