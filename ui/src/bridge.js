// The one door to the desktop program: nothing else touches window.__gw.

function errorText(reason) {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export async function invokeCommand(name, args = {}) {
  try {
    return await window.__gw.invoke(name, args);
  } catch (reason) {
    throw new Error(errorText(reason));
  }
}

export function listen(event, handler) {
  return window.__gw.listen(event, handler);
}

export function pickFolder(title, defaultPath) {
  return window.__gw.pickFolder({ title, defaultPath });
}
