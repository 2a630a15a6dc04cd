const MONTHS = [
  'Janvier',
  'Février',
  'Mars',
  'Avril',
  'Mai',
  'Juin',
  'Juillet',
  'Août',
  'Septembre',
  'Octobre',
  'Novembre',
  'Décembre',
];

/** The seven days from today 00:00, written "15 - 21 Décembre 2026" or "29 Déc - 4 Jan 2027". */
export function weekRangeLabel(today: Date): string {
  const first = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  const last = new Date(first.getFullYear(), first.getMonth(), first.getDate() + 6);
  if (first.getMonth() === last.getMonth()) {
    return `${first.getDate()} - ${last.getDate()} ${MONTHS[last.getMonth()]} ${last.getFullYear()}`;
  }
  const short = (d: Date) => MONTHS[d.getMonth()].slice(0, 3);
  return `${first.getDate()} ${short(first)} - ${last.getDate()} ${short(last)} ${last.getFullYear()}`;
}
