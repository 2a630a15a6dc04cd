// The KPI library's texts and the fixed thresholds and colours of the manager
// space. The figures themselves come from the backend; these tables only say
// how to read them.

export type KpiKey =
  | 'pulse'
  | 'mood'
  | 'participation'
  | 'activity'
  | 'healthScore'
  | 'gpi'
  | 'engagement'
  | 'cohesion'
  | 'trend'
  | 'stability';

export interface KpiBand {
  range: string;
  label: string;
  description: string;
  color: string;
}

export interface KpiHelp {
  title: string;
  icon: string;
  color: string;
  /** The median threshold: below it, action is required. */
  threshold: number | null;
  maxScale: number | null;
  unit: string;
  description: string;
  formula?: string;
  interpretation: KpiBand[];
  tips: [string, string, string];
}

const GREEN = '#22C55E';
const INDIGO = '#6366F1';
const AMBER = '#F59E0B';
const RED = '#EF4444';
const BAND_COLORS = [GREEN, INDIGO, AMBER, RED];

function bands(...rows: Array<[range: string, label: string, description: string]>): KpiBand[] {
  return rows.map(([range, label, description], i) => ({
    range,
    label,
    description,
    color: BAND_COLORS[i],
  }));
}

export const KPI_HELP_CONTENT: Record<KpiKey, KpiHelp> = {
  pulse: {
    title: 'Score Pulse',
    icon: 'activity',
    color: '#6366F1',
    threshold: 50,
    maxScale: 100,
    unit: '/100',
    description:
      "Mesure la santé de votre équipe cette semaine. Combine le mood, la participation aux check-ins, l'activité (événements, jeux) et la tendance récente.",
    formula: 'Mood (40%) + Participation (30%) + Activité (20%) + Tendance (10%)',
    interpretation: bands(
      ['80-100', 'Excellent', 'Équipe en pleine forme'],
      ['60-79', 'Bon', 'Tout va bien'],
      ['40-59', 'Modéré', 'Vigilance requise'],
      ['0-39', 'Critique', 'Action urgente'],
    ),
    tips: [
      'Un Pulse bas peut être ponctuel (vacances, période chargée)',
      "Regardez la tendance pour voir si c'est temporaire",
      'Comparez avec les semaines précédentes pour identifier les patterns',
    ],
  },
  mood: {
    title: 'Mood moyen',
    icon: 'smile',
    color: '#EF4444',
    threshold: 3,
    maxScale: 5,
    unit: '/5',
    description:
      'Note moyenne des check-ins de la semaine (1 à 5). Reflète le ressenti global des collaborateurs sur les 5 dimensions : charge, collaboration, management, engagement, clarté.',
    interpretation: bands(
      ['4.5-5', 'Excellent', 'Équipe très épanouie'],
      ['3.5-4.4', 'Bon', 'Bon niveau de bien-être'],
      ['2.5-3.4', 'Modéré', 'À surveiller'],
      ['1-2.4', 'Critique', 'Intervention recommandée'],
    ),
    tips: [
      'Consultez le détail par catégorie pour identifier les points de friction',
      'Un mood en baisse sur plusieurs semaines nécessite une action',
      "Organisez des points d'équipe si le mood est inférieur à 3",
    ],
  },
  participation: {
    title: 'Participation',
    icon: 'users',
    color: '#22C55E',
    threshold: 50,
    maxScale: 100,
    unit: '%',
    description:
      "Pourcentage de collaborateurs ayant fait leur check-in cette semaine. Les déclarations d'absence (congé, arrêt) comptent comme participation. Un taux élevé signifie que les données sont représentatives.",
    interpretation: bands(
      ['80-100%', 'Excellent', 'Données très fiables'],
      ['60-79%', 'Bon', 'Données représentatives'],
      ['40-59%', 'Modéré', 'Données à interpréter avec précaution'],
      ['0-39%', 'Faible', 'Données peu fiables'],
    ),
    tips: [
      'Encouragez les check-ins en rappelant leur utilité',
      'Un taux faible peut biaiser les résultats du Pulse',
      'Identifiez les équipes avec faible participation',
    ],
  },
  activity: {
    title: 'Activité',
    icon: 'calendar',
    color: '#F59E0B',
    threshold: null,
    maxScale: null,
    unit: '',
    description:
      "Nombre d'événements et de jeux organisés cette semaine. Reflète le dynamisme et les initiatives de cohésion d'équipe.",
    interpretation: bands(
      ['3+', 'Très actif', "Beaucoup d'initiatives"],
      ['1-2', 'Normal', 'Activité régulière'],
      ['0', 'Calme', 'Semaine sans événement'],
    ),
    tips: [
      "Les événements favorisent la cohésion d'équipe",
      'Les BlindTests sont un bon moyen de créer du lien',
      "Variez les types d'activités pour toucher tout le monde",
    ],
  },
  healthScore: {
    title: 'Score Santé',
    icon: 'heart',
    color: '#22C55E',
    threshold: 50,
    maxScale: 100,
    unit: '/100',
    description:
      'Vision stratégique combinant le mood moyen, la stabilité et la participation sur 4 semaines. Plus fiable que le Pulse car il lisse les variations ponctuelles.',
    formula: 'Mood (50%) + Stabilité (20%) + Participation (30%)',
    interpretation: bands(
      ['80-100', 'Excellent', 'Équipe saine et stable'],
      ['60-79', 'Bon', 'Situation favorable'],
      ['40-59', 'Modéré', "Points d'amélioration"],
      ['0-39', 'Critique', "Plan d'action requis"],
    ),
    tips: [
      'Le Score Santé est plus stable que le Pulse hebdomadaire',
      'Suivez son évolution mensuelle pour la stratégie RH',
      'Un score stable dans le temps est un bon signe',
    ],
  },
  gpi: {
    title: 'GPI',
    icon: 'gauge',
    color: '#8B5CF6',
    threshold: 50,
    maxScale: 100,
    unit: '/100',
    description:
      'Global Performance Index — Indicateur de performance durable. Un GPI élevé signifie que le mood est bon ET stable ET en amélioration.',
    formula: 'Mood (50%) + Stabilité (30%) + Tendance (20%)',
    interpretation: bands(
      ['80-100', 'Excellent', 'Performance durable'],
      ['60-79', 'Bon', 'Bonne dynamique'],
      ['40-59', 'Modéré', 'Marge de progression'],
      ['0-39', 'Critique', 'Vigilance requise'],
    ),
    tips: [
      "Le GPI valorise la constance et l'amélioration",
      'Un GPI élevé prédit une équipe engagée sur le long terme',
      'Comparez le GPI entre équipes pour identifier les bonnes pratiques',
    ],
  },
  engagement: {
    title: 'Engagement',
    icon: 'zap',
    color: '#EC4899',
    threshold: 40,
    maxScale: 100,
    unit: '/100',
    description:
      "Mesure l'implication active dans la vie de l'entreprise : check-ins réguliers, participation aux jeux et événements.",
    formula: 'Check-ins (35%) + Jeux (25%) + Événements (25%) + Défis (15%)',
    interpretation: bands(
      ['80-100', 'Très engagé', 'Équipe très impliquée'],
      ['60-79', 'Engagé', 'Bonne implication'],
      ['40-59', 'Modéré', 'Participation variable'],
      ['0-39', 'Faible', 'Faible implication'],
    ),
    tips: [
      "L'engagement se construit avec des actions régulières",
      'Valorisez les collaborateurs engagés',
      'Proposez des activités variées pour toucher tous les profils',
    ],
  },
  cohesion: {
    title: 'Cohésion',
    icon: 'link',
    color: '#14B8A6',
    threshold: 50,
    maxScale: 100,
    unit: '/100',
    description:
      'Homogénéité du mood entre les différentes équipes. Un score élevé signifie que toutes les équipes ont un mood similaire.',
    interpretation: bands(
      ['80-100', 'Homogène', 'Mood uniforme entre équipes'],
      ['60-79', 'Bon', 'Légères disparités'],
      ['40-59', 'Modéré', 'Disparités notables'],
      ['0-39', 'Hétérogène', 'Fortes disparités'],
    ),
    tips: [
      "Un score bas indique des disparités : certaines équipes vont bien, d'autres moins",
      'Identifiez les équipes en difficulté pour une action ciblée',
      'Un faible score de cohésion peut masquer des problèmes locaux',
    ],
  },
  trend: {
    title: 'Tendance',
    icon: 'trending-up',
    color: '#6366F1',
    threshold: null,
    maxScale: null,
    unit: '',
    description:
      "Direction du mood sur 4 semaines, calculée par régression linéaire. Indique si la situation s'améliore ou se dégrade.",
    interpretation: [
      {
        range: '> +10',
        label: 'En hausse',
        description: 'Amélioration significative',
        color: GREEN,
      },
      { range: '-10 à +10', label: 'Stable', description: 'Situation constante', color: INDIGO },
      { range: '< -10', label: 'En baisse', description: 'Dégradation à surveiller', color: RED },
    ],
    tips: [
      'Une tendance négative sur plusieurs semaines nécessite une action',
      "Même avec un bon mood, une tendance négative est un signal d'alerte",
      "Célébrez les tendances positives avec l'équipe",
    ],
  },
  stability: {
    title: 'Stabilité',
    icon: 'anchor',
    color: '#8B5CF6',
    threshold: 40,
    maxScale: 100,
    unit: '/100',
    description:
      'Constance du mood sur 4 semaines. Un score élevé indique un mood prévisible. Un score bas révèle des variations importantes (dents de scie).',
    interpretation: bands(
      ['80-100', 'Très stable', 'Mood constant et prévisible'],
      ['60-79', 'Stable', 'Variations modérées'],
      ['40-59', 'Variable', 'Fluctuations notables'],
      ['0-39', 'Instable', 'Variations importantes'],
    ),
    tips: [
      'Un mood instable peut indiquer un stress ou une charge variable',
      'Identifiez les facteurs de variation (deadlines, saisonnalité)',
      'Un mood stable mais bas reste préférable à un mood instable',
    ],
  },
};

