import { fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { describe, expect, it, vi } from 'vitest';

import { PublicReportPage } from './report-page';

const verify = vi.fn();
vi.mock('@/lib/reports/report-service', () => ({
  verifyReportPassword: (...args: unknown[]) => verify(...args),
}));

function open(url: string) {
  render(
    <MemoryRouter initialEntries={[url]}>
      <PublicReportPage />
    </MemoryRouter>,
  );
}

describe('public report page', () => {
  it('refuses a link without its organisation or report', () => {
    open('/report?org=o1');
    expect(screen.getByText('Lien invalide')).toBeTruthy();
  });

  it.each([
    ['a mismatch', () => verify.mockResolvedValueOnce(null), 'Mot de passe incorrect'],
    [
      'a failed check',
      () => verify.mockRejectedValueOnce(new Error('x')),
      'Erreur de vérification',
    ],
  ])('keeps the form and explains %s', async (_name, arrange, message) => {
    arrange();
    open('/report?org=o1&id=r1');
    const field = screen.getByLabelText('Mot de passe');
    fireEvent.change(field, { target: { value: 'abcd2' } });
    expect((field as HTMLInputElement).value).toBe('ABCD2');
    const submit = screen.getByRole('button', { name: 'Accéder au rapport' });
    expect((submit as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'abcd23' } });
    fireEvent.click(submit);
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(verify).toHaveBeenLastCalledWith('o1', 'r1', 'ABCD23');
    expect(screen.getByLabelText('Mot de passe')).toBeTruthy();
  });
});
