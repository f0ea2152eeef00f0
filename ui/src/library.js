// The sidebar and the library page.
import { breakablePath, cssUrl, escapeHtml, isHexColour, notOnThisSystemText, pictureAddress } from "./format.js";
import { state } from "./state.js";
import { dispatch } from "./dispatch.js";
import { onClick } from "./ui.js";

function themeColour(gameRecord, key, fallback) {
  const colours = gameRecord && gameRecord.theme && gameRecord.theme.colors;
  const value = colours && typeof colours === "object" ? colours[key] : undefined;
  return isHexColour(value) ? value : fallback;
}

function art(gameRecord, key) {
  const pictures = gameRecord && gameRecord.art;
  return pictures && typeof pictures === "object" ? pictureAddress(pictures[key], state.productDef) : undefined;
}

// The one-line state of a game; `activeInstall` and `updateChecks` are the
// page's.
export function gameStateText(entry, view, activeInstall, updateChecks) {
  const id = entry.game.id;
  const you = entry.game.you || {};
  const check = updateChecks ? updateChecks[id] : null;
  if (activeInstall && activeInstall.game === id) return "Installing…";
  if (view.running === id) return "Playing";
  if (entry.game.state === "coming_soon" && !you.install) return "Coming soon";
  if (entry.game.state === "disabled") return entry.installed ? "Installed · no longer offered" : "No longer offered";
  if (!entry.onThisOs && !entry.installed) return notOnThisSystemText(view);
  if (entry.installed) return check && check.needed ? "Update ready" : "Installed";
  if (entry.game.state === "testers" || entry.game.state === "hidden") return you.tester ? "Testers only" : "Studio only";
  if (you.grade === "none") return "Not owned";
  return "Ready to install";
}

export function gameTile(gameRecord) {
  const picture = art(gameRecord, "logo") || art(gameRecord, "cover");
  if (picture) {
    return `<span class="tile" aria-hidden="true" style="${escapeHtml(`background-image: ${cssUrl(picture)}`)}"></span>`;
  }
  const initial = Array.from(String(gameRecord.name || ""))[0] || "";
  const colours = `background: ${themeColour(gameRecord, "panel", "#222")}; color: ${themeColour(gameRecord, "accent", "#ccc")}`;
  return `<span class="tile" aria-hidden="true" style="${colours}">${escapeHtml(initial)}</span>`;
}

export function shelfEntries(view, updateChecks) {
  return (view.games || []).map((entry) => {
    const check = updateChecks ? updateChecks[entry.game.id] : null;
    return {
      id: entry.game.id,
      name: entry.game.name,
      installed: entry.installed,
      pinned: entry.pinned,
      lastPlayedAt: entry.lastPlayedAt,
      updateNeeded: Boolean(check && check.needed),
    };
  });
}

const filters = {
  all: () => true,
  installed: (entry) => entry.installed,
  updates: (entry) => entry.updateNeeded,
  missing: (entry) => !entry.installed,
};

export function filterAndSort(entries, search, filter, sort) {
  const text = String(search || "").trim().toLowerCase();
  const keep = filters[filter] || filters.all;
  const shown = entries
    .map((entry, position) => ({ entry, position }))
    .filter(
      ({ entry }) =>
        (text === "" || String(entry.name).toLowerCase().includes(text) || String(entry.id).toLowerCase().includes(text)) &&
        keep(entry),
    );
  const collator = new Intl.Collator();
  const order = {
    name: (a, b) => collator.compare(String(a.entry.name), String(b.entry.name)),
    played: (a, b) => (b.entry.lastPlayedAt || 0) - (a.entry.lastPlayedAt || 0),
    catalogue: () => 0,
  };
  const bySort = order[sort] || order.catalogue;
  shown.sort((a, b) => (b.entry.pinned ? 1 : 0) - (a.entry.pinned ? 1 : 0) || bySort(a, b) || a.position - b.position);
  return shown.map(({ entry }) => entry);
}

