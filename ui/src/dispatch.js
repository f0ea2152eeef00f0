// Screens reach the page's own actions (redraw, refresh, page switches,
// installs) by name, so that nothing below the start-up module imports
// upwards. The start-up module fills the table once.
const handlers = {};

export function provide(table) {
  Object.assign(handlers, table);
}

export function dispatch(name, ...args) {
  const handler = handlers[name];
  if (!handler) throw new Error(`no handler for ${name}`);
  return handler(...args);
}
