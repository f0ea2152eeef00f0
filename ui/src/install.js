// Starting installs from the page, the queue behind the running one, and
// the program's install and game events.
import { findGame, gamePageShownFor, setView, state } from "./state.js";
import { invokeCommand, listen } from "./bridge.js";
import { buildLabel, formatBytes, progressText } from "./format.js";
import { progressPercent } from "./gameview.js";
import { queueDecision, takeFirstQueued } from "./queue.js";
import { focusById, showToast } from "./ui.js";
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

const installRuns = () => Boolean(state.activeInstall || (state.currentView && state.currentView.busy));

export async function requestInstall(id, verify) {
  if (verify && installRuns()) {
    showToast("Wait for the current download to finish, then check files.");
    return;
  }
  const running = state.activeInstall ? state.activeInstall.game : state.currentView.busy;
  const decision = queueDecision(state.installQueue, running, id);
  if (!decision.start) {
    state.installQueue = decision.queue;
    const entry = findGame(id);
    showToast(`${entry ? entry.game.name : "That game"} will start when the current download finishes.`);
    renderApp();
    return;
  }
  await beginInstall(id, verify);
}

export async function beginInstall(id, verify) {
  state.installQueue = state.installQueue.filter((queued) => queued !== id);
  state.activeInstall = { game: id, progress: startingProgress() };
  state.paused = false;
  renderApp();
  focusById("pause");
  try {
    await invokeCommand("start_install", { game: id, verify });
  } catch (error) {
    state.activeInstall = null;
    renderApp();
    throw error;
  }
}

export function readyToast(payload, entry) {
  if (payload.repair) {
    const n = Number(payload.changedFiles) || 0;
    if (n === 0) return "Every file checked out.";
    return n === 1 ? "Repaired 1 file." : `Repaired ${n} files.`;
  }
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
  const { first, rest } = takeFirstQueued(state.installQueue);
  if (first === undefined) return;
  state.installQueue = rest;
  beginInstall(first, false).catch((error) => showToast(error.message, true));
}

function setProgress(blockId, barId, lineId) {
  const block = document.getElementById(blockId);
  const bar = document.getElementById(barId);
  const line = document.getElementById(lineId);
  if (!block || !bar || !state.activeInstall) return false;
  const percent = progressPercent(state.activeInstall.progress);
  bar.style.width = `${percent.toFixed(1)}%`;
  block.setAttribute("aria-valuenow", percent.toFixed(0));
  if (line) line.textContent = progressText(state.activeInstall.progress, state.paused);
  return true;
}

export function updateDockProgress() {
  setProgress("dock-progress", "dock-bar", "dock-line");
}

export function updateHeroProgress() {
  if (!setProgress("hero-progress", "hero-bar", "hero-line")) renderApp();
}

// Registered when the script loads, before the start-up sequence.
export function listenToInstallEvents() {
  listen("install-progress", (payload) => {
    const isNew = !state.activeInstall || state.activeInstall.game !== payload.game;
    state.activeInstall = { game: payload.game, progress: payload.progress || startingProgress() };
    if (gamePageShownFor(payload.game)) updateHeroProgress();
    else if (!isNew && document.getElementById("dock")) updateDockProgress();
    else renderApp();
  });
  listen("install-done", async (payload) => {
    state.activeInstall = null;
    await rereadView();
    await checkUpdateFor(payload.game);
    showToast(readyToast(payload, findGame(payload.game)));
    renderApp();
    focusById("play");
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
