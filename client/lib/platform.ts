// Three screens decide by the user agent, each with its own table (case is
// ignored throughout). They differ on purpose: keep them apart.

export type GatePlatform = 'ios' | 'android' | 'other-phone' | 'computer';
export type OpenPagePlatform = 'ios' | 'android' | 'computer';

const IOS = /iphone|ipad|ipod/i;
const ANDROID = /android/i;
const OTHER_PHONE = /webos|blackberry|iemobile|opera mini/i;

/** The mobile gate's reading of the user agent. */
export function gatePlatform(userAgent: string): GatePlatform {
  if (IOS.test(userAgent)) return 'ios';
  if (ANDROID.test(userAgent)) return 'android';
  if (OTHER_PHONE.test(userAgent)) return 'other-phone';
  return 'computer';
}

/** The "/open" page's reading: phones it can hand a link to, or a computer. */
export function openPagePlatform(userAgent: string): OpenPagePlatform {
  if (IOS.test(userAgent)) return 'ios';
  if (ANDROID.test(userAgent)) return 'android';
  return 'computer';
}

/** The open-in-desktop banner stays away from these devices. */
export function offersDesktopApp(userAgent: string): boolean {
  return !/iphone|ipad|android/i.test(userAgent);
}

/** The shell's desktop-app banner stays away from every phone of the gate's list. */
export function isPhoneLike(userAgent: string): boolean {
  return gatePlatform(userAgent) !== 'computer';
}
