// The manager layout's shared state: the chosen scope, the KPI library's
// cards and the selected entry of the actions menu.
import { createContext, type ReactNode, useCallback, useContext, useMemo, useState } from 'react';

import { useViewMode } from '@/lib/org/view-mode';

import type { KpiKey } from './kpi-catalogue';
import type { ManagerScopeId } from './stats-service';

interface ManagerScopeValue {
  scope: ManagerScopeId;
  setScope: (serviceId: ManagerScopeId) => void;
}

const ManagerScopeContext = createContext<ManagerScopeValue | null>(null);

/** Starts at the default service and goes back to it whenever that default changes. */
export function ManagerScopeProvider({ children }: { children: ReactNode }) {
  const { defaultServiceId } = useViewMode();
  const [chosen, setChosen] = useState<{ base: ManagerScopeId; scope: ManagerScopeId }>({
    base: defaultServiceId,
    scope: defaultServiceId,
  });
  const scope = chosen.base === defaultServiceId ? chosen.scope : defaultServiceId;
  const setScope = useCallback(
    (serviceId: ManagerScopeId) => setChosen({ base: defaultServiceId, scope: serviceId }),
    [defaultServiceId],
  );
  const value = useMemo(() => ({ scope, setScope }), [scope, setScope]);
  return <ManagerScopeContext.Provider value={value}>{children}</ManagerScopeContext.Provider>;
}

export function useManagerScope(): ManagerScopeValue {
  const value = useContext(ManagerScopeContext);
  if (!value) throw new Error('useManagerScope must be used within ManagerScopeProvider');
  return value;
}

export interface KpiBibliValue {
  activeKeys: KpiKey[];
  isOpen: boolean;
  open: (keys: KpiKey[]) => void;
  close: () => void;
  toggle: (keys: KpiKey[]) => void;
}

const KpiBibliContext = createContext<KpiBibliValue | null>(null);

function sameKeys(a: readonly KpiKey[], b: readonly KpiKey[]): boolean {
  return a.length === b.length && a.every((k, i) => k === b[i]);
}

/** Closing keeps the keys, so the edge tab reopens the same cards. */
export function KpiBibliProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<{ keys: KpiKey[]; isOpen: boolean }>({
    keys: [],
    isOpen: false,
  });
  const open = useCallback((keys: KpiKey[]) => setState({ keys: [...keys], isOpen: true }), []);
  const close = useCallback(() => setState((s) => ({ ...s, isOpen: false })), []);
  const toggle = useCallback(
    (keys: KpiKey[]) =>
      setState((s) =>
        s.isOpen && sameKeys(s.keys, keys)
          ? { ...s, isOpen: false }
          : { keys: [...keys], isOpen: true },
      ),
    [],
  );
  const value = useMemo(
    () => ({ activeKeys: state.keys, isOpen: state.isOpen, open, close, toggle }),
    [state, open, close, toggle],
  );
  return <KpiBibliContext.Provider value={value}>{children}</KpiBibliContext.Provider>;
}

export function useKpiBibli(): KpiBibliValue {
  const value = useContext(KpiBibliContext);
  if (!value) throw new Error('useKpiBibli must be used within KpiBibliProvider');
  return value;
}

export type ManagerActionKey = 'flashmood-create' | 'flashmood-history' | 'blindtest' | 'quiz';

interface ActionsStateValue {
  activeAction: ManagerActionKey | null;
  setActiveAction: (action: ManagerActionKey | null) => void;
}

const ActionsStateContext = createContext<ActionsStateValue | null>(null);

/** Lives in the layout, so the selected action survives moving between pages. */
export function ActionsStateProvider({ children }: { children: ReactNode }) {
  const [activeAction, setActiveAction] = useState<ManagerActionKey | null>('flashmood-create');
  const value = useMemo(() => ({ activeAction, setActiveAction }), [activeAction]);
  return <ActionsStateContext.Provider value={value}>{children}</ActionsStateContext.Provider>;
}

export function useActionsState(): ActionsStateValue {
  const value = useContext(ActionsStateContext);
  if (!value) throw new Error('useActionsState must be used within the manager layout');
  return value;
}
