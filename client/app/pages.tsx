import type { ReactNode } from 'react';
import { Navigate } from 'react-router';

import { AccountPage } from './account/account-page';
import { CheckinPage } from './checkin/checkin-page';
import { CreateChallengePage } from './create-challenge/create-challenge-page';
import { DashboardPage } from './dashboard/dashboard-page';
import { GamePage } from './game/game-page';
import { PlayPage } from './game/play-page';
import { HistoryPage } from './history/history-page';
import { ActionsPage } from './manager/actions-page';
import { AiPage } from './manager/ai-page';
import { InsightsPage } from './manager/insights-page';
import { LivePage } from './manager/live-page';
import { ReportsPage } from './manager/reports-page';
import { TeamDetailsPage } from './manager/team-details-page';
import { TrendsPage } from './manager/trends-page';
import { OpenPage } from './open/open-page';
import { PlaceholderPage } from './placeholder-page';
import { PublicReportPage } from './report/report-page';
import { PulsePage } from './pulse/pulse-page';
import { ForgotPasswordPage } from './sign-in/forgot-password-page';
import { LoginPage } from './sign-in/login-page';
import { NotificationsPage } from './notifications/notifications-page';
import { StartPage } from './start-page';
import { WalletPage } from './wallet/wallet-page';
import { ZezizizaPage } from './zeziziza/zeziziza-page';

/** The page of each route of the route table; routes not listed show the placeholder. */
export const PAGES: Record<string, ReactNode> = {
  '/': <StartPage />,
  '/login': <LoginPage />,
  '/forgot-password': <ForgotPasswordPage />,
  '/open': <OpenPage />,
  '/dashboard': <DashboardPage />,
  '/checkin': <CheckinPage />,
  '/create-challenge': <CreateChallengePage />,
  '/history': <HistoryPage />,
  '/pulse': <PulsePage />,
  '/wallet': <WalletPage />,
  '/game': <GamePage />,
  '/game/play': <PlayPage />,
  '/zeziziza': <ZezizizaPage />,
  '/notifications': <NotificationsPage />,
  '/account': <AccountPage />,
  '/manager': <Navigate to="/manager/live" replace />,
  '/manager/live': <LivePage />,
  '/manager/team-details': <TeamDetailsPage />,
  '/manager/tendances': <TrendsPage />,
  '/manager/insights': <InsightsPage />,
  '/manager/actions': <ActionsPage />,
  '/manager/ai': <AiPage />,
  '/manager/rapports': <ReportsPage />,
  '/report': <PublicReportPage />,
};

export function pageFor(path: string): ReactNode {
  return PAGES[path] ?? <PlaceholderPage />;
}
