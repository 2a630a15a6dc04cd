// The administrator's scheduling form for live games: its choices and checks.

export const BLINDTEST_SCHEDULE_THEMES: ReadonlyArray<readonly [id: string, label: string]> = [
  ['mixed', 'Mix Musical'],
  ['pop', 'Pop Hits'],
  ['rock', 'Rock Legends'],
  ['french', 'Chanson Française'],
  ['hiphop', 'Hip-Hop'],
  ['electro', 'Electro'],
  ['80s', 'Années 80'],
  ['90s', 'Années 90'],
  ['2000s', 'Années 2000'],
  ['2010s', 'Années 2010'],
  ['2020s', 'Années 2020'],
];

export const QUIZ_SCHEDULE_THEMES: ReadonlyArray<readonly [id: string, label: string]> = [
  ['mixed', 'Culture générale'],
  ['sciences', 'Sciences'],
  ['geography', 'Géographie'],
  ['economy', 'Économie'],
  ['sport', 'Sport'],
  ['cinema', 'Cinéma'],
  ['history', 'Histoire'],
  ['music', 'Musique'],
  ['nature', 'Nature'],
  ['literature', 'Littérature'],
  ['art', 'Art'],
  ['food', 'Gastronomie'],
  ['tech', 'Tech'],
  ['videogames', 'Jeux vidéo'],
  ['animals', 'Animaux'],
];

export const QUESTION_COUNTS = [5, 10, 15, 20] as const;
export const MIN_PLAYER_CHOICES = [2, 4, 6, 8, 10] as const;

export const GENERATION_STEP_TEXT: Record<string, string> = {
  generating: 'Génération des questions...',
  searching_tracks: 'Recherche des morceaux...',
  generating_questions: 'Génération des questions...',
  validating: 'Validation...',
  finalizing: 'Finalisation...',
};

export function generationStepText(status: string): string {
  return GENERATION_STEP_TEXT[status] ?? 'Création en cours...';
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The form's first values: one hour from now, as local "YYYY-MM-DD" and "HH:MM". */
export function defaultScheduleFields(now: Date = new Date()): { date: string; time: string } {
  const d = new Date(now.getTime() + 60 * 60 * 1000);
  return {
    date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
    time: `${pad(d.getHours())}:${pad(d.getMinutes())}`,
  };
}

/** The chosen local moment, or the French reason it cannot be used. */
export function checkSchedule(
  date: string,
  time: string,
  now: Date = new Date(),
): { at: Date } | { error: string } {
  const dm = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const tm = /^(\d{2}):(\d{2})$/.exec(time);
  if (!dm || !tm) return { error: 'Veuillez choisir une date et une heure.' };
  const at = new Date(+dm[1], +dm[2] - 1, +dm[3], +tm[1], +tm[2]);
  if (Number.isNaN(at.getTime())) return { error: 'Veuillez choisir une date et une heure.' };
  if (at.getTime() <= now.getTime() + 60_000) {
    return { error: 'La date doit être dans au moins 1 minute.' };
  }
  return { at };
}
