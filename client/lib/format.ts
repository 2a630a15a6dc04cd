const FR_INTEGER = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });
const FR_NUMBER = new Intl.NumberFormat('fr-FR');

/** A number in the French locale format, digits grouped by thousands. */
export function formatFrNumber(n: number): string {
  return Number.isInteger(n) ? FR_INTEGER.format(n) : FR_NUMBER.format(n);
}

/** A Zidaz amount: whole number, French grouping, then the currency sign. */
export function formatZidaz(amount: number): string {
  return `${FR_INTEGER.format(Math.round(amount))} ɱ`;
}

/**
 * "{n} {word}" with the word in the plural from 2 on (French rule: 0 and 1
 * take the singular). The plural defaults to the word followed by "s".
 */
export function plural(n: number, singular: string, pluralForm = `${singular}s`): string {
  return `${formatFrNumber(n)} ${Math.abs(n) >= 2 ? pluralForm : singular}`;
}

/** Characters as the server counts them: Unicode code points, so an emoji counts once. */
export const countChars = (text: string): number => Array.from(text).length;
