// The one WebSocket to the backend's live endpoint: requests with replies, live
// subscriptions that survive reconnections, and authentication with the access
// layer's token. Knows the frames of docs/protocol.md, nothing about documents.
import { BackendError } from './errors';

export type ConnectionState = 'idle' | 'connecting' | 'connected' | 'disconnected';

// Returns the current access token (a fresh one when forced), or null when signed out.
export type TokenProvider = (forceRefresh: boolean) => Promise<string | null>;

export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export type SocketFactory = (url: string) => SocketLike;

export interface ConnectionOptions {
  url: string;
  createSocket?: SocketFactory;
  tokenProvider?: TokenProvider;
  // How long a read waits for the connection before failing with "unavailable".
  readWaitMs?: number;
  initialBackoffMs?: number;
  maxBackoffMs?: number;
}

export type Frame = Record<string, unknown>;

export interface ListenHandlers {
  onSnapshot: (frame: Frame) => void;
  onError: (error: BackendError) => void;
}

interface Pending {
  resolve: (result: Frame) => void;
  reject: (error: BackendError) => void;
}

interface ActiveListen {
  target: Frame;
  handlers: ListenHandlers;
  serverId: number | null;
}

interface Waiter {
  resolve: () => void;
  reject: (error: BackendError) => void;
  timer: ReturnType<typeof setTimeout>;
}

const OPEN = 1;

function errorFrom(raw: unknown): BackendError {
  const e = (raw ?? {}) as { code?: unknown; message?: unknown };
  return new BackendError(
    typeof e.code === 'string' ? e.code : 'internal',
    typeof e.message === 'string' ? e.message : 'Unknown error from the backend',
  );
}

export function unavailable(message: string): BackendError {
  return new BackendError('unavailable', message);
}

export class Connection {
  private readonly options: Required<Omit<ConnectionOptions, 'tokenProvider'>>;
  private tokenProvider: TokenProvider | null;
  private socket: SocketLike | null = null;
  private currentState: ConnectionState = 'idle';
  private everConnected = false;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listens = new Set<ActiveListen>();
  private readonly byServerId = new Map<number, ActiveListen>();
  private readonly stateObservers = new Set<(state: ConnectionState) => void>();
  private waiters: Waiter[] = [];
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private backoffMs: number;
  private closedByUser = false;

  constructor(options: ConnectionOptions) {
    this.options = {
      url: options.url,
      createSocket: options.createSocket ?? ((url) => new WebSocket(url) as unknown as SocketLike),
      readWaitMs: options.readWaitMs ?? 10_000,
      initialBackoffMs: options.initialBackoffMs ?? 250,
      maxBackoffMs: options.maxBackoffMs ?? 10_000,
    };
    this.tokenProvider = options.tokenProvider ?? null;
    this.backoffMs = this.options.initialBackoffMs;
  }

  get state(): ConnectionState {
    return this.currentState;
  }

  onStateChange(observer: (state: ConnectionState) => void): () => void {
    this.stateObservers.add(observer);
    observer(this.currentState);
    return () => this.stateObservers.delete(observer);
  }

  setTokenProvider(provider: TokenProvider | null): void {
    this.tokenProvider = provider;
    void this.reauthenticate();
  }

  // Sends the current token again (after sign-in, sign-out or renewal).
  async reauthenticate(forceRefresh = false): Promise<void> {
    if (this.currentState !== 'connected') return;
    try {
      await this.authenticate(forceRefresh);
    } catch (error) {
      // A lost connection authenticates again when it comes back.
      if (error instanceof BackendError && error.code === 'unavailable') return;
      console.error('[backend] Could not authenticate the live connection:', error);
    }
  }

  // Sends a request and resolves with its result. Writes (`waitForConnection` false)
  // fail at once when the connection is down, so they are never queued and replayed.
  async request(op: string, body: Frame, waitForConnection: boolean): Promise<Frame> {
    if (this.currentState !== 'connected') {
      const firstConnect = !this.everConnected && this.currentState !== 'disconnected';
      if (!waitForConnection && !firstConnect) {
        throw unavailable('No connection to the backend; nothing was written');
      }
      await this.waitForConnection();
    }
    return this.send(op, body);
  }

  // Opens a live subscription; the returned function ends it.
  listen(target: Frame, handlers: ListenHandlers): () => void {
    const entry: ActiveListen = { target, handlers, serverId: null };
    this.listens.add(entry);
    if (this.currentState === 'connected') this.sendListen(entry);
    else this.ensureOpen();
    return () => {
      if (!this.listens.delete(entry)) return;
      if (entry.serverId !== null) {
        this.byServerId.delete(entry.serverId);
        if (this.currentState === 'connected') {
          this.send('unlisten', { sub: entry.serverId }).catch(() => undefined);
        }
      }
    };
  }

  close(): void {
    this.closedByUser = true;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.socket?.close(1000, 'client closed');
    this.dropSocket('The connection was closed');
    this.setState('idle');
  }

  private setState(state: ConnectionState): void {
    if (state === this.currentState) return;
    this.currentState = state;
    for (const observer of [...this.stateObservers]) observer(state);
  }

