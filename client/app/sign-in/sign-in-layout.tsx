import { Outlet } from 'react-router';

import { Carousel } from './carousel';

export function SignInLayout() {
  return (
    <div className="flex min-h-screen bg-white dark:bg-night">
      <div className="flex flex-1 flex-col items-center justify-center px-6 py-12">
        <div className="w-full max-w-[400px]">
          <img
            src="/assets/logo-tessiv.png"
            alt="Tessiv"
            className="mb-10 h-11 w-auto brightness-0 dark:invert"
          />
          <Outlet />
        </div>
      </div>
      <aside className="relative hidden w-1/2 overflow-hidden lg:block">
        <img
          src="/assets/login-bg.webp"
          alt=""
          className="absolute inset-0 size-full object-cover"
        />
        <div className="absolute inset-0 bg-gradient-to-b from-transparent via-night/30 to-night/95" />
        <div className="absolute inset-x-0 bottom-0 p-12">
          <Carousel />
        </div>
      </aside>
    </div>
  );
}
