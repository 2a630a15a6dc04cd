// Addresses that differ between deployments are build settings (Vite
// environment variables prefixed TESSIV_PUBLIC_); the defaults suit a local build.

const env = import.meta.env;

function setting(value: string | undefined, fallback: string): string {
  return value && value.trim() !== '' ? value.trim() : fallback;
}

/** The maker's web site: update manifest, promotion file and download page. */
export const MAKER_SITE = setting(env.TESSIV_PUBLIC_MAKER_SITE, 'https://tessiv.app').replace(
  /\/+$/,
  '',
);
export const DOWNLOAD_PAGE_URL = `${MAKER_SITE}/download`;
export const DESKTOP_PROMOTION_URL = `${MAKER_SITE}/desktop-version.json`;

/** The iOS application's beta-test invitation. */
export const IOS_BETA_URL = setting(
  env.TESSIV_PUBLIC_IOS_BETA_URL,
  'https://testflight.apple.com/join/tessiv',
);
/** The Android package. */
export const ANDROID_APK_URL = setting(
  env.TESSIV_PUBLIC_ANDROID_APK_URL,
  `${MAKER_SITE}/downloads/tessiv.apk`,
);
/** Shown on the suspended-organisation screen. */
export const SUPPORT_EMAIL = setting(env.TESSIV_PUBLIC_SUPPORT_EMAIL, 'support@tessiv.app');
