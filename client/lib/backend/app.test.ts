import { describe, expect, it, vi } from 'vitest';

describe('backend handles', () => {
  it('are created once per page load, however often the module is evaluated', async () => {
    const first = await import('./index');
    vi.resetModules();
    const second = await import('./index');
    expect(second.auth).toBe(first.auth);
    expect(second.db).toBe(first.db);
    expect(second.storage).toBe(first.storage);
    expect(second.functions).toBe(first.functions);
    expect(first.getApps()).toHaveLength(1);
    expect(first.functions.region).toBe('europe-west1');
  });
});
