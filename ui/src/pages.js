// The game page and the settings page. Their full content comes with the
// install queue and settings work; until then they show what the view holds.
import { escapeHtml } from "./format.js";
import { state } from "./state.js";

export function gamePage(entry) {
  const gameRecord = entry.game;
  return (
    `<div class="content game-page"><div class="page-head"><div><h1>${escapeHtml(gameRecord.name)}</h1>` +
    `<p class="muted">${escapeHtml(gameRecord.tagline)}</p></div></div></div>`
  );
}

export function settingsPage() {
  const view = state.currentView;
  return (
    `<div class="content settings"><div class="page-head"><div><h1>Settings</h1>` +
    `<p class="muted">${escapeHtml((state.productDef || {}).launcherName)} ${escapeHtml(view.version)}</p></div></div></div>`
  );
}
