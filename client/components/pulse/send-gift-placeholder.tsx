import { Gift } from 'lucide-react';

import { Button } from '@/components/ui/button';
import { Dialog } from '@/components/ui/dialog';

/** Stands in for the send-gift dialog until gifts between colleagues arrive. */
export function SendGiftPlaceholderDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="Envoyer un gift"
      description="Offrir des Zidaz à un collègue arrive très bientôt."
    >
      <div className="flex flex-col items-center gap-4 text-center">
        <span className="flex size-14 items-center justify-center rounded-2xl bg-gradient-to-br from-brand to-accent text-white">
          <Gift className="size-7" />
        </span>
        <p className="text-sm text-slate-600 dark:text-slate-300">
          En attendant, un petit mot sur le mur fait toujours plaisir !
        </p>
        <Button className="w-full" onClick={() => onOpenChange(false)}>
          Compris
        </Button>
      </div>
    </Dialog>
  );
}
