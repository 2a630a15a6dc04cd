import {
  createContext,
  type ReactNode,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
} from 'react';

import { SuspendedScreen } from '@/components/suspended-screen';

import { useAuth } from '../auth/auth-provider';
import { subscribeToOrg, subscribeToServices } from './org-service';
import { activeServices, buildServiceTree } from './service-tree';
import type { Org, Service, ServiceNode } from './types';

export interface OrgState {
  isLoading: boolean;
  org: Org | null;
  services: Service[];
  serviceTree: ServiceNode[];
  error: Error | null;
}

export interface OrgContextValue extends OrgState {
  getServiceById: (id: string) => Service | undefined;
}

export const ORG_NOT_FOUND_MESSAGE = 'Organization not found';

const EMPTY: OrgState = { isLoading: false, org: null, services: [], serviceTree: [], error: null };

interface LiveOrg {
  key: string;
  org: Org | null;
  orgArrived: boolean;
  services: Service[];
  serviceTree: ServiceNode[];
  error: Error | null;
}
const NOTHING_YET: Omit<LiveOrg, 'key'> = {
  org: null,
  orgArrived: false,
  services: [],
  serviceTree: [],
  error: null,
};

const OrgContext = createContext<OrgContextValue | null>(null);

export function OrgProvider({ children }: { children: ReactNode }) {
  const { orgId, isAuthenticated } = useAuth();
  const key = isAuthenticated && orgId ? orgId : null;
  // Values are tagged with the organisation they belong to, so a change of
  // organisation never shows the previous one's data, even for one render.
  const [live, setLive] = useState<LiveOrg | null>(null);

  useEffect(() => {
    if (!key) return;
    const update = (patch: Partial<Omit<LiveOrg, 'key'>>) =>
      setLive((s) => ({ ...(s?.key === key ? s : { ...NOTHING_YET, key }), ...patch }));
    const stopOrg = subscribeToOrg(
      key,
      (org) =>
        update({ org, orgArrived: true, error: org ? null : new Error(ORG_NOT_FOUND_MESSAGE) }),
      (error) =>
        update({
          orgArrived: true,
          error: error instanceof Error ? error : new Error(String(error)),
        }),
    );
    const stopServices = subscribeToServices(
      key,
      (all) => {
        const services = activeServices(all);
        update({ services, serviceTree: buildServiceTree(services) });
      },
      // A refused services read keeps the last tree: the page stays usable without it.
      () => undefined,
    );
    return () => {
      stopOrg();
      stopServices();
    };
  }, [key]);

  const state: OrgState = useMemo(() => {
    if (!key) return EMPTY;
    const current = live?.key === key ? live : { ...NOTHING_YET, key };
    const { org, services, serviceTree, error, orgArrived } = current;
    return { isLoading: !orgArrived, org, services, serviceTree, error };
  }, [key, live]);

  const { services } = state;
  const getServiceById = useCallback((id: string) => services.find((s) => s.id === id), [services]);
  const value = useMemo(() => ({ ...state, getServiceById }), [state, getServiceById]);

  return (
    <OrgContext.Provider value={value}>
      {state.org?.isActive === false ? <SuspendedScreen /> : children}
    </OrgContext.Provider>
  );
}

export function useOrg(): OrgContextValue {
  const value = useContext(OrgContext);
  if (!value) throw new Error('useOrg must be used within an OrgProvider');
  return value;
}