  private waitForConnection(): Promise<void> {
    this.ensureOpen();
    return new Promise<void>((resolve, reject) => {
      const waiter: Waiter = {
        resolve,
        reject,
        timer: setTimeout(() => {
          this.waiters = this.waiters.filter((w) => w !== waiter);
          reject(unavailable('The backend could not be reached'));
        }, this.options.readWaitMs),
      };
      this.waiters.push(waiter);
    });
  }

  private ensureOpen(): void {
    if (this.socket || this.reconnectTimer) return;
    this.closedByUser = false;
    this.open();
  }

  private open(): void {
    this.reconnectTimer = null;
    if (!this.everConnected) this.setState('connecting');
    let socket: SocketLike;
    try {
      socket = this.options.createSocket(this.options.url);
    } catch (error) {
      console.error('[backend] Could not open the live connection:', error);
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => void this.onOpen(socket);
    socket.onmessage = (event) => {
      if (this.socket === socket && typeof event.data === 'string') this.onFrame(event.data);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.dropSocket('The connection to the backend was lost');
      if (!this.closedByUser) {
        this.setState('disconnected');
        this.failWaitersIfGivingUp();
        this.scheduleReconnect();
      }
    };
    socket.onerror = () => undefined;
  }

  private async onOpen(socket: SocketLike): Promise<void> {
    try {
      await this.authenticate(false);
    } catch (error) {
      console.error('[backend] Could not authenticate the live connection:', error);
    }
    if (this.socket !== socket) return;
    this.everConnected = true;
    this.backoffMs = this.options.initialBackoffMs;
    this.setState('connected');
    for (const waiter of this.waiters) {
      clearTimeout(waiter.timer);
      waiter.resolve();
    }
    this.waiters = [];
    for (const entry of this.listens) this.sendListen(entry);
  }

  private async authenticate(forceRefresh: boolean): Promise<void> {
    if (!this.tokenProvider) return;
    const token = await this.tokenProvider(forceRefresh);
    try {
      await this.send('auth', { token });
    } catch (error) {
      if (
        error instanceof BackendError &&
        error.code === 'unauthenticated' &&
        !forceRefresh &&
        token
      ) {
        const fresh = await this.tokenProvider(true);
        await this.send('auth', { token: fresh });
        return;
      }
      throw error;
    }
  }

  private send(op: string, body: Frame): Promise<Frame> {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN) {
      return Promise.reject(unavailable('No connection to the backend'));
    }
    const id = this.nextId++;
    return new Promise<Frame>((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ ...body, id, op }));
    });
  }

  private sendListen(entry: ActiveListen): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN) return;
    const id = this.nextId++;
    entry.serverId = id;
    this.byServerId.set(id, entry);
    this.pending.set(id, {
      resolve: () => undefined,
      reject: (error) => {
        if (this.byServerId.get(id) !== entry) return;
        this.byServerId.delete(id);
        // A connection loss is not the subscription's failure: it resumes on reconnect.
        if (error.code === 'unavailable' && this.listens.has(entry)) return;
        this.listens.delete(entry);
        entry.handlers.onError(error);
      },
    });
    socket.send(JSON.stringify({ id, op: 'listen', target: entry.target }));
  }

  private onFrame(text: string): void {
    let frame: Frame;
    try {
      frame = JSON.parse(text) as Frame;
    } catch {
      console.error('[backend] Unreadable frame from the backend');
      return;
    }
    if (typeof frame.id === 'number') {
      const pending = this.pending.get(frame.id);
      if (!pending) return;
      this.pending.delete(frame.id);
      if (frame.error) pending.reject(errorFrom(frame.error));
      else pending.resolve((frame.result ?? {}) as Frame);
      return;
    }
    switch (frame.type) {
      case 'snapshot': {
        const entry = this.byServerId.get(frame.sub as number);
        if (entry && this.listens.has(entry)) entry.handlers.onSnapshot(frame);
        return;
      }
      case 'listenError': {
        const entry = this.byServerId.get(frame.sub as number);
        if (!entry) return;
        this.byServerId.delete(frame.sub as number);
        if (this.listens.delete(entry)) entry.handlers.onError(errorFrom(frame.error));
        return;
      }
      case 'unauthenticated':
        void this.reauthenticate(true);
        return;
      case 'error':
        console.error('[backend] The backend refused a frame:', errorFrom(frame.error));
        return;
    }
  }

  private dropSocket(message: string): void {
    this.socket = null;
    const pending = [...this.pending.values()];
    this.pending.clear();
    this.byServerId.clear();
    for (const entry of this.listens) entry.serverId = null;
    for (const p of pending) p.reject(unavailable(message));
  }

  // Reads queued during the very first connection attempt should not hang on a
  // backend that refuses connections: the first failure ends their wait.
  private failWaitersIfGivingUp(): void {
    if (this.everConnected) return;
    for (const waiter of this.waiters) {
      clearTimeout(waiter.timer);
      waiter.reject(unavailable('The backend could not be reached'));
    }
    this.waiters = [];
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer || this.closedByUser) return;
    const delay = this.backoffMs;
    this.backoffMs = Math.min(this.backoffMs * 2, this.options.maxBackoffMs);
    this.reconnectTimer = setTimeout(() => this.open(), delay);
  }
}
