import { Tooltip } from 'radix-ui';
import type { ReactElement } from 'react';

/** A short label shown beside an icon button on hover. */
export function Tip({
  label,
  side = 'right',
  children,
}: {
  label: string;
  side?: 'right' | 'left' | 'bottom' | 'top';
  children: ReactElement;
}) {
  return (
    <Tooltip.Root delayDuration={250}>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side={side}
          sideOffset={8}
          className="z-[60] rounded-lg bg-slate-900 px-2.5 py-1.5 text-xs font-semibold text-white shadow-lg dark:bg-white dark:text-slate-900"
        >
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
