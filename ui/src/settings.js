// The settings page and the questions the refresh cycle asks once: where
// games and data go, and whether to remove the old launcher.
import { breakablePath, escapeHtml, formatBytes } from "./format.js";
import { setView, state, viewGames } from "./state.js";
import { invokeCommand, pickFolder as pickFolderFromShell } from "./bridge.js";
import { dispatch } from "./dispatch.js";
import { busyGuard, confirmDialog, onClick, showToast } from "./ui.js";

const product = () => state.productDef || {};
const disabledIf = (yes) => (yes ? " disabled" : "");

function row(label, content, note = "") {
  const noteHtml = note ? `<span class="note small muted">${note}</span>` : "";
  return `<div class="kv"><span class="label">${label}${noteHtml}</span><span class="value">${content}</span></div>`;
}

export const cacheTotal = (games) => games.reduce((sum, entry) => sum + (Number(entry.chunkCacheBytes) > 0 ? Number(entry.chunkCacheBytes) : 0), 0);

// The speed limit field's text as whole megabytes per second.
export function limitFromField(text) {
  const n = Math.floor(Number(text));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

function accountRow(view) {
  const status = state.accountStatus;
  const account = status && status.account;
  let name;
  if (account && account.displayName) name = `${account.displayName}${account.email ? ` · ${account.email}` : ""}`;
  else if (account && account.email) name = account.email;
  else name = view.offline ? "Offline" : "Signed in";
  let label = `<span class="acct" title="${escapeHtml(name)}">${breakablePath(name)}</span>`;
  if (status) {
    const confirmed = account && account.verified ? "Email confirmed" : "Email not confirmed yet";
    const line = status.grade ? `${confirmed} · ${status.grade}` : confirmed;
    label += `<span class="note small muted">${escapeHtml(line)}</span>`;
  }
  return row(
    label,
    `<button class="btn" id="account">Manage account</button><button class="btn" id="signout"${disabledIf(state.longActionRunning)}>Sign out</button>`,
  );
}

export function settingsPage() {
  const view = state.currentView;
  const desktopOwnFolders = view.mac || view.linux;
  const total = cacheTotal(viewGames());
  const installRuns = Boolean(state.activeInstall || view.busy);
  const limit = view.bandwidthLimit ? Math.round(view.bandwidthLimit / 1000000) : 0;
  let html = `<div class="content settings"><div class="page-head"><div><h1>Settings</h1><p class="muted">Downloads, folders, and your account.</p></div></div>`;

  html += `<div class="card"><h2>Downloads</h2>`;
  html += row(
    `<label for="limit">Download speed limit <span class="small muted">(MB/s, 0 = no limit)</span></label>`,
    `<input id="limit" type="number" min="0" step="1" inputmode="numeric" value="${limit}" aria-label="Download speed limit in megabytes per second, 0 for no limit">`,
  );
  html += `<div class="kv"><label class="check"><input type="checkbox" id="auto"${view.autoUpdate ? " checked" : ""}> Update installed games automatically when the launcher starts</label></div>`;
  html +=
    `<div class="kv stacked"><label class="check"><input type="checkbox" id="close-quits"${view.closeQuits ? " checked" : ""}> Close button quits, even during a download</label>` +
    `<p class="small muted">Otherwise the window hides to the tray while a download or a game is running, and the download keeps going.</p></div>`;
  html += row(
    "Leftover download cache",
    `${total > 0 ? escapeHtml(formatBytes(total)) : "Empty"} <button class="btn" id="clear-all-chunks"${disabledIf(!(total > 0) || installRuns || state.longActionRunning)}>Clear cache</button>`,
    "Temporary download pieces across all games.",
  );
  html += `</div>`;

  html += `<div class="card"><h2>Folders</h2>`;
  html += row(
    `Games library<span class="path">${breakablePath(view.libraryDir)}</span>`,
    `<button class="btn" id="open-library">Open</button>`,
    "New games install here. Each game's page can put it somewhere else.",
  );
  html += row(
    `Launcher data<span class="path">${breakablePath(view.dataDir)}</span>`,
    `<button class="btn" id="open-logs">Open log</button><button class="btn" id="open-data">Open</button>`,
    "Settings and the saved game list.",
  );
  html += desktopOwnFolders
    ? row("Move these later", `<button class="btn" id="pick-library">Change library</button><button class="btn" id="pick-data">Change data folder</button>`)
    : `<div class="kv"><p class="small muted">Windows chooses these in setup. Run setup again to move them.</p></div>`;
  html += `</div>`;

  html += `<div class="card"><h2>Account and help</h2>`;
  html += accountRow(view);
  html += row(
    "Help",
    `<button class="btn" id="help">Help centre</button><button class="btn" id="support">Contact support</button>`,
    "Guides, refunds, and talking to a person.",
  );
  html += row("Keys", "", "Search on the library (Ctrl+F or /). Escape goes back. A controller's menu button presses Play.");
  html += row(
    `<span>${escapeHtml(product().launcherName)} ${escapeHtml(view.version)}${view.environment === "staging" ? " · staging" : ""} · <button class="btn link" id="studio">${escapeHtml(product().studio)}</button></span>`,
    `<button class="btn" id="selfupdate">Check for launcher updates</button>`,
  );
  if (desktopOwnFolders) {
    html += row("Remove the launcher", `<button class="btn danger" id="remove-launcher">Remove</button>`, "Deletes this app. You choose whether games and saves stay.");
  }
  return html + `</div></div>`;
}

async function saveSettings(args) {
  setView(await invokeCommand("save_settings", args));
}

// Clears every game's leftover pieces, one game after another.
export async function clearAllChunks() {
  let freed = 0;
  for (const entry of viewGames().filter((candidate) => Number(candidate.chunkCacheBytes) > 0)) {
    freed += Number(await invokeCommand("clear_chunks", { game: entry.game.id })) || 0;
  }
  setView(await invokeCommand("get_view"));
  showToast(freed > 0 ? `Cleared ${formatBytes(freed)} of leftover download pieces.` : "No leftover pieces to clear.");
}

export async function pickFolder(which) {
  const view = state.currentView;
  const library = which === "library";
  const chosen = await pickFolderFromShell(library ? "Games library" : "Launcher data", library ? view.libraryDir : view.dataDir);
  if (!chosen) return;
  setView(await invokeCommand("choose_folders", { keep: false, [library ? "library" : "data"]: chosen }));
  showToast(library ? "New games install in that folder." : "Launcher data now lives in that folder.");
  dispatch("redraw");
}

async function signOut() {
  const yes = await confirmDialog("Sign out?", "Installed games keep playing offline on this computer.", "Sign out");
  if (!yes) return;
  setView(await invokeCommand("sign_out"));
  state.accountStatus = null;
}

export async function removeLauncherFlow() {
  if (!(await confirmDialog("Remove the Mirelo Launcher?", "The app is deleted after it closes.", "Continue", true))) return;
  const keepGames = await confirmDialog(
    "Keep your games?",
    "Keeping them leaves the game files and saves where they are.",
    "Keep games and saves",
    false,
    "Remove game files",
  );
  const deleteSaves = keepGames
    ? false
    : await confirmDialog("Delete saves too?", "This removes the save folders the catalogue lists.", "Delete saves", true, "Keep saves");
  await invokeCommand("remove_launcher", { keepGames, deleteSaves });
}

export function bindSettings() {
  const limit = document.getElementById("limit");
  if (limit) {
    limit.addEventListener("change", async () => {
      const n = limitFromField(limit.value);
      await saveSettings({ bandwidthLimit: n * 1000000 });
      // The field shows what was saved, not what was typed.
      limit.value = String(n);
      showToast(n === 0 ? "No download speed limit." : `Downloads limited to ${n} MB/s.`);
    });
  }
  for (const [id, key] of [["auto", "autoUpdate"], ["close-quits", "closeQuits"]]) {
    const box = document.getElementById(id);
    if (box) box.addEventListener("change", () => saveSettings({ [key]: box.checked }));
  }
  onClick("clear-all-chunks", () => busyGuard(clearAllChunks));
  onClick("open-library", () => invokeCommand("open_folder", { which: "library" }));
  onClick("open-logs", () => invokeCommand("open_folder", { which: "logs" }));
  onClick("open-data", () => invokeCommand("open_folder", { which: "data" }));
  onClick("pick-library", () => pickFolder("library"));
  onClick("pick-data", () => pickFolder("data"));
  for (const link of ["account", "help", "support", "studio"]) onClick(link, () => invokeCommand("open_site", { link }));
  onClick("signout", () => busyGuard(signOut));
  onClick("remove-launcher", () => removeLauncherFlow());
}

export async function askFolders() {
  const view = state.currentView;
  const keep = await confirmDialog(
    "Where should games go?",
    `Games install in ${view.libraryDir}. Launcher data stays in ${view.dataDir}.`,
    "Keep these",
    false,
    "Choose folders",
  );
  if (keep) {
    setView(await invokeCommand("choose_folders", { keep: true }));
    return;
  }
  const library = (await pickFolderFromShell("Games library", view.libraryDir)) || null;
  const data = (await pickFolderFromShell("Launcher data", view.dataDir)) || null;
  setView(await invokeCommand("choose_folders", { keep: false, library, data }));
  if (!library && !data) showToast("Using the default folders. You can change them anytime in Settings.");
  dispatch("redraw");
}

export async function askLegacy() {
  const legacy = product().legacy;
  const oldName = (legacy && legacy.credentialService) || "old launcher";
  const gameEntry = legacy ? viewGames().find((entry) => entry.game.id === legacy.game) : undefined;
  const gameName = gameEntry ? gameEntry.game.name : "your game";
  const remove = await confirmDialog(
    `Remove the ${oldName}?`,
    `The ${product().launcherName} now runs ${gameName}, with the same game files, saves and sign-in, so the ${oldName} isn’t needed any more. Removing it keeps the game and your saves.`,
    "Remove it",
    false,
    "Keep it for now",
  );
  try {
    setView(await invokeCommand("answer_legacy", { remove }));
    if (remove) showToast("The old launcher was removed. Your game and saves are where they were.");
  } catch (error) {
    showToast(error.message, true);
  }
  dispatch("redraw");
}