const gearIcon =
  '<svg class="icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">' +
  '<circle cx="12" cy="12" r="3.2"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/></svg>';

const current = (yes) => (yes ? ' aria-current="page"' : "");

function accountBox(view) {
  const account = state.accountStatus && state.accountStatus.account;
  const name = (account && (account.displayName || account.email)) || (view.offline ? "Offline" : "");
  const email = account && account.email;
  const empty = !name && !email && !view.offline && view.environment !== "staging";
  let html = `<div class="who${empty ? " empty" : ""}">`;
  html += `<div class="who-name" title="${escapeHtml(name)}">${escapeHtml(name)}</div>`;
  if (email) html += `<div class="who-mail muted" title="${escapeHtml(email)}">${breakablePath(email)}</div>`;
  else if (view.offline) html += `<div class="who-mail muted" title="Playing offline">Playing offline</div>`;
  if (view.environment === "staging") html += `<span class="pill warn">Staging</span>`;
  return html + `</div>`;
}

function launcherUpdateBox() {
  if (!state.launcherUpdate) return "";
  return (
    `<div class="lu"><p class="small"><b>Launcher update ${escapeHtml(state.launcherUpdate.version)}</b><br>` +
    `<span class="muted">Ready to install. Takes a few seconds.</span></p>` +
    `<button class="btn primary" id="lu-now">Update and restart</button></div>`
  );
}

export function sidebar(screen) {
  const view = state.currentView;
  const product = state.productDef || {};
  const shownGame = screen.page === "game" ? screen.entry.game.id : null;
  let html = `<aside class="side" aria-label="${escapeHtml(product.launcherName)}">`;
  html += `<button class="brand" data-page="home"${current(screen.page === "home")}>${state.markSvg}<span>${escapeHtml(product.name)}</span></button>`;
  html += `<div class="side-label" id="lib-label">Library</div><nav class="side-games" aria-labelledby="lib-label">`;
  if (view.games.length === 0) {
    html += `<p class="small muted">${view.offline ? "Connect to the internet to see your games." : "No games yet."}</p>`;
  }
  for (const entry of view.games) {
    const id = entry.game.id;
    html +=
      `<button class="nav game" data-game="${escapeHtml(id)}"${current(shownGame === id)}>${gameTile(entry.game)}` +
      `<span class="gtext"><span class="gname">${escapeHtml(entry.game.name)}</span>` +
      `<span class="gstate">${escapeHtml(gameStateText(entry, view, state.activeInstall, state.updateChecks))}</span></span></button>`;
  }
  html += `</nav><div class="spacer"></div>`;
  html += `<nav class="side-pages" aria-label="Pages"><button class="nav" data-page="settings"${current(screen.page === "settings")}>${gearIcon}<span>Settings</span></button></nav>`;
  html += accountBox(view) + launcherUpdateBox();
  html += `<div id="pad-hint" class="pad-hint${state.padConnected ? " on" : ""}">Controller: D-pad to move, A to choose, B library, menu plays, LB/RB pages</div>`;
  return html + `</aside>`;
}

function shelfCard(entry, view, product) {
  const gameRecord = entry.game;
  const picture = art(gameRecord, "cover") || art(gameRecord, "hero") || art(gameRecord, "logo");
  const background = picture
    ? `background-image: linear-gradient(180deg, transparent 20%, rgba(8,6,12,.2) 42%, rgba(8,6,12,.92)), ${cssUrl(picture)}`
    : `background-image: linear-gradient(165deg, ${themeColour(gameRecord, "accent", "#c9a24a")}, #121315 72%)`;
  const studio = gameRecord.studio || product.studio || "";
  return (
    `<button class="shelf-card" data-shelf="${escapeHtml(gameRecord.id)}" style="${escapeHtml(background)}">` +
    `<span class="eyebrow"><span class="studio">${escapeHtml(studio)}</span>${entry.pinned ? `<span class="pin"> · Pinned</span>` : ""}</span>` +
    `<span class="h">${escapeHtml(gameRecord.name)}</span>` +
    `<span class="state">${escapeHtml(gameStateText(entry, view, state.activeInstall, state.updateChecks))}</span></button>`
  );
}

