import { Heart, type LucideIcon, Shield, Sparkles, Target, TrendingUp, Trophy } from 'lucide-react';

import type { MoodLevelId } from '@/lib/pulse/levels';

export const LEVEL_ICONS: Record<MoodLevelId, LucideIcon> = {
  starter: Sparkles,
  explorer: Target,
  engaged: Heart,
  consistent: Shield,
  driver: TrendingUp,
  leader: Trophy,
};
