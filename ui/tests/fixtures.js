// Reads the fixture views and makes variants of them for one test.
import { readFileSync } from "node:fs";

const read = (name) => JSON.parse(readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8"));

export const productAnswer = () => read("product.json");
export const status = () => read("status.json");
export const updateCheck = () => read("update-check.json");

// The fixture's launcher view with `changes` laid over it.
export function view(changes = {}) {
  return Object.assign(read("view.json"), changes);
}

export function gameOf(launcherView, id) {
  return launcherView.games.find((entry) => entry.game.id === id);
}
