// The full-screen screens: sign-in, the launcher update offer and the
// updating screen, and the rest of the launcher's own update flow.
import { escapeHtml, formatBytes } from "./format.js";
import { renderMarkdown } from "./markdown.js";
import { applyTheme } from "./theme.js";
import { branding, setView, state, viewGames } from "./state.js";
import { invokeCommand, listen } from "./bridge.js";
import { appElement, bindExternalLinks, confirmDialog, focusById, messageOf, onClick, showToast } from "./ui.js";
import { dispatch } from "./dispatch.js";

export function updateNote(view) {
  if (view && view.mac) return "The launcher replaces itself and opens again.";
  if (view && view.linux) {
    return view.appImage
      ? "The launcher replaces the AppImage and opens again."
      : "Start the AppImage itself to update. An extracted copy can’t replace itself.";
  }
  return "The launcher closes for a few seconds and opens again.";
}

function brandingText(key) {
  const value = branding() && typeof branding() === "object" ? branding()[key] : undefined;
  return typeof value === "string" ? value : "";
}

// Draws one full-screen screen around `content`.
function bareScreen(content) {
  applyTheme(branding(), undefined, state.requestedFonts);
  const app = appElement();
  app.className = "bare";
  app.innerHTML =
    `<main class="center"><div class="hero studio" aria-hidden="true"><div class="watermark">${state.markSvg}</div></div>` +
    `<div class="signin"><div class="brandline">${state.markSvg}<span>${escapeHtml((state.productDef || {}).name)}</span></div>` +
    content +
    `</div></main>`;
  return app;
}

const anyInstalled = () => viewGames().some((entry) => entry.installed);

export function signInScreen() {
  const installed = anyInstalled();
  const welcome = installed ? brandingText("welcome") : brandingText("welcomeNew") || brandingText("welcome");
  const lead = state.signInPending
    ? "Your browser opened. Approve the launcher there, then come back here."
    : `${brandingText("tagline")} Sign in once with your account; your browser opens to sign in.`;
  const buttons = state.signInPending
    ? `<button class="btn" id="cancel-signin">Cancel</button><button class="btn link" id="signin-again">Open the browser again</button>`
    : `<button class="btn primary big" id="signin">Sign in</button>`;
  let content = `<h1>${escapeHtml(welcome)}</h1><p class="muted lead">${escapeHtml(lead.trim())}</p>`;
  content += `<div class="row middle">${buttons}</div>`;
  content += `<p class="small muted">New here? <button class="btn link" id="signup">Make a free account</button></p>`;
  if (installed) content += `<p class="small"><button class="btn link" id="offline">Play offline</button></p>`;
  content += `<p class="small err" id="signin-msg" role="alert"></p>`;
  bareScreen(content);

  onClick("signin", firstClickOnly(() => startSignIn()));
  onClick("cancel-signin", firstClickOnly(() => invokeCommand("cancel_sign_in")));
  onClick("signin-again", firstClickOnly(async () => {
    // A second press during the pause would start a second sign-in beside
    // the new one.
    if (restartingSignIn) return;
    restartingSignIn = true;
    let attempt;
    try {
      await invokeCommand("cancel_sign_in");
      await new Promise((resolve) => setTimeout(resolve, 150));
      attempt = startSignIn();
    } finally {
      restartingSignIn = false;
    }
    await attempt;
  }));
  onClick("signup", () => invokeCommand("open_site", { link: "signup" }));
  onClick("offline", () => {
    state.currentView.offline = true;
    // The library of installed games, whichever page was left behind.
    state.currentPage = "home";
    dispatch("redraw");
  });
  if (!state.signInPending) focusById("signin");
}

let restartingSignIn = false;

// These buttons redraw the screen with the other state's buttons, so the
// second click of a double click lands on a new button and would undo the
// first. A key press has a detail of 0.
function firstClickOnly(action) {
  return (event) => (event.detail > 1 ? undefined : action());
}

// Each attempt has a number, so an attempt that a newer one replaced ends
// without touching the screen.
let signInAttempt = 0;

async function startSignIn() {
  const attempt = ++signInAttempt;
  state.signInPending = true;
  signInScreen();
  focusById("cancel-signin");
  try {
    setView(await invokeCommand("sign_in"));
  } catch (error) {
    if (attempt !== signInAttempt) return;
    state.signInPending = false;
    // A full redraw: a player who chose Play offline meanwhile keeps the
    // library rather than being sent back to this screen.
    dispatch("redraw");
    const text = messageOf(error);
    if (!/cancelled/i.test(text)) {
      const line = document.getElementById("signin-msg");
      if (line) line.textContent = text;
    }
    focusById("signin");
    return;
  }
  if (attempt !== signInAttempt) return;
  state.signInPending = false;
  await dispatch("refresh");
}

