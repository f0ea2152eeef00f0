// The full redraw: reads the state, writes the screen in one piece and
// binds the new content. It changes no state; actions reach the page's
// cycle through dispatch.
import { escapeHtml } from "./format.js";
import { applyTheme } from "./theme.js";
import { branding, screenOf, state, viewGames } from "./state.js";
import { dispatch } from "./dispatch.js";
import { appElement, bindExternalLinks, onClick } from "./ui.js";
import { bindLibrary, libraryPage, searchComposing, sidebar } from "./library.js";
import { bindGamePage, gamePage } from "./game.js";
import { bindSettings, settingsPage } from "./settings.js";
import { bindDock, downloadDock } from "./dock.js";
import { checkLauncherUpdateNow, launcherUpdateRunning, runLauncherUpdate, signInScreen } from "./signin.js";

function offlineBanner() {
  return (
    `<div class="banner" id="offline-banner"><span>You're offline. Installed games still play.</span>` +
    `<button class="btn" id="retry">Try again</button></div>`
  );
}

// The page the last redraw drew; a redraw of another page starts at its top.
let lastDrawn = null;

export function signInShown(view) {
  return !view.signedIn && !(view.offline && viewGames().some((entry) => entry.installed));
}

export function renderApp() {
  const view = state.currentView;
  if (!view || launcherUpdateRunning()) return;
  // The redraw that ends the composition draws whatever changed meanwhile.
  if (searchComposing()) return;
  if (signInShown(view)) {
    lastDrawn = null;
    document.body.style.setProperty("--dock-height", "0px");
    signInScreen();
    return;
  }
  const screen = screenOf();

  const app = appElement();
  const oldMain = document.getElementById("main");
  const drawn = screen.page === "game" ? `game:${screen.entry.game.id}` : screen.page;
  const scrollTop = oldMain && drawn === lastDrawn ? oldMain.scrollTop : 0;
  lastDrawn = drawn;
  const focused = document.activeElement;
  const focusedSelector = app.contains(focused) ? standInSelector(focused) : null;
  const padFocused = Boolean(focused && focused.classList && focused.classList.contains("pad-focus"));
  const searchHadFocus = Boolean(focused && focused.id === "lib-search");
  const selection = searchHadFocus ? [focused.selectionStart, focused.selectionEnd] : null;

  applyTheme(branding(), screen.entry ? screen.entry.game : undefined, state.requestedFonts);
  app.className = "";

  let body;
  if (screen.page === "game") body = gamePage(screen.entry);
  else if (screen.page === "settings") body = settingsPage();
  else body = libraryPage();
  app.innerHTML =
    sidebar(screen) +
    `<main id="main" tabindex="-1">${view.offline ? offlineBanner() : ""}${body}${downloadDock(screen)}</main>`;

  for (const element of app.querySelectorAll("[data-page]")) {
    element.addEventListener("click", () => dispatch("goTo", element.dataset.page));
  }
  for (const element of app.querySelectorAll("[data-game]")) {
    element.addEventListener("click", () => dispatch("openGame", element.dataset.game));
  }
  for (const element of app.querySelectorAll("[data-shelf]")) {
    element.addEventListener("click", () => dispatch("openGame", element.dataset.shelf));
  }
  bindActions(app, screen);

  const main = document.getElementById("main");
  if (scrollTop > 0 && main) main.scrollTop = scrollTop;
  placeToasts();
  const standIn = focusedSelector ? app.querySelector(focusedSelector) : null;
  if (standIn) {
    standIn.focus();
    if (padFocused) standIn.classList.add("pad-focus");
  }
  const search = document.getElementById("lib-search");
  if (searchHadFocus && search && selection && selection[0] !== null && selection[1] !== null) {
    search.setSelectionRange(selection[0], selection[1]);
  }
}

// Toasts stand above the dock, so that its buttons stay in reach.
export function placeToasts() {
  const dock = document.getElementById("dock");
  const lift = dock ? Math.ceil(dock.getBoundingClientRect().height) : 0;
  document.body.style.setProperty("--dock-height", `${lift}px`);
}

// How to find the element of the new content that stands for `element`, so
// that a redraw keeps the keyboard where the player left it.
function standInSelector(element) {
  if (element.id) return `#${CSS.escape(element.id)}`;
  for (const name of ["filter", "game", "shelf", "page", "boardMode", "slug", "qup", "qdown", "qdrop"]) {
    const value = element.dataset[name];
    const attribute = name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);
    if (value !== undefined) return `[data-${attribute}="${CSS.escape(value)}"]`;
  }
  return null;
}

function bindActions(root, screen) {
  onClick("retry", () => dispatch("refresh"));
  onClick("lu-now", () => runLauncherUpdate());
  onClick("selfupdate", () => checkLauncherUpdateNow());
  bindLibrary(root);
  if (screen.page === "game") bindGamePage(root, screen.entry);
  if (screen.page === "settings") bindSettings();
  bindDock(root);
  bindExternalLinks(root);
}

export function showStartFailure(message) {
  const app = appElement();
  app.className = "bare";
  app.innerHTML =
    `<main class="center"><div class="fail"><h1>The launcher couldn't start</h1>` +
    `<p class="err">${escapeHtml(message)}</p></div></main>`;
}
