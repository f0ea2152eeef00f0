// Background loads from the service into the page's state. They draw
// nothing, and a failure leaves the state as it was.
import { findGame, leaderboardGames, leaderboardMaxAge, state, viewGames } from "./state.js";
import { leaderboardFresh } from "./gameview.js";
import { invokeCommand } from "./bridge.js";

export const canAskService = () => Boolean(state.currentView && !state.currentView.offline && state.currentView.signedIn);

export async function checkUpdateFor(id) {
  const entry = findGame(id);
  if (!entry || !(entry.game.you && entry.game.you.install) || state.currentView.offline) {
    state.updateChecks[id] = null;
    state.updateErrors[id] = null;
    return;
  }
  try {
    state.updateChecks[id] = await invokeCommand("check_update", { game: id });
    state.updateErrors[id] = null;
  } catch (error) {
    state.updateChecks[id] = null;
    state.updateErrors[id] = error.message;
  }
}

export async function loadAccountStatus() {
  const games = viewGames();
  const entry =
    (state.selectedGame !== null && findGame(state.selectedGame)) || games.find((candidate) => candidate.installed) || games[0];
  if (!entry || !canAskService()) return;
  try {
    state.accountStatus = await invokeCommand("server_status", { game: entry.game.id });
  } catch {
    // The old status stays.
  }
}

export async function loadNews(entry) {
  const id = entry.game.id;
  if (Object.hasOwn(state.newsByGame, id) || !entry.game.links || !Object.hasOwn(entry.game.links, "news")) return;
  try {
    const posts = await invokeCommand("news", { game: id });
    state.newsByGame[id] = Array.isArray(posts) ? posts : [];
    delete state.newsFailed[id];
  } catch {
    state.newsByGame[id] = [];
    state.newsFailed[id] = true;
  }
}

// Fetches a game's Arena board unless the cached one of that mode is
// recent enough. `now` is read when the request starts.
export async function loadLeaderboard(id, mode, now = Date.now()) {
  if (!leaderboardGames.includes(id) || !state.currentView || state.currentView.offline) return;
  const cached = state.leaderboards[id];
  const wanted = mode || (cached && cached.mode) || "ranked";
  if (leaderboardFresh(cached, wanted, now, leaderboardMaxAge)) return;
  try {
    const board = await invokeCommand("leaderboard", { game: id, mode: wanted });
    state.leaderboards[id] = { mode: wanted, at: now, board };
  } catch {
    // The old board stays on show, but a failed mode is asked again next time.
    if (cached) state.leaderboards[id] = { ...cached, mode: wanted, failed: true };
  }
}
