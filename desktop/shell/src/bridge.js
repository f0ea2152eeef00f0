// The program's side of the page: window.__gw, injected before the page's
// own script. Calls go out through the "gw" message handler; the program
// answers through __gwDeliver and sends events through __gwEvent.
(() => {
  if (location.protocol !== "gatewright:" || window.top !== window) return;
  const post = (message) => window.webkit.messageHandlers.gw.postMessage(message);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const call = (kind, name, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ id, kind, name, args });
    });

  const hidden = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });

  hidden("__gwDeliver", (id, ok, value) => {
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    if (ok) waiting.resolve(value);
    else waiting.reject(String(value));
  });

  hidden("__gwEvent", (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  });

  // The page's script errors go to the program's log, so none goes unseen.
  const describe = (value) => {
    if (value instanceof Error) return value.stack ? `${value} ${value.stack}` : String(value);
    if (typeof value === "string") return value;
    try {
      return JSON.stringify(value) ?? String(value);
    } catch {
      return String(value);
    }
  };
  const report = (text) => post({ kind: "page-error", args: text });
  const consoleError = console.error.bind(console);
  console.error = (...values) => {
    report(values.map(describe).join(" "));
    consoleError(...values);
  };
  window.addEventListener("error", (event) =>
    report(`${describe(event.error ?? event.message)} (${event.filename}:${event.lineno}:${event.colno})`),
  );
  window.addEventListener("unhandledrejection", (event) => report(`Unhandled rejection: ${describe(event.reason)}`));

  hidden(
    "__gw",
    Object.freeze({
      invoke: (name, args) => call("invoke", String(name), JSON.stringify(args === undefined ? {} : args)),
      listen(event, handler) {
        const name = String(event);
        if (!listeners.has(name)) listeners.set(name, new Set());
        // A handler listed twice is two listeners, each removed by its own remover.
        const entry = (payload) => handler(payload);
        listeners.get(name).add(entry);
        return () => {
          const handlers = listeners.get(name);
          if (handlers) handlers.delete(entry);
        };
      },
      pickFolder: (options) => {
        const { title, defaultPath } = options || {};
        return call("pick-folder", String(title ?? ""), String(defaultPath ?? ""));
      },
    }),
  );
})();
