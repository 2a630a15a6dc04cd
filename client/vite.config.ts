import path from 'node:path';
import { fileURLToPath } from 'node:url';

import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

import { routeHtmlFiles } from './route-html-files.ts';
import { ROUTES } from './routes.ts';

const clientDir = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(clientDir, '..');

export default defineConfig({
  root: clientDir,
  publicDir: path.join(clientDir, 'public'),
  envPrefix: 'TESSIV_PUBLIC_',
  plugins: [react(), tailwindcss(), routeHtmlFiles(ROUTES.map((r) => r.path))],
  resolve: { alias: { '@': clientDir } },
  build: {
    outDir: path.join(repoRoot, 'out'),
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
  },
  server: {
    proxy: { '/v1': { target: 'http://127.0.0.1:8787', ws: true } },
  },
  test: {
    root: repoRoot,
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          environment: 'happy-dom',
          include: ['client/**/*.test.{ts,tsx}'],
          setupFiles: ['client/test-setup.ts'],
        },
      },
      {
        extends: true,
        test: {
          name: 'e2e',
          environment: 'node',
          include: ['e2e/**/*.test.ts'],
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
