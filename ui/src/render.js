// The full redraw and the binding of the new content's handlers.
import { escapeHtml } from "./format.js";
import { applyTheme } from "./theme.js";
import { branding, findGame, state, viewGames } from "./state.js";
import { libraryPage, sidebar } from "./library.js";
import { gamePage, settingsPage } from "./pages.js";
import { signInScreen, runLauncherUpdate, checkLauncherUpdateNow, launcherUpdateRunning } from "./signin.js";
import { goToPage, openGamePage, refreshCycle, refreshLibrary } from "./cycle.js";
import { invokeCommand } from "./bridge.js";
import { messageOf, onClick, setRedraw, showToast } from "./ui.js";

export function appElement() {
  return document.getElementById("app");
}

function offlineBanner() {
  return (
    `<div class="banner" id="offline-banner"><span>You're offline. Installed games still play.</span>` +
    `<button class="btn" id="retry">Try again</button></div>`
  );
}

function downloadDock() {
  return "";
}

export function renderApp() {
  const view = state.currentView;
  if (!view || launcherUpdateRunning()) return;
  const games = viewGames();
  if (!view.signedIn && !(view.offline && games.some((entry) => entry.installed))) {
    signInScreen();
    return;
  }
  if (state.selectedGame !== null && !findGame(state.selectedGame)) state.selectedGame = null;
  const shown = state.currentPage === "game" && state.selectedGame !== null ? findGame(state.selectedGame) : undefined;
  if (state.currentPage === "game" && !shown) state.currentPage = "home";

  const app = appElement();
  const oldMain = document.getElementById("main");
  const scrollTop = oldMain ? oldMain.scrollTop : 0;
  const focused = document.activeElement;
  const focusedSelector = app.contains(focused) ? standInSelector(focused) : null;
  const searchHadFocus = Boolean(focused && focused.id === "lib-search");
  const selection = searchHadFocus ? [focused.selectionStart, focused.selectionEnd] : null;

  applyTheme(branding(), shown ? shown.game : undefined, state.requestedFonts);
  app.className = "";

  let body;
  if (shown) body = gamePage(shown);
  else if (state.currentPage === "settings") body = settingsPage();
  else body = libraryPage();
  app.innerHTML =
    sidebar() +
    `<main id="main" tabindex="-1">${view.offline ? offlineBanner() : ""}${body}${downloadDock()}</main>`;

  for (const element of app.querySelectorAll("[data-page]")) {
    element.addEventListener("click", () => goToPage(element.dataset.page));
  }
  for (const element of app.querySelectorAll("[data-game]")) {
    element.addEventListener("click", () => openGamePage(element.dataset.game));
  }
  for (const element of app.querySelectorAll("[data-shelf]")) {
    element.addEventListener("click", () => openGamePage(element.dataset.shelf));
  }
  bindActions(app);

  const main = document.getElementById("main");
  if (scrollTop > 0 && main) main.scrollTop = scrollTop;
  const standIn = focusedSelector ? app.querySelector(focusedSelector) : null;
  if (standIn) standIn.focus();
  const search = document.getElementById("lib-search");
  if (searchHadFocus && search && selection && selection[0] !== null && selection[1] !== null) {
    search.setSelectionRange(selection[0], selection[1]);
  }
}

// How to find the element of the new content that stands for `element`, so
// that a redraw keeps the keyboard where the player left it.
function standInSelector(element) {
  if (element.id) return `#${CSS.escape(element.id)}`;
  for (const name of ["filter", "game", "shelf", "page"]) {
    const value = element.dataset[name];
    if (value !== undefined) return `[data-${name}="${CSS.escape(value)}"]`;
  }
  return null;
}

setRedraw(renderApp);

export function bindActions(root) {
  onClick("retry", () => refreshCycle());
  onClick("refresh-lib", () => refreshLibrary());
  onClick("lu-now", () => runLauncherUpdate());
  onClick("selfupdate", () => checkLauncherUpdateNow());

  const search = document.getElementById("lib-search");
  if (search) {
    search.addEventListener("input", () => {
      state.librarySearch = search.value;
      renderApp();
    });
  }
  for (const element of root.querySelectorAll("[data-filter]")) {
    element.addEventListener("click", () => {
      state.libraryFilter = element.dataset.filter;
      renderApp();
    });
  }
  const sort = document.getElementById("lib-sort");
  if (sort) {
    sort.addEventListener("change", () => {
      state.librarySort = sort.value;
      renderApp();
    });
  }
  bindExternalLinks(root);
}

// Links in rendered notes open in the browser, never in the page. A middle
// click fires no click event, only auxclick, and would open the address in
// a window of the web view.
export function bindExternalLinks(root) {
  for (const link of root.querySelectorAll("a.ext")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      invokeCommand("open_url", { url: link.getAttribute("href") }).catch((error) => showToast(messageOf(error), true));
    });
    link.addEventListener("auxclick", (event) => event.preventDefault());
  }
}

export function showStartFailure(message) {
  const app = appElement();
  app.className = "bare";
  app.innerHTML =
    `<main class="center"><div class="fail"><h1>The launcher couldn't start</h1>` +
    `<p class="err">${escapeHtml(message)}</p></div></main>`;
}
