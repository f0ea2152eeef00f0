// Reads the fixture views and makes variants of them for one test.
import { readFileSync } from "node:fs";

const read = (name) => JSON.parse(readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8"));

export const productAnswer = () => read("product.json");
export const status = () => read("status.json");
export const updateCheck = () => read("update-check.json");

// An event's payload or an answer as the program writes it, with `changes`
// laid over it. desktop/tests/view_keys_test.cpp holds the program to these.
const payload = (name) => (changes = {}) => Object.assign(read(name), changes);
export const installDone = payload("install-done.json");
export const installError = payload("install-error.json");
export const gameExited = payload("game-exited.json");
export const confirmQuit = payload("confirm-quit.json");
export const launcherUpdate = payload("launcher-update.json");
export const launcherUpdateProgress = payload("launcher-update-progress.json");

// The install-progress payload, `progress` laid over the fixture's report.
export function installProgress({ progress = {}, ...changes } = {}) {
  const event = read("install-progress.json");
  return { ...event, ...changes, progress: { ...event.progress, ...progress } };
}

// The fixture's launcher view with `changes` laid over it.
export function view(changes = {}) {
  return Object.assign(read("view.json"), changes);
}

export function gameOf(launcherView, id) {
  return launcherView.games.find((entry) => entry.game.id === id);
}
