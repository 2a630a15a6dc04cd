import { createBrowserRouter, type RouteObject } from 'react-router';

import { ROUTES, type RouteArea } from '../routes';
import { NotFoundPage } from './not-found-page';
import { pageFor } from './pages';
import { RootLayout } from './root-layout';
import { SignInLayout } from './sign-in/sign-in-layout';
import { AppShellArea } from '@/components/shell/app-shell';

function routesOf(...areas: RouteArea[]): RouteObject[] {
  return ROUTES.filter((r) => areas.includes(r.area)).map((r) => ({
    path: r.path,
    element: pageFor(r.path),
  }));
}

export const ROUTE_OBJECTS: RouteObject[] = [
  {
    element: <RootLayout />,
    children: [
      ...routesOf('root'),
      { element: <SignInLayout />, children: routesOf('sign-in') },
      { element: <AppShellArea />, children: routesOf('signed-in', 'manager') },
      { path: '*', element: <NotFoundPage /> },
    ],
  },
];

export function createAppRouter() {
  return createBrowserRouter(ROUTE_OBJECTS);
}
