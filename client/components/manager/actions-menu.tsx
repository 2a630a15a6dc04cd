import {
  BarChart3,
  Gamepad2,
  HelpCircle,
  type LucideIcon,
  MessageCircleQuestion,
} from 'lucide-react';

import { cn } from '@/components/ui/cn';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { type ManagerActionKey, useActionsState } from '@/lib/manager/manager-state';
import { useOrg } from '@/lib/org/org-provider';
import { isAdmin } from '@/lib/users/types';

import { SidePanelHeader } from './side-panel';

export interface ManagerAction {
  key: ManagerActionKey;
  label: string;
  description: string;
  color: string;
  icon: LucideIcon;
  adminOnly: boolean;
}

export const MANAGER_ACTIONS: readonly ManagerAction[] = [
  {
    key: 'flashmood-create',
    label: 'Question FlashMood',
    description: 'Sondage rapide',
    color: '#22C55E',
    icon: MessageCircleQuestion,
    adminOnly: false,
  },
  {
    key: 'flashmood-history',
    label: 'Historique FlashMood',
    description: 'Résultats des sondages',
    color: '#22C55E',
    icon: BarChart3,
    adminOnly: false,
  },
  {
    key: 'blindtest',
    label: 'Créer un Blindtest',
    description: 'Quiz musical en temps réel',
    color: '#6366F1',
    icon: Gamepad2,
    adminOnly: true,
  },
  {
    key: 'quiz',
    label: 'Créer un Quiz',
    description: "Questions d'estimation",
    color: '#F59E0B',
    icon: HelpCircle,
    adminOnly: true,
  },
];

export function actionsFor(role: string): ManagerAction[] {
  return MANAGER_ACTIONS.filter((a) => !a.adminOnly || isAdmin({ role }));
}

/** The left panel of "/manager/actions". */
export function ActionsMenu() {
  const { user } = useRequiredAuth();
  const { org } = useOrg();
  const { activeAction, setActiveAction } = useActionsState();
  return (
    <>
      <SidePanelHeader title={org?.name || 'Actions'} subtitle="Actions" />
      <nav aria-label="Actions" className="flex-1 overflow-y-auto px-3 py-4">
        <ul className="flex flex-col gap-1.5">
          {actionsFor(user.role).map((action) => {
            const active = action.key === activeAction;
            const Icon = action.icon;
            return (
              <li key={action.key}>
                <button
                  type="button"
                  aria-current={active ? 'true' : undefined}
                  onClick={() => setActiveAction(action.key)}
                  className={cn(
                    'flex w-full items-center gap-3 rounded-2xl border px-3 py-3 text-left transition',
                    active
                      ? 'border-transparent bg-white shadow-sm dark:bg-white/10'
                      : 'border-transparent hover:bg-slate-100 dark:hover:bg-white/5',
                  )}
                  style={active ? { borderColor: `${action.color}66` } : undefined}
                >
                  <span
                    className="flex size-10 shrink-0 items-center justify-center rounded-xl"
                    style={{ backgroundColor: `${action.color}1f`, color: action.color }}
                  >
                    <Icon className="size-5" />
                  </span>
                  <span className="min-w-0">
                    <span className="block truncate text-sm font-semibold">{action.label}</span>
                    <span className="block truncate text-xs text-slate-500 dark:text-slate-400">
                      {action.description}
                    </span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      </nav>
    </>
  );
}
