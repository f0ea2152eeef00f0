// The one door to the desktop program: nothing else touches window.__gw.
import { state } from "./state.js";
import { dispatch } from "./dispatch.js";

// The program's sentence for a sign-in the service no longer takes.
const signedOutText = "You've been signed out. Please sign in again.";

function errorText(reason) {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export async function invokeCommand(name, args = {}) {
  try {
    return await window.__gw.invoke(name, args);
  } catch (reason) {
    const text = errorText(reason);
    // The refresh makes the program forget the sign-in, and the page then
    // shows the sign-in screen instead of an account that no longer works.
    if (text === signedOutText && state.currentView && state.currentView.signedIn) {
      Promise.resolve().then(() => dispatch("signedOut"));
    }
    throw new Error(text);
  }
}

export function listen(event, handler) {
  return window.__gw.listen(event, handler);
}

export function pickFolder(title, defaultPath) {
  return window.__gw.pickFolder({ title, defaultPath });
}
