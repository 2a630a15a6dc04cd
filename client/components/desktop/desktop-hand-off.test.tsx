import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BRIDGE_ENTRY_POINT, type HostBridge } from '@/lib/host/bridge';

import { DeepLinkHandler, resetLaunchLinkForTests } from './deep-link-handler';
import { DesktopUpdateBanner } from './desktop-update-banner';
import { MobileRedirect } from './mobile-redirect';
import { OpenInDesktopAppBanner } from './open-in-desktop-app-banner';

const UA = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Safari/605.1.15',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile',
  blackberry: 'Mozilla/5.0 (BlackBerry; U; BlackBerry 9900; fr)',
};

function useAgent(agent: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
}

/** A scripted host: each command answers from `answers` (a function may throw). */
function installHost(answers: Record<string, unknown>) {
  const calls: string[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const bridge: HostBridge = {
    invoke: async <T,>(command: string) => {
      calls.push(command);
      const answer = answers[command];
      return (typeof answer === 'function' ? await answer() : answer) as T;
    },
    listen: async <T,>(event: string, handler: (payload: T) => void) => {
      listeners.set(event, handler as (payload: unknown) => void);
      return () => listeners.delete(event);
    },
  };
  (window as unknown as Record<string, unknown>)[BRIDGE_ENTRY_POINT] = bridge;
  return { calls, emit: (event: string, payload: unknown) => listeners.get(event)?.(payload) };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  useAgent(UA.mac);
});
afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_ENTRY_POINT];
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('DesktopUpdateBanner', () => {
  const offer = (version: string) => ({ rid: 1, version, currentVersion: '0.2.12' });

  it('offers a host update until "Plus tard", and offers the next version again', async () => {
    installHost({ 'updater.check': offer('0.2.13'), 'app.version': '0.2.12' });
    const first = render(<DesktopUpdateBanner />);
    expect(await screen.findByText('Nouvelle version disponible')).toBeInTheDocument();
    expect(screen.getByText('Tu utilises v0.2.12. Installer la mise à jour ?')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Plus tard' }));
    expect(screen.queryByText('Nouvelle version disponible')).not.toBeInTheDocument();
    expect(localStorage.getItem('desktop-banner-dismissed:0.2.13')).toBe('0.2.13');
    first.unmount();

    render(<DesktopUpdateBanner />); // the next page load
    await act(async () => {});
    expect(screen.queryByText('Nouvelle version disponible')).not.toBeInTheDocument();

    installHost({ 'updater.check': offer('0.2.14'), 'app.version': '0.2.12' });
    render(<DesktopUpdateBanner />);
    expect(await screen.findByText('v0.2.14')).toBeInTheDocument();
  });

  it('installs, relaunches, and lets the user retry after a failure', async () => {
    let fail = true;
    const host = installHost({
      'updater.check': offer('0.2.13'),
      'app.version': '0.2.12',
      'updater.download_and_install': () => {
        if (fail) throw new Error('the signature does not match the package');
        return null;
      },
      'process.relaunch': null,
    });
    render(<DesktopUpdateBanner />);
    fireEvent.click(await screen.findByRole('button', { name: 'Installer' }));
    expect(
      await screen.findByText('Erreur de mise à jour. Réessaie ou télécharge manuellement.'),
    ).toBeInTheDocument();
    expect(host.calls).not.toContain('process.relaunch');

    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Installer' }));
    await act(async () => {});
    expect(host.calls.slice(-2)).toEqual(['updater.download_and_install', 'process.relaunch']);
  });

  it('promotes the desktop app in a browser, and stays silent when the file is unreachable', async () => {
    const fetchMock = vi
      .fn()
      .mockResolvedValueOnce({ ok: true, json: async () => ({ version: '1.4.0' }) })
      .mockRejectedValueOnce(new TypeError('Failed to fetch'));
    vi.stubGlobal('fetch', fetchMock);
    const first = render(<DesktopUpdateBanner />);
    expect(
      await screen.findByText('Profite de Tessiv en plein écran sur Mac et Windows (v1.4.0).'),
    ).toBeInTheDocument();
    expect(fetchMock.mock.calls[0][1]).toEqual({ cache: 'no-store' });
    first.unmount();

    const errors = vi.spyOn(console, 'error');
    render(<DesktopUpdateBanner />);
    await act(async () => {});
    expect(screen.queryByRole('region')).not.toBeInTheDocument();
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('OpenInDesktopAppBanner', () => {
  let assigned: string[];
  beforeEach(() => {
    assigned = [];
    vi.spyOn(window, 'location', 'get').mockReturnValue({
      ...window.location,
      pathname: '/event',
      search: '?id=7',
      hash: '#top',
      set href(value: string) {
        assigned.push(value);
      },
    } as unknown as Location);
  });

  it('remembers "Toujours ouvrir dans l\'app" and then redirects once per tab', () => {
    const offer = render(<OpenInDesktopAppBanner />);
    fireEvent.click(screen.getByLabelText("Toujours ouvrir dans l'app"));
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir' }));
    expect(assigned).toEqual(['tessiv://event?id=7#top']);
    expect(localStorage.getItem('open-desktop-banner-always')).toBe('1');
    offer.unmount();

    const redirect = render(<OpenInDesktopAppBanner />);
    expect(screen.getByText("Redirection vers l'app desktop…")).toBeInTheDocument();
    expect(assigned).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Continuer ici' }));
    expect(sessionStorage.getItem('open-desktop-banner-skip-once')).toBe('1');
    redirect.unmount();

    render(<OpenInDesktopAppBanner />); // same tab, next page: the offer, no redirect
    expect(screen.getByText("Ouvrir dans l'app desktop ?")).toBeInTheDocument();
    expect(assigned).toHaveLength(2);
  });

  it('turns auto-opening off, and "Non merci" hides it for good', () => {
    localStorage.setItem('open-desktop-banner-always', '1');
    const first = render(<OpenInDesktopAppBanner />);
    fireEvent.click(screen.getByRole('button', { name: "Désactiver l'auto-ouverture" }));
    expect(localStorage.getItem('open-desktop-banner-always')).toBeNull();
    first.unmount();

    const second = render(<OpenInDesktopAppBanner />);
    fireEvent.click(screen.getByRole('button', { name: 'Non merci' }));
    expect(localStorage.getItem('open-desktop-banner-dismissed')).toBe('1');
    second.unmount();

    render(<OpenInDesktopAppBanner />);
    expect(screen.queryByRole('region')).not.toBeInTheDocument();
  });

  it.each([
    ['an iPad', () => useAgent(UA.ipad)],
    ['an Android phone', () => useAgent(UA.android)],
    ['the desktop host', () => installHost({})],
  ])('never shows on %s', (_name, setUp) => {
    setUp();
    render(<OpenInDesktopAppBanner />);
    expect(screen.queryByRole('region')).not.toBeInTheDocument();
  });

  it('shows the offer when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    render(<OpenInDesktopAppBanner />);
    expect(screen.getByText("Ouvrir dans l'app desktop ?")).toBeInTheDocument();
  });
});

describe('MobileRedirect', () => {
  function renderAt(path: string) {
    render(
      <MemoryRouter initialEntries={[path]}>
        <MobileRedirect>
          <p>client</p>
        </MobileRedirect>
      </MemoryRouter>,
    );
  }

  it.each([
    [UA.ipad, ['Installer via TestFlight']],
    [UA.android, ['Télécharger l’APK Android']],
    [UA.blackberry, ['iPhone — TestFlight', 'Android — APK']],
  ])('gates %s with its store buttons', (agent, buttons) => {
    useAgent(agent);
    renderAt('/dashboard');
    expect(screen.queryByText('client')).not.toBeInTheDocument();
    expect(screen.getByText("Installez l'app Tessiv sur votre mobile")).toBeInTheDocument();
    expect(screen.getAllByRole('link').map((l) => l.textContent)).toEqual(buttons);
  });

  it('lets a phone continue on the site for the tab', () => {
    useAgent(UA.ipad);
    renderAt('/dashboard');
    fireEvent.click(screen.getByRole('button', { name: 'Continuer sur le site quand même' }));
    expect(screen.getByText('client')).toBeInTheDocument();
    expect(sessionStorage.getItem('tessiv.skipMobileRedirect')).toBe('1');
  });

  it.each(['/open', '/report', '/open/'])('lets phones reach %s', (path) => {
    useAgent(UA.android);
    renderAt(path);
    expect(screen.getByText('client')).toBeInTheDocument();
  });

  it('shows the client on computers and inside the host', () => {
    renderAt('/dashboard');
    expect(screen.getByText('client')).toBeInTheDocument();
  });
});

describe('DeepLinkHandler', () => {
  function Where() {
    const location = useLocation();
    return <p data-testid="where">{location.pathname + location.search + location.hash}</p>;
  }
  function renderHandler() {
    resetLaunchLinkForTests();
    return render(
      <MemoryRouter initialEntries={['/dashboard']}>
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
        <DeepLinkHandler />
      </MemoryRouter>,
    );
  }

  it('opens the launch link after bringing the window forward, in order', async () => {
    const host = installHost({ 'deep_link.get_current': ['tessiv://event?id=7#top'] });
    renderHandler();
    await act(async () => {});
    expect(screen.getByTestId('where').textContent).toBe('/event?id=7#top');
    expect(host.calls).toEqual([
      'deep_link.get_current',
      'window.show',
      'window.unminimize',
      'window.set_focus',
    ]);
  });

  it('opens the launch link once even when the first handler leaves before the host answers', async () => {
    installHost({ 'deep_link.get_current': ['tessiv://wallet'] });
    resetLaunchLinkForTests();
    const view = (
      <MemoryRouter initialEntries={['/dashboard']}>
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
        <DeepLinkHandler />
      </MemoryRouter>
    );
    const first = render(view);
    first.unmount(); // as a development double mount does
    render(view);
    await act(async () => {});
    expect(screen.getByTestId('where').textContent).toBe('/wallet');
  });

  it('does not open the launch link again when it remounts in the same page load', async () => {
    const host = installHost({ 'deep_link.get_current': ['tessiv://wallet'] });
    const first = renderHandler();
    await act(async () => {});
    first.unmount();
    render(
      <MemoryRouter initialEntries={['/dashboard']}>
        <DeepLinkHandler />
      </MemoryRouter>,
    );
    await act(async () => {});
    expect(host.calls.filter((c) => c === 'deep_link.get_current')).toHaveLength(1);
  });

  it('follows notified links, still navigates when the window cannot be shown, ignores others', async () => {
    const host = installHost({
      'deep_link.get_current': null,
      'window.show': () => {
        throw new Error('window not found: main');
      },
    });
    renderHandler();
    await act(async () => {});
    await act(async () => host.emit('deep-link://new-url', ['tessiv-staging://wallet']));
    expect(screen.getByTestId('where').textContent).toBe('/dashboard');
    await act(async () =>
      host.emit('deep-link://new-url', ['tessiv://manager/live', 'tessiv://wallet']),
    );
    expect(screen.getByTestId('where').textContent).toBe('/manager/live');
    expect(host.calls).not.toContain('window.unminimize');
  });
});