export interface KpiThreshold {
  value: number;
  max: number;
  unit: string;
}

export const KPI_THRESHOLDS = {
  pulse: { value: 50, max: 100, unit: '/100' },
  mood: { value: 3, max: 5, unit: '/5' },
  moodDimension: { value: 2.5, max: 5, unit: '/5' },
  participation: { value: 50, max: 100, unit: '%' },
  healthScore: { value: 50, max: 100, unit: '/100' },
  gpi: { value: 50, max: 100, unit: '/100' },
  engagement: { value: 40, max: 100, unit: '/100' },
  stability: { value: 40, max: 100, unit: '/100' },
  cohesion: { value: 50, max: 100, unit: '/100' },
} as const satisfies Record<string, KpiThreshold>;

export const brand = {
  primary: '#6366F1',
  primaryBg: 'rgba(99,102,241,0.1)',
  primaryBgLight: 'rgba(99,102,241,0.05)',
} as const;

export const chart = {
  pulse: '#6366F1',
  mood: '#EF4444',
  participation: '#22C55E',
  stability: '#8B5CF6',
  cohesion: '#14B8A6',
  engagement: '#EC4899',
} as const;

export const neutral = { gray: '#64748B', grayLight: '#94A3B8' } as const;

export const semantic = {
  success: '#22C55E',
  successLight: '#4ADE80',
  successBg: 'rgba(34,197,94,0.1)',
  successBgLight: 'rgba(34,197,94,0.05)',
  danger: '#EF4444',
  dangerLight: '#F87171',
  dangerBg: 'rgba(239,68,68,0.1)',
  dangerBgLight: 'rgba(239,68,68,0.05)',
  warning: '#F59E0B',
  warningLight: '#FBBF24',
  warningBg: 'rgba(245,158,11,0.1)',
  warningBgLight: 'rgba(245,158,11,0.05)',
  info: '#6366F1',
  infoBg: 'rgba(99,102,241,0.1)',
  infoBgLight: 'rgba(99,102,241,0.05)',
} as const;

export const managerAccent = {
  primary: '#6366F1',
  primaryBg: 'rgba(99,102,241,0.15)',
  primaryBgStrong: 'rgba(99,102,241,0.2)',
} as const;

export const managerCategory = {
  charge: '#F97316',
  collaboration: '#10B981',
  management: '#8B5CF6',
  engagement: '#EC4899',
  clarteAutonomie: '#3B82F6',
} as const;

export const managerSemantic = {
  success: '#22C55E',
  successLight: '#4ADE80',
  successBg: 'rgba(34,197,94,0.15)',
  danger: '#EF4444',
  dangerLight: '#F87171',
  dangerBg: 'rgba(239,68,68,0.15)',
  warning: '#F59E0B',
  warningBg: 'rgba(245,158,11,0.15)',
} as const;

export const pulseRingColor = '#6366F1';

/** A colour of these tables at the given opacity, for tinted backgrounds. */
export function tint(hex: string, alpha: number): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}
