/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly TESSIV_PUBLIC_MAKER_SITE?: string;
  readonly TESSIV_PUBLIC_IOS_BETA_URL?: string;
  readonly TESSIV_PUBLIC_ANDROID_APK_URL?: string;
  readonly TESSIV_PUBLIC_SUPPORT_EMAIL?: string;
  readonly TESSIV_PUBLIC_GIF_BASE_URL?: string;
}
