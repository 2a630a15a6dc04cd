import {
  Award,
  Bell,
  Calendar,
  Gift,
  Heart,
  type LucideIcon,
  MessageCircle,
  Music,
  Swords,
  Trophy,
  Zap,
} from 'lucide-react';

import { type NotificationSymbol, notificationStyle } from '@/lib/notifications/presentation';

const ICONS: Record<NotificationSymbol, LucideIcon> = {
  gift: Gift,
  award: Award,
  bell: Bell,
  calendar: Calendar,
  lightning: Zap,
  heart: Heart,
  swords: Swords,
  trophy: Trophy,
  music: Music,
  speech: MessageCircle,
};

/** The type's symbol on a disc tinted with its colour. */
export function NotificationSymbolDisc({ type }: { type: string }) {
  const { symbol, color } = notificationStyle(type);
  const Icon = ICONS[symbol];
  return (
    <span
      data-symbol={symbol}
      style={{ backgroundColor: `${color}22`, color }}
      className="flex size-9 shrink-0 items-center justify-center rounded-full"
    >
      <Icon className="size-4" />
    </span>
  );
}
