import type { Plugin } from 'vite';

// Emits one copy of index.html per route, with the route recorded in a meta tag,
// so "/dashboard" finds "dashboard.html" on the host and on any static server.
export function routeHtmlFiles(routes: readonly string[]): Plugin {
  return {
    name: 'route-html-files',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const index = bundle['index.html'];
      if (!index || index.type !== 'asset') {
        this.error('index.html is missing from the bundle');
        return;
      }
      const html = String(index.source);
      const withRoute = (route: string) =>
        html.replace('</head>', `  <meta name="app-route" content="${route}" />\n  </head>`);
      index.source = withRoute('/');
      for (const route of routes) {
        if (route === '/') continue;
        this.emitFile({
          type: 'asset',
          fileName: `${route.slice(1)}.html`,
          source: withRoute(route),
        });
      }
      this.emitFile({ type: 'asset', fileName: '404.html', source: withRoute('*') });
    },
  };
}
