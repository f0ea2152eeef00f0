// The page's entry: listeners, then the start-up sequence once.
import "./style.css";
import { branding, gamePageShownFor, screenOf, setView, state } from "./state.js";
import { padNavigator } from "./nav.js";
import { invokeCommand, listen } from "./bridge.js";
import { applyTheme, prepareMark } from "./theme.js";
import { confirmDialog, messageOf } from "./ui.js";
import { provide } from "./dispatch.js";
import { renderApp, showStartFailure } from "./render.js";
import { goToPage, handleDeepLink, loadGameData, openGamePage, refreshCycle, refreshLibrary, startUpAfterView, withTimeout } from "./cycle.js";
import { launcherUpdatePrompt, runLauncherUpdate, startPeriodicLauncherCheck } from "./signin.js";
import { listenToInstallEvents, requestInstall } from "./install.js";

let quitQuestionOpen = false;
let signOutRefreshing = false;

// One refresh for however many commands were refused at once.
async function refreshAfterSignOut() {
  if (signOutRefreshing) return;
  signOutRefreshing = true;
  try {
    await refreshCycle();
  } catch {
    // The page stays as it was; the next refresh tries again.
  } finally {
    signOutRefreshing = false;
  }
}

function listenToWindowEvents() {
  listen("deep-link", (link) => {
    if (!handleDeepLink(link)) return;
    renderApp();
    if (state.selectedGame !== null && gamePageShownFor(state.selectedGame)) {
      loadGameData(state.selectedGame).catch(() => {});
    }
  });
  listen("tray-pause", () => {
    state.paused = !state.paused;
    invokeCommand("pause_install", { paused: state.paused }).catch(() => {});
    renderApp();
  });
  listen("confirm-quit", async (payload) => {
    // The program asks again on every close request; one open question is
    // enough, and answering a stack of them would quit more than once.
    if (quitQuestionOpen) return;
    const busy = Boolean(payload && payload.busy);
    const running = Boolean(payload && payload.running);
    const title = busy ? "Quit while a download is running?" : "Quit while a game is running?";
    const text = [busy ? "The download stops. Press Install later to carry on." : "", running ? "A game is still open." : ""]
      .filter((part) => part)
      .join(" ");
    quitQuestionOpen = true;
    let yes;
    try {
      yes = await confirmDialog(title, text, "Quit", true);
    } finally {
      quitQuestionOpen = false;
    }
    if (yes) await invokeCommand("quit_app");
  });
}

function startNavigation() {
  padNavigator({
    pages: ["home", "settings"],
    current: () => screenOf().page,
    goto: (page) => goToPage(page),
    onPad(connected) {
      state.padConnected = connected;
      const hint = document.getElementById("pad-hint");
      if (hint) hint.classList.toggle("on", connected);
    },
    primary: () => document.getElementById("play") || document.getElementById("install"),
    onSearch() {
      if (screenOf().page !== "home") {
        state.currentPage = "home";
        renderApp();
      }
      const search = document.getElementById("lib-search");
      if (search) {
        search.focus();
        search.select();
      }
    },
  });
}

async function startUp() {
  const answer = await invokeCommand("get_product");
  state.productDef = answer.product;
  state.markSvg = prepareMark(answer.mark);
  applyTheme(branding(), undefined, state.requestedFonts);
  document.title = state.productDef.name;
  state.noteIndex = Math.floor(Math.random() * 20);
  startNavigation();

  setView(await invokeCommand("get_view"));

  state.launcherUpdate = await withTimeout(invokeCommand("check_launcher_update"), 6000).catch(() => null);
  const view = state.currentView;
  if (state.launcherUpdate && !view.running && !view.busy && !state.activeInstall) {
    if ((await launcherUpdatePrompt()) && (await runLauncherUpdate())) return;
  }

  // Before the refresh cycle, whose first-run questions wait for the player:
  // links, the tray and closing must work while they are open.
  listenToWindowEvents();
  await startUpAfterView(state.currentView.signedIn);
  startPeriodicLauncherCheck();
}

provide({
  redraw: renderApp,
  refresh: refreshCycle,
  signedOut: refreshAfterSignOut,
  refreshLibrary,
  goTo: goToPage,
  openGame: openGamePage,
  requestInstall,
});

try {
  listenToInstallEvents();
  startUp().catch((error) => showStartFailure(messageOf(error)));
} catch (error) {
  showStartFailure(messageOf(error));
}
