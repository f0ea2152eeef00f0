// The page's one set of state; it lives as long as the page.

export const state = {
  productDef: undefined,
  markSvg: "",
  currentView: undefined,
  currentPage: "home",
  selectedGame: null,
  accountStatus: null,
  updateChecks: {},
  updateErrors: {},
  activeInstall: null,
  paused: false,
  signInPending: false,
  newsByGame: {},
  newsFailed: {},
  leaderboards: {},
  noteIndex: 0,
  launcherUpdate: null,
  librarySearch: "",
  libraryFilter: "all",
  librarySort: "catalogue",
  installQueue: [],
  longActionRunning: false,
  libraryRefreshing: false,
  requestedFonts: new Set(),
  padConnected: false,
};

export const leaderboardGames = ["fellmarrow"];
export const leaderboardMaxAge = 300000;

export function viewGames() {
  return (state.currentView && state.currentView.games) || [];
}

export function findGame(id) {
  return viewGames().find((entry) => entry.game.id === id);
}

export function branding() {
  return state.productDef ? state.productDef.branding : undefined;
}

// Replaces the view. A selected game that the new view no longer holds is
// dropped, and its page with it.
export function setView(view) {
  state.currentView = view;
  if (state.selectedGame !== null && !findGame(state.selectedGame)) state.selectedGame = null;
  if (state.currentPage === "game" && state.selectedGame === null) state.currentPage = "home";
}

// The page and game that a redraw shows, read from the state without
// changing it.
export function screenOf() {
  const entry = state.selectedGame !== null ? findGame(state.selectedGame) : undefined;
  if (state.currentPage === "game") return entry ? { page: "game", entry } : { page: "home", entry: undefined };
  return { page: state.currentPage, entry: undefined };
}

export function gamePageShownFor(id) {
  const screen = screenOf();
  return screen.page === "game" && screen.entry.game.id === id;
}
