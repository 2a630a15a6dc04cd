import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { type BrowserContext, chromium, type Page } from 'playwright-core';

import { REPO_ROOT } from './backend';
import type { ScaledClock } from './clock';

export const SCREENSHOT_DIR = path.join(REPO_ROOT, 'test-results', 'e2e');

// Debian's Chromium, never a downloaded browser; background networking off,
// because this machine's network is closed.
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
  '--no-first-run',
];

export interface Browser {
  context: BrowserContext;
  page: Page;
  pageErrors: Error[];
  close: () => Promise<void>;
}

// With `clock` (a backend's), every page of the browser runs on that clock.
export async function openBrowser(
  viewport = { width: 1280, height: 820 },
  { clock }: { clock?: ScaledClock } = {},
): Promise<Browser> {
  const profile = mkdtempSync(path.join(tmpdir(), 'tessiv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    viewport,
    locale: 'fr-FR',
    args: CHROMIUM_ARGS,
  });
  if (clock) await clock.install(context);
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(10_000);
  const pageErrors: Error[] = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  return {
    context,
    page,
    pageErrors,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshotPath(name: string): string {
  return path.join(SCREENSHOT_DIR, `${name}.png`);
}

// Makes a tab start signed in with a stored `session`, in the given theme, with the
// offer to open the desktop application dismissed so it does not cover the screens.
// Call it before the tab's first navigation. With `firstLoadOnly`, later loads of the
// tab keep the session the client stored, as a real backend renews it and may retire
// the one given here.
export async function presetSignedInTab(
  page: Page,
  session: string,
  theme: string,
  { firstLoadOnly = false } = {},
): Promise<void> {
  await page.addInitScript(
    ([storedSession, chosen, once]) => {
      if (once && sessionStorage.getItem('tessiv-e2e-preset')) return;
      sessionStorage.setItem('tessiv-e2e-preset', '1');
      localStorage.setItem('tessiv.auth.session', storedSession);
      localStorage.setItem('theme', chosen);
      localStorage.setItem('open-desktop-banner-dismissed', '1');
    },
    [session, theme, firstLoadOnly] as const,
  );
}

export interface FormSignIn {
  url: string;
  email: string;
  password: string;
  theme: 'dark' | 'light';
  /** The tab's default timeout; Playwright's own when left out. */
  timeoutMs?: number;
  /**
   * Empties the browser's local storage on the tab's first load only, so that a tab
   * does not start with what an earlier tab stored, and its later loads keep the
   * session it signs in with.
   */
  freshStorage?: boolean;
  /** Leaves the banner offering the desktop application on screen. */
  showAppBanner?: boolean;
}

/**
 * Opens a tab in `context` and signs in through the sign-in page, in the given theme
 * and with the desktop application's offers dismissed; resolves on the dashboard.
 */
export async function signInThroughForm(
  context: BrowserContext,
  {
    url,
    email,
    password,
    theme,
    timeoutMs,
    freshStorage = false,
    showAppBanner = false,
  }: FormSignIn,
): Promise<Page> {
  const page = await context.newPage();
  if (timeoutMs !== undefined) page.setDefaultTimeout(timeoutMs);
  await page.addInitScript(
    ([chosen, fresh, keepBanner]) => {
      if (fresh && !sessionStorage.getItem('tessiv-e2e-fresh')) {
        localStorage.clear();
        sessionStorage.setItem('tessiv-e2e-fresh', '1');
      }
      localStorage.setItem('theme', chosen);
      localStorage.setItem('open-desktop-banner-dismissed', '1');
      if (!keepBanner) localStorage.setItem('tessiv.dismissDesktopAppBanner', '1');
    },
    [theme, freshStorage, showAppBanner] as const,
  );
  await submitSignIn(page, url, email, password);
  await page.waitForURL(/\/dashboard/);
  return page;
}

/** Fills in and sends the sign-in page of `url`, whatever the answer. */
export async function submitSignIn(
  page: Page,
  url: string,
  email: string,
  password: string,
): Promise<void> {
  await page.goto(url + '/login');
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Mot de passe', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
}

/** Lets the page's transitions run for `settleMs`, then saves a shot of it. */
export async function screenshotAfter(
  page: Page,
  name: string,
  settleMs: number,
  { fullPage = false } = {},
): Promise<void> {
  await page.waitForTimeout(settleMs);
  await page.screenshot({ path: screenshotPath(name), fullPage });
}

/**
 * Saves a shot of the page once its fonts are in and its finite animations have ended,
 * so a shot never catches a half-drawn screen.
 */
export async function takeScreenshot(page: Page, name: string): Promise<void> {
  await page.evaluate(async () => {
    await document.fonts.ready;
    const finite = document
      .getAnimations()
      .filter((a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
  });
  await page.screenshot({ path: screenshotPath(name) });
}

/** The theme the page shows: the class on its root element. */
export function shownTheme(page: Page): Promise<'dark' | 'light'> {
  return page.evaluate(() =>
    document.documentElement.classList.contains('dark') ? 'dark' : 'light',
  );
}

/**
 * Photographs the screen as `{name}-dark` and `{name}-light` without replaying what led
 * to it: the theme is the class on the root element, so the second picture flips that
 * class and the first state comes back afterwards. Components that read the theme from
 * the client's context (the toaster, the emoji picker) keep their first look.
 */
export async function screenshotBothThemes(page: Page, name: string): Promise<void> {
  const setTheme = (theme: string) =>
    page.evaluate((chosen) => {
      const root = document.documentElement;
      root.classList.remove(chosen === 'dark' ? 'light' : 'dark');
      root.classList.add(chosen);
    }, theme);
  // Finite animations are taken at their end: colours easing into the flipped theme,
  // a number fading in; both pictures then show settled screens.
  const shot = (theme: string) =>
    page.screenshot({ path: screenshotPath(`${name}-${theme}`), animations: 'disabled' });
  const shown = await shownTheme(page);
  const other = shown === 'dark' ? 'light' : 'dark';
  await shot(shown);
  await setTheme(other);
  try {
    await shot(other);
  } finally {
    await setTheme(shown);
  }
}
