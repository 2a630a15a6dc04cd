import type { TimeValue } from '../users/types';

export interface Org {
  id: string;
  name: string;
  logoUrl?: string;
  isActive: boolean;
  settings?: { moodDays?: number[] };
  voderevuSettings?: Record<string, unknown>;
  [field: string]: unknown;
}

export interface Service {
  id: string;
  name: string;
  parentId: string | null;
  isActive?: boolean;
  path?: string;
}

export interface ServiceNode extends Service {
  children: ServiceNode[];
}

export interface Invitation {
  id: string;
  status: 'pending' | 'expired' | 'accepted' | 'rejected';
  email?: string;
  firstName?: string;
  lastName?: string;
  createdAt?: TimeValue;
  expiresAt?: TimeValue;
  remindersSent?: unknown[];
  manualRemindersSent?: unknown[];
  renewCount?: number;
}

export type ViewMode = 'user' | 'manager';
