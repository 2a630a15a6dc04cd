import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { type ClockSpeed, type ScaledClock, scaledClock } from './clock';

export const REPO_ROOT = path.resolve(import.meta.dirname, '..', '..');
export const BACKEND_BINARY =
  process.env.TESSIV_BACKEND_BINARY ?? path.join(REPO_ROOT, 'build', 'backend', 'tessiv-backend');

export interface RunningBackend {
  url: string;
  port: number;
  dataDir: string;
  /** The backend's clock: `install` it in the browser so that both ends agree. */
  clock: ScaledClock;
  output: () => string;
  stop: () => Promise<number | null>;
}

// Starts the real backend on a free loopback port with a throw-away data folder,
// and resolves once it prints the address it listens on. With `clock`, its time runs
// `rate` times faster from `originMs` (now by default).
export async function startBackend(
  options: { webRoot?: string; extraArgs?: string[]; clock?: Partial<ClockSpeed> } = {},
): Promise<RunningBackend> {
  const clock = scaledClock(options.clock);
  const dataDir = mkdtempSync(path.join(tmpdir(), 'tessiv-e2e-'));
  const args = [
    '--port',
    '0',
    '--data-dir',
    dataDir,
    '--web-root',
    options.webRoot ?? path.join(REPO_ROOT, 'out'),
    ...clock.backendArgs(),
    ...(options.extraArgs ?? []),
  ];
  // Every backend of a run shares one folder of synthesised music, made once.
  const env = {
    ...process.env,
    TESSIV_EXCERPT_CACHE:
      process.env.TESSIV_EXCERPT_CACHE ?? path.join(REPO_ROOT, 'build', 'excerpt-cache'),
  };
  const child: ChildProcess = spawn(BACKEND_BINARY, args, {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout?.on('data', (chunk: Buffer) => (log += chunk.toString()));
  child.stderr?.on('data', (chunk: Buffer) => (log += chunk.toString()));

  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`backend did not start:\n${log}`)), 15_000);
    const check = () => {
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    child.stdout?.on('data', check);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`backend exited with ${code}:\n${log}`));
    });
  });

  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    dataDir,
    clock,
    output: () => log,
    stop: async () => {
      child.kill('SIGINT');
      const code = await exited;
      rmSync(dataDir, { recursive: true, force: true });
      return code;
    },
  };
}
