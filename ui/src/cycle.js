// Start-up, the refresh cycle with automatic updates, page switching and
// deep links.
import { findGame, gamePageShownFor, screenOf, setView, state, viewGames } from "./state.js";
import { canAskService, checkUpdateFor, loadAccountStatus, loadLeaderboard, loadNews } from "./loads.js";
import { invokeCommand } from "./bridge.js";
import { showToast } from "./ui.js";
import { renderApp } from "./render.js";
import { beginInstall } from "./install.js";
import { askFolders, askLegacy } from "./settings.js";

export function withTimeout(promise, milliseconds) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("timeout")), milliseconds);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Where a deep link leads, or null when the page does not take it.
export function deepLinkTarget(link, view) {
  if (typeof link !== "string" || link === "") return null;
  if (link === "library") return { page: "home", game: null };
  if (link.startsWith("game:")) {
    const id = link.slice("game:".length);
    const games = (view && view.games) || [];
    if (games.some((entry) => entry.game.id === id)) return { page: "game", game: id };
  }
  return null;
}

export function handleDeepLink(link) {
  const target = deepLinkTarget(link, state.currentView);
  if (!target) return false;
  state.currentPage = target.page;
  state.selectedGame = target.game;
  return true;
}

// The installed games whose update the settings allow to start by itself,
// in the view's order.
export function autoUpdateCandidates(view, updateChecks) {
  if (!view || !view.autoUpdate || view.offline || view.running) return [];
  return (view.games || [])
    .filter((entry) => {
      const check = updateChecks ? updateChecks[entry.game.id] : null;
      return (
        entry.autoUpdate !== false &&
        !entry.updateHeld &&
        entry.installed &&
        check &&
        check.needed &&
        !check.launcher_too_old &&
        entry.game.you &&
        entry.game.you.install
      );
    })
    .map((entry) => entry.game.id);
}

const gamePageShown = () => screenOf().page === "game";

function focusCurrentSidebarEntry() {
  const element = document.querySelector('.side [aria-current="page"]');
  if (element) element.focus();
}

export async function goToPage(page) {
  state.currentPage = page;
  renderApp();
  focusCurrentSidebarEntry();
  if (page === "settings") {
    await loadAccountStatus();
    if (state.currentPage === "settings") renderApp();
  }
}

export async function openGamePage(id) {
  if (!findGame(id)) return;
  state.selectedGame = id;
  state.currentPage = "game";
  renderApp();
  const entry = document.querySelector(`.side [data-game="${CSS.escape(id)}"]`);
  if (entry) entry.focus();
  invokeCommand("save_game_settings", { game: id, last: true }).catch(() => {});
  await loadGameData(id);
}


// One load per game at a time: a second click while the first is still
// waiting joins it instead of asking the service again.
const gameDataLoads = new Map();

export function loadGameData(id) {
  const running = gameDataLoads.get(id);
  if (running) return running;
  const load = loadGameDataNow(id).finally(() => gameDataLoads.delete(id));
  gameDataLoads.set(id, load);
  return load;
}

async function loadGameDataNow(id) {
  const entry = findGame(id);
  if (!entry || !canAskService()) return;
  try {
    state.accountStatus = await invokeCommand("server_status", { game: id });
  } catch {
    // The old status stays.
  }
  await checkUpdateFor(id);
  await loadNews(entry);
  await loadLeaderboard(id);
  // Drawn even while an install runs: its progress is drawn from the state
  // too, and without this the page of any other game would stay unfilled.
  if (gamePageShownFor(id)) renderApp();
}

async function takePendingDeepLink() {
  let link = null;
  try {
    link = await invokeCommand("take_deep_link");
  } catch {
    link = null;
  }
  return handleDeepLink(link);
}

const selectLastGame = () => {
  const last = state.currentView.lastGame;
  if (last && findGame(last)) {
    state.selectedGame = last;
    state.currentPage = "game";
  }
};

// Answers whether the library is fresh: the service answered and the
// player is still signed in.
export async function refreshCycle() {
  let isAnswered = true;
  try {
    setView(await invokeCommand("refresh"));
  } catch {
    isAnswered = false;
    setView(await invokeCommand("get_view"));
  }
  const view = state.currentView;
  if (!view.signedIn && !view.offline) {
    renderApp();
    return false;
  }
  if (!view.offline) {
    await Promise.all(viewGames().filter((entry) => entry.installed).map((entry) => checkUpdateFor(entry.game.id)));
  }
  if (!(await takePendingDeepLink()) && state.currentPage === "home") selectLastGame();
  renderApp();
  if (gamePageShown()) await loadGameData(state.selectedGame);
  // The sidebar's account box reads the status too, on every page.
  if (screenOf().page === "settings" || (!state.accountStatus && canAskService())) {
    await loadAccountStatus();
    renderApp();
  }
  if (state.currentView.needsFolders) await askFolders().catch((error) => showToast(error.message, true));
  if (state.currentView.legacyLauncher) await askLegacy();

  const candidates = autoUpdateCandidates(state.currentView, state.updateChecks);
  if (candidates.length > 0 && !state.activeInstall && !state.currentView.busy) {
    state.installQueue = candidates.slice(1);
    try {
      await beginInstall(candidates[0], false);
    } catch (error) {
      showToast(error.message, true);
    }
  }
  return isAnswered && Boolean(state.currentView.signedIn) && !state.currentView.offline;
}

export async function refreshLibrary() {
  if (state.libraryRefreshing) return;
  state.libraryRefreshing = true;
  renderApp();
  try {
    if (await refreshCycle()) showToast("Library refreshed.");
  } finally {
    state.libraryRefreshing = false;
    renderApp();
  }
}

export async function startUpAfterView(signedIn) {
  if (signedIn) {
    await refreshCycle();
    return;
  }
  try {
    setView(await invokeCommand("refresh"));
  } catch {
    // The view from get_view stays.
  }
  if (!(await takePendingDeepLink())) selectLastGame();
  renderApp();
}
