/*
 * Builds the script that the host injects at the start of every page, plus the small snippet that
 * delivers events into it. The injected script runs only in the top frame, and only once. It
 * freezes a single global exposing invoke, listen and __dispatch. invoke posts {token, cmd, args}
 * as JSON to the "tessiv" message handler and resolves with the reply's ok field, or rejects with
 * a HostError built from its error field. listen registers interest with the host through
 * event.listen before adding the handler, and sends event.unlisten once the last handler for an
 * event is removed. The script also hands outside links to opener.open_url and forces a sandbox
 * onto every iframe.
 */
#include "app/page_script.h"

namespace tessiv::host {

namespace {

// Kept in one raw string so the page sees exactly one global. Plain ES2017:
// it runs before the client's own scripts, in every document.
constexpr char kScript[] = R"JS((() => {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__TESSIV_HOST__')) return;
  const token = __TOKEN__;
  const channel = window.webkit.messageHandlers.tessiv;
  const listeners = new Map();

  function hostError(code, message) {
    const error = new Error(message);
    error.name = 'HostError';
    error.code = code;
    return error;
  }

  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ token, cmd: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(hostError('invalid_args', 'arguments are not JSON: ' + e.message));
    }
    return channel.postMessage(message).then((answer) => {
      const reply = JSON.parse(answer);
      if (reply.error) throw hostError(reply.error.code, reply.error.message);
      return reply.ok;
    });
  }

  async function listen(event, handler) {
    await invoke('event.listen', { event });
    let entries = listeners.get(event);
    if (!entries) listeners.set(event, (entries = new Set()));
    const entry = { handler };
    entries.add(entry);
    return () => {
      if (!entries.delete(entry) || entries.size > 0) return;
      listeners.delete(event);
      invoke('event.unlisten', { event }).catch(() => {});
    };
  }

  function dispatch(event, payload) {
    const entries = listeners.get(event);
    if (!entries) return;
    for (const { handler } of [...entries]) {
      try {
        handler(payload);
      } catch (e) {
        console.error('[host] Event listener failed:', e);
      }
    }
  }

  Object.defineProperty(window, '__TESSIV_HOST__', {
    value: Object.freeze({ invoke, listen, __dispatch: dispatch }),
    writable: false, configurable: false, enumerable: false,
  });

  // Outside links: target _blank, Ctrl- or Shift-click go to the system's
  // handler; the page's own handlers run first and may cancel.
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e.composedPath().find((n) => n && n.tagName && n.tagName.toLowerCase() === 'a');
    if (!anchor) return;
    const raw = anchor.href && typeof anchor.href === 'object' ? anchor.href.baseVal : anchor.getAttribute('href');
    if (!raw) return;
    const target = anchor.target && typeof anchor.target === 'object' ? anchor.target.baseVal : anchor.target;
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(raw, document.baseURI);
    } catch (_) {
      return;
    }
    if (!external.has(url.protocol)) return;
    e.preventDefault();
    invoke('opener.open_url', { url: url.href }).catch((err) => console.error('[host] Open failed:', err));
  });

  // Embedded frames (videos, the map page) run sandboxed: no reaching the
  // top page, no navigating it. A frame without its own sandbox gets this
  // one before it loads; one the parser made is sealed and loaded again.
  const frameSandbox = 'allow-scripts allow-same-origin allow-presentation allow-popups allow-popups-to-escape-sandbox';
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (...args) {
    const element = createElement.apply(this, args);
    if (element instanceof HTMLIFrameElement) element.setAttribute('sandbox', frameSandbox);
    return element;
  };
  const seal = (frame) => {
    if (frame.hasAttribute('sandbox')) return;
    frame.setAttribute('sandbox', frameSandbox);
    if (frame.src) frame.src = frame.src;
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes' && record.target instanceof HTMLIFrameElement) seal(record.target);
      for (const node of record.addedNodes) {
        if (node instanceof HTMLIFrameElement) seal(node);
        else if (node.querySelectorAll) node.querySelectorAll('iframe').forEach(seal);
      }
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['sandbox'] });
})();
)JS";

}  // namespace

// The script text contains exactly one "__TOKEN__" marker, and it is replaced with the token
// wrapped in single quotes so the page reads it as a string literal. For example, token abc yields
// "const token = 'abc';". The host must check that same token on every incoming message.
std::string PageScript(const std::string& token) {
  std::string script = kScript;
  const std::string marker = "__TOKEN__";
  script.replace(script.find(marker), marker.size(), "'" + token + "'");
  return script;
}

// Both arguments must already be JSON text; they are pasted in verbatim. For example, "\"update\""
// and "{}" give "...__dispatch(\"update\", {});". The leading existence check makes the snippet a
// no-op in any document where the page script did not define the entry point.
std::string DispatchEventScript(const std::string& event_json, const std::string& payload_json) {
  return "window.__TESSIV_HOST__ && window.__TESSIV_HOST__.__dispatch(" + event_json + ", " +
         payload_json + ");";
}

}  // namespace tessiv::host
