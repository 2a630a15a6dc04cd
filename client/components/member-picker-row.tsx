import { Check, Clock, UserPlus } from 'lucide-react';

import type { OrgMember } from '@/lib/org/members';

import { Avatar } from './ui/avatar';
import { cn } from './ui/cn';

const SUBTITLE: Record<OrgMember['status'], (m: OrgMember) => string> = {
  active: (m) => m.email,
  invited: () => "N'a pas encore rejoint l'équipe",
  expired: () => 'Invitation expirée — relance possible',
};

/** One colleague (or person still invited) in a list to pick from. */
export function MemberPickerRow({
  member,
  selected = false,
  onPress,
  showCheckbox = false,
}: {
  member: OrgMember;
  selected?: boolean;
  onPress: (member: OrgMember) => void;
  showCheckbox?: boolean;
}) {
  const active = member.status === 'active';
  return (
    <button
      type="button"
      onClick={() => onPress(member)}
      aria-pressed={showCheckbox ? selected : undefined}
      className={cn(
        'flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left transition',
        selected ? 'bg-brand/10 ring-1 ring-brand/40' : 'hover:bg-slate-100 dark:hover:bg-white/5',
        !active && 'opacity-75',
      )}
    >
      {showCheckbox && (
        <span
          aria-hidden
          className={cn(
            'flex size-5 shrink-0 items-center justify-center rounded-md border-2 transition',
            selected
              ? 'border-brand bg-brand text-white'
              : 'border-slate-300 dark:border-slate-600',
          )}
        >
          {selected && <Check className="size-3.5" strokeWidth={3} />}
        </span>
      )}
      <span className="relative">
        <Avatar name={member.displayName} photoURL={member.photoURL} muted={!active} />
        {!active && (
          <span
            className={cn(
              'absolute -right-0.5 -bottom-0.5 flex size-4 items-center justify-center rounded-full text-white ring-2 ring-white dark:ring-night-raised',
              member.status === 'invited' ? 'bg-amber-500' : 'bg-red-500',
            )}
          >
            <Clock className="size-2.5" strokeWidth={3} />
          </span>
        )}
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span className="truncate text-sm font-semibold text-slate-900 dark:text-white">
            {member.displayName}
          </span>
          {member.status === 'invited' && <Badge tone="amber">Invité</Badge>}
          {member.status === 'expired' && <Badge tone="red">Expiré</Badge>}
        </span>
        <span className="block truncate text-xs text-slate-500 dark:text-slate-400">
          {SUBTITLE[member.status](member)}
        </span>
      </span>
      {!active && <UserPlus aria-hidden className="size-4 shrink-0 text-slate-400" />}
    </button>
  );
}

export function Badge({ tone, children }: { tone: 'amber' | 'red' | 'violet'; children: string }) {
  const tones = {
    amber: 'bg-amber-100 text-amber-700 dark:bg-amber-500/15 dark:text-amber-300',
    red: 'bg-red-100 text-red-700 dark:bg-red-500/15 dark:text-red-300',
    violet: 'bg-violet-100 text-violet-700 dark:bg-violet-500/15 dark:text-violet-300',
  };
  return (
    <span className={cn('shrink-0 rounded-full px-2 py-0.5 text-[11px] font-bold', tones[tone])}>
      {children}
    </span>
  );
}
