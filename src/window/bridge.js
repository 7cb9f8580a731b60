// The page bridge: window.tessari.invoke(name, args) answers a Promise (resolved with the
// answer's JSON value, rejected with the error's), and window.tessari.listen(event, handler)
// calls handler(payload) for each host event of that name and answers a function that stops
// listening. Once the channel is up, "tessari-bridge-ready" is dispatched on window; once the
// page has loaded too, the host is told that the page takes events.
// QWebChannel is defined just before this text.
'use strict';
if (typeof qt === 'object' && qt.webChannelTransport && !('tessari' in window)) {
  const pending = new Map();
  const listeners = new Map();
  const waiting = [];
  const load = Math.random().toString(36).slice(2);
  let next = 0;
  let host = null;

  const parse = (text) => {
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  };

  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.bridge;
    host.answered.connect((id, ok, json) => {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(parse(json));
    });
    host.event.connect((name, payload) => {
      const handlers = listeners.get(name);
      if (!handlers) return;
      const value = parse(payload);
      for (const handler of [...handlers]) {
        try {
          handler(value);
        } catch (e) {
          console.error(e);
        }
      }
    });
    for (const send of waiting.splice(0)) send();
    // Told once the page's own scripts have run, so that their listener is in place.
    const ready = () => window.dispatchEvent(new Event('tessari-bridge-ready'));
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', ready, {once: true});
    } else {
      ready();
    }
    // The host holds its events until the page's start-up, run on DOMContentLoaded, is over for
    // certain: after the load event.
    const takeEvents = () => setTimeout(() => host.page_ready(), 0);
    if (document.readyState === 'complete') {
      takeEvents();
    } else {
      window.addEventListener('load', takeEvents, {once: true});
    }
  });

  const invoke = (name, args) => new Promise((resolve, reject) => {
    const text = JSON.stringify(args === undefined ? {} : args);
    const id = load + ':' + next++;
    pending.set(id, {resolve, reject});
    const send = () => host.invoke(id, String(name), text);
    if (host) send(); else waiting.push(send);
  });

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    return () => {
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(entry);
    };
  };

  Object.defineProperty(window, 'tessari', {
    value: Object.freeze({invoke, listen}),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
