// A stand-in for the program's window.__gw. It runs inside the page (the
// page test hands the function to addInitScript), answers commands from the
// test's table, records every call and lets the test fire events.
export function installGwStub(config) {
  const answers = Object.assign({}, config.answers);
  const calls = [];
  const listeners = {};
  const waiting = {};
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function answer(name, spec) {
    if (spec.sequence) {
      const next = spec.sequence.length > 1 ? spec.sequence.shift() : spec.sequence[0];
      return answer(name, next);
    }
    if (spec.defer) {
      return new Promise((resolve, reject) => {
        (waiting[name] = waiting[name] || []).push({ resolve, reject });
      });
    }
    if (Object.hasOwn(spec, "error")) return Promise.reject(spec.error);
    return Promise.resolve(copy(spec.value));
  }

  window.__gwStub = {
    calls,
    callsOf: (name) => calls.filter((call) => call.name === name),
    setAnswer(name, spec) {
      answers[name] = spec;
    },
    // Settles the oldest waiting call of this command.
    settle(name, spec) {
      const call = (waiting[name] || []).shift();
      if (!call) throw new Error(`no waiting ${name} call`);
      if (Object.hasOwn(spec, "error")) call.reject(spec.error);
      else call.resolve(copy(spec.value));
    },
    waitingCount: (name) => (waiting[name] || []).length,
    fire(event, payload) {
      for (const handler of listeners[event] || []) handler(copy(payload));
    },
    listenerCount: (event) => (listeners[event] || []).length,
  };

  window.__gw = {
    invoke(name, args) {
      calls.push({ name, args: copy(args) });
      const spec = answers[name];
      if (!spec) return Promise.reject(`Command ${name} not found`);
      return answer(name, spec);
    },
    listen(event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      return () => {
        listeners[event] = listeners[event].filter((listener) => listener !== handler);
      };
    },
    pickFolder() {
      calls.push({ name: "pickFolder", args: null });
      return Promise.resolve(config.folder === undefined ? null : config.folder);
    },
  };
}
