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