// Shows the offer at start; answers whether the player chose Update now.
export function launcherUpdatePrompt() {
  const offer = state.launcherUpdate;
  const view = state.currentView;
  if (!offer) return Promise.resolve(false);
  if (view.linux && !view.appImage) {
    showToast(updateNote(view), true);
    return Promise.resolve(false);
  }
  let content = `<h1>${escapeHtml(offer.version)} is ready</h1><p class="muted lead">${escapeHtml(updateNote(view))}</p>`;
  if (offer.notes) content += `<div class="notes md">${renderMarkdown(offer.notes)}</div>`;
  content += `<div class="row middle"><button class="btn primary" id="lu-go">Update now</button><button class="btn" id="lu-later">Not now</button></div>`;
  const app = bareScreen(content);
  bindExternalLinks(app);
  return new Promise((resolve) => {
    document.getElementById("lu-go").addEventListener("click", () => resolve(true));
    document.getElementById("lu-later").addEventListener("click", () => resolve(false));
    focusById("lu-later");
  });
}

export function launcherUpdatePercent(doneBytes, totalBytes) {
  if (!totalBytes) return 0;
  return Math.min(100, (doneBytes / totalBytes) * 100);
}

let launcherUpdating = false;

// While the update runs its screen stays: a redraw would bring back the
// sidebar's button, and a second press downloads the update again.
export function launcherUpdateRunning() {
  return launcherUpdating;
}

// Shows the updating screen and runs the update; answers false on failure.
export async function runLauncherUpdate() {
  const offer = state.launcherUpdate;
  const view = state.currentView;
  if (!offer || launcherUpdating) return false;
  launcherUpdating = true;
  const product = state.productDef || {};
  const line = `${product.launcherName} ${view.version} → ${offer.version}. ${updateNote(view)}`;
  bareScreen(
    `<h1>Updating the launcher</h1><p class="muted lead">${escapeHtml(line)}</p>` +
      `<div class="progress-block" id="lu-progress" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0" aria-label="Launcher update">` +
      `<div class="bar"><span id="lu-bar" style="width: 0%"></span></div>` +
      `<div class="progress-line"><span id="lu-phase">Downloading</span><span id="lu-size"></span></div></div>`,
  );
  const unlisten = listen("launcher-update-progress", (payload) => {
    const done = Number(payload && payload.doneBytes) || 0;
    const total = Number(payload && payload.totalBytes) || 0;
    const percent = launcherUpdatePercent(done, total);
    const bar = document.getElementById("lu-bar");
    const block = document.getElementById("lu-progress");
    const size = document.getElementById("lu-size");
    const phase = document.getElementById("lu-phase");
    if (bar) bar.style.width = `${percent.toFixed(1)}%`;
    if (block) block.setAttribute("aria-valuenow", percent.toFixed(0));
    if (size) size.textContent = total ? `${formatBytes(done)} of ${formatBytes(total)}` : formatBytes(done);
    if (phase && total && done >= total) phase.textContent = "Checking the signature and installing";
  });
  try {
    await invokeCommand("install_launcher_update");
    return true;
  } catch (error) {
    launcherUpdating = false;
    if (typeof unlisten === "function") unlisten();
    showToast(messageOf(error), true);
    if (state.currentView.signedIn) await dispatch("refresh");
    else dispatch("redraw");
    return false;
  }
}

// The check buttons: "Update the launcher" and "Check for launcher updates".
export async function checkLauncherUpdateNow() {
  const product = state.productDef || {};
  const offer = await invokeCommand("check_launcher_update");
  if (!offer) {
    showToast(`${product.launcherName} ${state.currentView.version} is the latest version.`);
    return;
  }
  state.launcherUpdate = offer;
  dispatch("redraw");
  const yes = await confirmDialog(`${product.launcherName} ${offer.version} is ready`, updateNote(state.currentView), "Update and restart");
  if (yes) await runLauncherUpdate();
}

export const launcherCheckInterval = 21600000;

async function periodicLauncherCheck() {
  let offer = null;
  try {
    offer = await invokeCommand("check_launcher_update");
  } catch {
    offer = null;
  }
  if (!offer || (state.launcherUpdate && state.launcherUpdate.version === offer.version)) return;
  state.launcherUpdate = offer;
  if (!state.activeInstall) dispatch("redraw");
  const view = state.currentView;
  const name = (state.productDef || {}).launcherName;
  if (view.running || view.busy || state.activeInstall) {
    const text = `${name} ${offer.version} is ready. It waits until the download or the game finishes.`;
    showToast(text);
    invokeCommand("notify_user", { title: name, body: text }).catch(() => {});
  } else {
    showToast(`${name} ${offer.version} is ready. Update from the sidebar when you like.`);
  }
}

export function startPeriodicLauncherCheck() {
  setInterval(() => {
    periodicLauncherCheck().catch(() => {});
  }, launcherCheckInterval);
}
