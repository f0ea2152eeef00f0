// A stand-in for the program's window.__gw. It runs inside the page (the
// page test hands the function to addInitScript), answers commands from the
// test's table, records every call and lets the test fire events.
export function installGwStub(config) {
  const answers = Object.assign({}, config.answers);
  const calls = [];
  const listeners = {};
  const waiting = {};
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function answer(name, reply) {
    if (reply.sequence) {
      const next = reply.sequence.length > 1 ? reply.sequence.shift() : reply.sequence[0];
      return answer(name, next);
    }
    if (reply.defer) {
      return new Promise((resolve, reject) => {
        (waiting[name] = waiting[name] || []).push({ resolve, reject });
      });
    }
    if (Object.hasOwn(reply, "error")) return Promise.reject(reply.error);
    return Promise.resolve(copy(reply.value));
  }

  window.__gwStub = {
    calls,
    callsOf: (name) => calls.filter((call) => call.name === name),
    setAnswer(name, reply) {
      answers[name] = reply;
    },
    // Settles the oldest waiting call of this command.
    settle(name, reply) {
      const call = (waiting[name] || []).shift();
      if (!call) throw new Error(`no waiting ${name} call`);
      if (Object.hasOwn(reply, "error")) call.reject(reply.error);
      else call.resolve(copy(reply.value));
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
      const reply = answers[name];
      if (!reply) return Promise.reject(`Command ${name} not found`);
      return answer(name, reply);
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
