/** A time value as stored: any shape `toDate` of ../time-values reads. */
export type TimeValue = unknown;

export interface User {
  id: string;
  orgId: string;
  email: string;
  displayName: string;
  pseudo?: string;
  firstName?: string;
  lastName?: string;
  photoURL?: string | null;
  photoPath?: string;
  role: string;
  isManager?: boolean;
  primaryServiceId?: string;
  serviceIds?: string[];
  teamId?: string;
  isActive: boolean;
  featuresSeen?: Record<string, boolean>;
  vodeRevus?: number;
  lastActiveAt?: TimeValue;
  updatedAt?: TimeValue;
}

export function isAdmin(user: Pick<User, 'role'> | null | undefined): boolean {
  return user?.role === 'admin';
}

/** Managers by role or by flag; admins are not included. */
export function isManagerLike(user: Pick<User, 'role' | 'isManager'> | null | undefined): boolean {
  return user?.role === 'manager' || user?.isManager === true;
}
