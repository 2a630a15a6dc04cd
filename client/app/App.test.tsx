import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { App } from './App';

describe('App', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['ok', { ok: true }, 'Serveur connecté'],
    ['down', { ok: false }, 'Serveur injoignable'],
  ])('shows the backend state when it is %s', async (_name, response, text) => {
    vi.stubGlobal('fetch', vi.fn().mockResolvedValue(response));
    render(<App />);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});