const filterButtons = [
  ["all", "All"],
  ["installed", "Installed"],
  ["updates", "Updates"],
  ["missing", "Not installed"],
];

const sortOptions = [
  ["catalogue", "Catalogue order"],
  ["name", "Name"],
  ["played", "Last played"],
];

export function libraryPage() {
  const view = state.currentView;
  const product = state.productDef || {};
  let html = `<div class="content shelf"><div class="page-head"><div><h1>Your games</h1>`;
  html += `<p class="muted">Pick a game to play, install, or update it.</p></div>`;
  if (!view.offline) {
    html += state.libraryRefreshing
      ? `<button class="btn" id="refresh-lib" disabled>Refreshing…</button>`
      : `<button class="btn" id="refresh-lib">Refresh</button>`;
  }
  html += `</div>`;
  if (view.games.length > 0) {
    html += `<div class="lib-tools"><input id="lib-search" type="search" placeholder="Search games" aria-label="Search games" value="${escapeHtml(state.librarySearch)}">`;
    html += `<div class="filters">`;
    for (const [filter, label] of filterButtons) {
      html += `<button class="btn pill-btn${state.libraryFilter === filter ? " primary" : ""}" data-filter="${filter}">${label}</button>`;
    }
    html += `</div><select id="lib-sort" aria-label="Sort games">`;
    for (const [sort, label] of sortOptions) {
      html += `<option value="${sort}"${state.librarySort === sort ? " selected" : ""}>${label}</option>`;
    }
    html += `</select></div>`;
  }
  const byId = new Map(view.games.map((entry) => [entry.game.id, entry]));
  const shown = filterAndSort(shelfEntries(view, state.updateChecks), state.librarySearch, state.libraryFilter, state.librarySort);
  if (shown.length > 0) {
    html += `<div class="shelf-grid">${shown.map((entry) => shelfCard(byId.get(entry.id), view, product)).join("")}</div>`;
  } else if (view.games.length > 0) {
    html += `<div class="card"><p class="muted">Nothing matches.</p></div>`;
  } else {
    const line = view.offline ? "Connect to the internet to load your games." : "Games you can play appear here.";
    html += `<div class="card"><h2>Your library is empty</h2><p class="muted">${line}</p></div>`;
  }
  return html + `</div>`;
}

let composingIn = null;

// Whether an input method is composing in the library's search box now.
export function searchComposing() {
  return Boolean(composingIn && composingIn.isConnected && document.activeElement === composingIn);
}

export function bindLibrary(root) {
  onClick("refresh-lib", () => dispatch("refreshLibrary"));
  const search = document.getElementById("lib-search");
  if (search) {
    // While an input method composes, the box keeps its own element: a
    // redraw would end the composition. The filter follows when it ends.
    search.addEventListener("compositionstart", () => {
      composingIn = search;
    });
    search.addEventListener("compositionend", () => {
      composingIn = null;
      state.librarySearch = search.value;
      dispatch("redraw");
    });
    search.addEventListener("input", (event) => {
      state.librarySearch = search.value;
      if (event.isComposing || composingIn === search) return;
      dispatch("redraw");
    });
  }
  for (const element of root.querySelectorAll("[data-filter]")) {
    element.addEventListener("click", () => {
      state.libraryFilter = element.dataset.filter;
      dispatch("redraw");
    });
  }
  const sort = document.getElementById("lib-sort");
  if (sort) {
    sort.addEventListener("change", () => {
      state.librarySort = sort.value;
      dispatch("redraw");
    });
  }
}
