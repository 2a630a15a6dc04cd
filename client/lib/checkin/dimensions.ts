// The check-in's fixed vocabulary: the five dimensions with their questions,
// the 1–5 answer scale, the three situations and the result's score tiers.

export const CATEGORY_KEYS = [
  'charge',
  'collaboration',
  'management',
  'engagement',
  'clarteAutonomie',
] as const;

export type CategoryKey = (typeof CATEGORY_KEYS)[number];

export const CATEGORY_LABELS: Record<CategoryKey, string> = {
  charge: 'Charge de travail',
  collaboration: 'Collaboration',
  management: 'Management',
  engagement: 'Engagement',
  clarteAutonomie: 'Clarte & Autonomie',
};

export interface CategoryQuestion {
  key: CategoryKey;
  question: string;
  /** Labels of the answers 1 (worst) to 5 (best). */
  answers: readonly [string, string, string, string, string];
  color: string;
}

export const CATEGORY_QUESTIONS: readonly CategoryQuestion[] = [
  {
    key: 'charge',
    question: 'Comment te sens-tu face à ta charge ?',
    answers: ['Submergé(e)', 'Débordé(e)', 'Ça va', "À l'aise", "Très à l'aise"],
    color: '#F97316',
  },
  {
    key: 'collaboration',
    question: 'Comment vis-tu le travail en équipe ?',
    answers: ['Très mal', 'Difficilement', 'Correctement', 'Bien', 'Super bien'],
    color: '#10B981',
  },
  {
    key: 'management',
    question: 'Te sens-tu accompagné(e) ?',
    answers: ['Pas du tout', 'Peu', 'Moyennement', 'Oui', 'Très bien'],
    color: '#8B5CF6',
  },
  {
    key: 'engagement',
    question: 'As-tu envie de donner le meilleur ?',
    answers: ['Pas du tout', 'Peu', 'Moyennement', 'Oui', 'Absolument'],
    color: '#EC4899',
  },
  {
    key: 'clarteAutonomie',
    question: 'Sais-tu où tu vas ?',
    answers: ['Pas du tout', 'Pas vraiment', 'À peu près', 'Oui', 'Parfaitement'],
    color: '#3B82F6',
  },
];

/** Colour of each answer value, index 0 for the value 1. */
export const SCALE_COLORS = ['#EF4444', '#F97316', '#FBBF24', '#84CC16', '#22C55E'] as const;
/** Light background of a selected answer, index 0 for the value 1. */
export const SCALE_BACKGROUNDS = ['#FEF2F2', '#FFF7ED', '#FFFBEB', '#F7FEE7', '#F0FDF4'] as const;

export type CheckinStatusValue = 'working' | 'on_leave' | 'sick';
export type AbsenceStatus = Exclude<CheckinStatusValue, 'working'>;

export interface Situation {
  value: CheckinStatusValue;
  label: string;
  description: string;
  color: string;
}

export const SITUATIONS: readonly Situation[] = [
  {
    value: 'working',
    label: 'En poste',
    description: 'Je travaille cette semaine',
    color: '#6366F1',
  },
  {
    value: 'on_leave',
    label: 'En congé',
    description: 'Vacances, RTT, jour off',
    color: '#F59E0B',
  },
  { value: 'sick', label: 'En arrêt', description: 'Arrêt maladie', color: '#22C55E' },
];

export function situationOf(value: CheckinStatusValue): Situation {
  return SITUATIONS.find((s) => s.value === value) ?? SITUATIONS[0];
}

export interface ScoreTier {
  title: string;
  ring: string;
  gradientEnd: string;
}

const SCORE_TIERS: ReadonlyArray<{ min: number } & ScoreTier> = [
  { min: 4.5, title: 'Excellent !', ring: '#10B981', gradientEnd: '#34D399' },
  { min: 4, title: 'Très bien !', ring: '#10B981', gradientEnd: '#34D399' },
  { min: 3.5, title: 'Bien !', ring: '#6366F1', gradientEnd: '#818CF8' },
  { min: 3, title: 'Correct', ring: '#6366F1', gradientEnd: '#818CF8' },
  { min: 2, title: 'Peut mieux faire', ring: '#F59E0B', gradientEnd: '#FBBF24' },
  { min: -Infinity, title: 'Courage !', ring: '#EF4444', gradientEnd: '#F87171' },
];

/** Title and colours of a working check-in's result: the first tier the score reaches. */
export function scoreTier(score: number): ScoreTier {
  const { title, ring, gradientEnd } = SCORE_TIERS.find((t) => score >= t.min) ?? SCORE_TIERS[5];
  return { title, ring, gradientEnd };
}
