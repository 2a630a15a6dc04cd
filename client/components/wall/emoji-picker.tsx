import Picker from '@emoji-mart/react';
import { useEffect, useRef, useState } from 'react';

import { useTheme } from '@/lib/theme';

interface PickerData {
  data: unknown;
  i18n: unknown;
}

let loaded: Promise<PickerData> | null = null;

// The emoji data set and its French strings ship with the client; they are
// fetched from the bundle the first time a picker opens.
function loadData(): Promise<PickerData> {
  loaded ??= Promise.all([
    import('@emoji-mart/data'),
    import('@emoji-mart/data/i18n/fr.json'),
  ]).then(([data, i18n]) => ({ data: data.default, i18n: i18n.default }));
  return loaded;
}

/** A searchable picker of native emoji, in French; one emoji per opening. */
export function EmojiPicker({
  onPick,
  onClose,
}: {
  onPick: (emoji: string) => void;
  onClose: () => void;
}) {
  const { theme } = useTheme();
  const [data, setData] = useState<PickerData | null>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    let live = true;
    loadData().then(
      (d) => live && setData(d),
      () => close.current(),
    );
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close.current();
    window.addEventListener('keydown', onKey);
    return () => {
      live = false;
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  if (!data) {
    return (
      <div className="flex h-24 w-72 items-center justify-center rounded-2xl border border-slate-200 bg-white text-sm text-slate-500 shadow-xl dark:border-night-line dark:bg-night-raised">
        Chargement...
      </div>
    );
  }
  return (
    <div data-testid="emoji-picker">
      <Picker
        data={data.data}
        i18n={data.i18n}
        locale="fr"
        set="native"
        perLine={8}
        maxFrequentRows={2}
        previewPosition="none"
        skinTonePosition="search"
        navPosition="bottom"
        theme={theme === 'dark' ? 'dark' : 'light'}
        onEmojiSelect={(e: { native?: string }) => {
          if (e.native) onPick(e.native);
          close.current();
        }}
        onClickOutside={() => close.current()}
      />
    </div>
  );
}
