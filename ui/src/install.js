// Starting an install from the page and following the program's install
// and game events. The queue controls and the download dock build on this.
import { findGame, setView, state } from "./state.js";
import { invokeCommand, listen } from "./bridge.js";
import { buildLabel, formatBytes } from "./format.js";
import { showToast } from "./ui.js";
import { renderApp } from "./render.js";
import { checkUpdateFor } from "./loads.js";

const startingProgress = () => ({
  phase: "checking",
  build: "",
  done_bytes: 0,
  total_bytes: 0,
  downloaded_bytes: 0,
  bytes_per_second: 0,
  files_done: 0,
  files_total: 0,
  message: null,
});

export async function beginInstall(id, verify) {
  state.installQueue = state.installQueue.filter((queued) => queued !== id);
  state.activeInstall = { game: id, progress: startingProgress() };
  state.paused = false;
  renderApp();
  try {
    await invokeCommand("start_install", { game: id, verify });
  } catch (error) {
    state.activeInstall = null;
    renderApp();
    throw error;
  }
}

export function readyToast(payload) {
  if (payload.repair) {
    const n = Number(payload.changedFiles) || 0;
    if (n === 0) return "Every file checked out.";
    return n === 1 ? "Repaired 1 file." : `Repaired ${n} files.`;
  }
  const entry = findGame(payload.game);
  const name = entry ? entry.game.name : "The game";
  const size = payload.downloadedBytes >= 1000000 ? `: ${formatBytes(payload.downloadedBytes)} downloaded` : "";
  return `${name} (${buildLabel(payload.build)}) is ready${size}.`;
}

async function rereadView() {
  try {
    setView(await invokeCommand("get_view"));
  } catch {
    // The old view stays until the next answer.
  }
}

export function startNextQueued() {
  const view = state.currentView;
  if (state.activeInstall || (view && (view.busy || view.running))) return;
  const [next, ...rest] = state.installQueue;
  if (next === undefined) return;
  state.installQueue = rest;
  beginInstall(next, false).catch((error) => showToast(error.message, true));
}

// Registered when the script loads, before the start-up sequence.
export function listenToInstallEvents() {
  listen("install-progress", (payload) => {
    const isNew = !state.activeInstall || state.activeInstall.game !== payload.game;
    state.activeInstall = { game: payload.game, progress: payload.progress };
    // Progress has no place on these screens yet; a newly seen install
    // still changes the game's state line.
    if (isNew) renderApp();
  });
  listen("install-done", async (payload) => {
    state.activeInstall = null;
    await rereadView();
    await checkUpdateFor(payload.game);
    showToast(readyToast(payload));
    renderApp();
    startNextQueued();
  });
  listen("install-error", async (payload) => {
    state.activeInstall = null;
    await rereadView();
    if (payload.cancelled) showToast("Stopped. Press Install or Update to carry on where it left off.");
    else showToast(payload.message, true);
    renderApp();
    startNextQueued();
  });
  listen("game-exited", async () => {
    state.noteIndex += 1;
    await rereadView();
    renderApp();
    startNextQueued();
  });
}
