// The game page: the hero with the play row, then the Arena, news, notes
// and "This install" cards.
import { breakablePath, buildLabel, cssUrl, escapeHtml, formatBytes, formatDate, formatLastPlayed, isHexColour, pictureAddress, thisComputerText } from "./format.js";
import { renderMarkdown } from "./markdown.js";
import {
  allowedChannels,
  blockReason,
  channelAbout,
  channelLabel,
  installingThis,
  playRow,
  statusPills,
} from "./gameview.js";
import { findGame, gamePageShownFor, leaderboardGames, setView, state } from "./state.js";
import { invokeCommand, pickFolder } from "./bridge.js";
import { dispatch } from "./dispatch.js";
import { busyGuard, confirmDialog, focusById, onClick, showToast } from "./ui.js";
import { checkUpdateFor, loadLeaderboard } from "./loads.js";
import { progressBlock } from "./dock.js";
import { stopDownload, togglePause } from "./controls.js";

export function pageContext(entry) {
  return {
    view: state.currentView,
    check: state.updateChecks[entry.game.id] || null,
    activeInstall: state.activeInstall,
    paused: state.paused,
    queue: state.installQueue,
    launcherName: (state.productDef || {}).launcherName,
  };
}

const member = (object, key) => (object && typeof object === "object" ? object[key] : undefined);
const text = (value) => (typeof value === "string" ? value : "");

function buttonHtml(button) {
  const classes = ["btn"];
  if (button.primary) classes.push("primary");
  if (button.big) classes.push("big");
  if (button.danger) classes.push("danger");
  if (button.link) classes.push("link");
  const id = button.id ? ` id="${button.id}"` : "";
  const title = button.title ? ` title="${escapeHtml(button.title)}"` : "";
  return `<button class="${classes.join(" ")}"${id}${title}${button.disabled ? " disabled" : ""}>${escapeHtml(button.label)}</button>`;
}

function hero(entry) {
  const gameRecord = entry.game;
  const context = pageContext(entry);
  const view = state.currentView;
  const you = gameRecord.you || {};
  const product = state.productDef;
  const picture = pictureAddress(member(gameRecord.art, "hero"), product) || pictureAddress(member(gameRecord.art, "cover"), product);
  const style = picture
    ? ` style="${escapeHtml(`background-image: linear-gradient(180deg, rgba(8,6,12,.35), rgba(8,6,12,.55) 45%, var(--bg)), ${cssUrl(picture)}`)}"`
    : "";
  let html = `<header class="game-hero${picture ? " has-art" : ""}" role="img" aria-label="${escapeHtml(gameRecord.name)}"${style}><div class="hero-inner">`;

  const studio = text(gameRecord.studio) || text((state.productDef || {}).studio);
  html += `<p class="eyebrow">${escapeHtml(studio)} · ${escapeHtml(channelLabel(entry, entry.channel))}`;
  if (entry.installedBuild) {
    html += ` <span class="build" title="${escapeHtml(entry.installedBuild)}">· ${escapeHtml(buildLabel(entry.installedBuild))}</span>`;
  }
  html += `</p><h1 id="hero-title">${escapeHtml(gameRecord.name)}</h1>`;
  if (text(gameRecord.tagline)) html += `<p class="tagline">${escapeHtml(gameRecord.tagline)}</p>`;

  const pills = statusPills(entry, view);
  if (pills.length > 0) html += `<div class="status-line">${pills.map((pill) => `<span class="pill">${escapeHtml(pill)}</span>`).join("")}</div>`;

  const gameText = gameRecord.text || {};
  let lede = "";
  if (gameRecord.state === "coming_soon" && !you.install) lede = text(gameText.comingSoon);
  else if (gameRecord.state === "disabled") lede = text(gameText.disabled);
  if (lede) html += `<p class="lede">${escapeHtml(lede)}</p>`;

  html += `<div class="play-row">${playRow(entry, context).map(buttonHtml).join("")}</div>`;
  const reason = blockReason(entry, context);
  if (reason) html += `<p class="small muted reason">${escapeHtml(reason)}</p>`;

  // The block's place is kept while nothing installs, so that starting an
  // install leaves Pause and Stop where Install was.
  html +=
    state.activeInstall && state.activeInstall.game === gameRecord.id
      ? progressBlock("hero-progress", "Install progress", state.activeInstall.progress, "hero-bar", "hero-line", " hero-progress")
      : `<div class="hero-progress" aria-hidden="true"></div>`;
  const error = state.updateErrors[gameRecord.id];
  if (error && !view.offline && you.install) html += `<p class="small err">${escapeHtml(error)}</p>`;

  const notes = Array.isArray(gameText.notes) ? gameText.notes.filter((note) => typeof note === "string") : [];
  if (notes.length > 0) {
    html += `<div class="notes-row"><p class="field-note">${escapeHtml(notes[state.noteIndex % notes.length])}</p>`;
    if (notes.length > 1) {
      html += `<button class="btn link" id="note-prev">Previous note</button><button class="btn link" id="note-next">Next note</button>`;
    }
    html += `</div>`;
  }
  return html + `</div></header>`;
}

const shapes = {
  shield: "M12 2 L20 5 V11 C20 16.5 16.6 20.4 12 22 C7.4 20.4 4 16.5 4 11 V5 Z",
  star: "M12 2 L14.9 8.6 L22 9.3 L16.6 14 L18.2 21 L12 17.3 L5.8 21 L7.4 14 L2 9.3 L9.1 8.6 Z",
  crown: "M3 8 L7.5 12 L12 5 L16.5 12 L21 8 L19 19 H5 Z",
};

export function badgeSvg(look) {
  const shape = Object.hasOwn(shapes, look.shape) ? shapes[look.shape] : shapes.shield;
  const fill = isHexColour(look.fill) ? look.fill : "#888888";
  const edge = isHexColour(look.edge) ? look.edge : "#ffffff";
  const name = escapeHtml(look.name);
  return (
    `<svg class="badge" width="18" height="18" viewBox="0 0 24 24" role="img" aria-label="${name}"><title>${name}</title>` +
    `<path d="${shape}" fill="${fill}" stroke="${edge}" stroke-width="1.5" stroke-linejoin="round"/></svg>`
  );
}

function arenaCard(entry) {
  const cached = state.leaderboards[entry.game.id];
  if (!leaderboardGames.includes(entry.game.id) || !cached) return "";
  const board = cached.board && typeof cached.board === "object" ? cached.board : {};
  const looks = board.looks && typeof board.looks === "object" ? board.looks : {};
  const lookOf = (id) => (typeof id === "string" && Object.hasOwn(looks, id) && looks[id] && typeof looks[id] === "object" ? looks[id] : null);
  const modeName = cached.mode === "open" ? "Open" : "Ranked";
  let html = `<div class="content feature"><div class="card arena"><div class="card-head"><h2>Arena</h2><div class="modes">`;
  for (const [mode, label] of [["ranked", "Ranked"], ["open", "Open"]]) {
    const on = cached.mode === mode;
    html += `<button class="btn pill-btn${on ? " primary" : ""}" data-board-mode="${mode}" aria-pressed="${on}">${label}</button>`;
  }
  html += `</div></div>`;
  const season = board.season && typeof board.season === "object" ? board.season : null;
  html += `<p class="small muted">${season ? `${escapeHtml(season.name)} · ends ${escapeHtml(formatDate(season.endsAt))}` : "Ranked and Open, from the live season."}</p>`;
  const entries = Array.isArray(board.entries) ? board.entries.filter((row) => row && typeof row === "object") : [];
  if (!season) return html + `<p class="muted">No Arena season is running right now.</p></div></div>`;
  if (entries.length === 0) return html + `<p class="muted">No ${modeName} games yet this season.</p></div></div>`;
  const record = (row) => `${escapeHtml(row.wins)}–${escapeHtml(row.losses)}–${escapeHtml(row.draws)}`;
  const badge = (row) => {
    const look = lookOf(row.badge);
    return look ? badgeSvg(look) : "";
  };
  const title = (row) => {
    const look = lookOf(row.title);
    return look && look.name ? `<span class="small muted ptitle">${escapeHtml(look.name)}</span>` : "";
  };
  html += `<div class="podium">`;
  for (const row of entries.slice(0, 3)) {
    html +=
      `<div class="place${Number(row.rank) === 1 ? " first" : ""}"><span class="rank">${escapeHtml(row.rank)}</span>${badge(row)}` +
      `<span class="pname">${escapeHtml(row.name)}</span>${title(row)}<b>${escapeHtml(row.rating)}</b>` +
      `<span class="small muted">${record(row)}</span></div>`;
  }
  html += `</div>`;
  const rest = entries.slice(3, 20);
  if (rest.length > 0) {
    html += `<ol class="standings">`;
    for (const row of rest) {
      html +=
        `<li><span class="rank">${escapeHtml(row.rank)}</span><span class="who-cell">${badge(row)}<span class="pname">${escapeHtml(row.name)}</span>${title(row)}</span>` +
        `<span class="score"><b>${escapeHtml(row.rating)}</b> <span class="small muted">${record(row)}</span></span></li>`;
    }
    html += `</ol>`;
  }
  return html + `</div></div>`;
}

const hasLink = (entry, name) => Boolean(member(entry.game.links, name));

function newsCard(entry) {
  const id = entry.game.id;
  const posts = Array.isArray(state.newsByGame[id]) ? state.newsByGame[id].filter((post) => post && typeof post === "object") : [];
  const failed = Boolean(state.newsFailed[id]);
  if (posts.length === 0 && !hasLink(entry, "patchNotes") && !failed) return "";
  const old = id === "ormsveld";
  let html = `<div class="card news"><h2>${old ? "News" : `From the ${escapeHtml(entry.game.name)} devlog`}</h2>`;
  if (failed && posts.length === 0) html += `<p class="muted">Couldn't load posts right now.</p>`;
  if (posts.length > 0) {
    html += `<ul class="stories">`;
    for (const post of posts.slice(0, 5)) {
      const summary = text(post.summary) ? ` · ${escapeHtml(post.summary)}` : "";
      html +=
        `<li><button class="btn link story" data-slug="${escapeHtml(post.slug)}">${escapeHtml(post.title)}</button>` +
        `<p class="small muted">${escapeHtml(formatDate(post.publish_at))}${summary}</p></li>`;
    }
    html += `</ul>`;
  }
  if (hasLink(entry, "patchNotes")) html += `<button class="btn link" id="patch-notes">${old ? "All patch notes" : "All devlog posts"}</button>`;
  return html + `</div>`;
}

function notesCards(entry) {
  const check = state.updateChecks[entry.game.id] || null;
  // An uninstalled game has no build of its own, whatever an older check said.
  const installed = entry.installed ? text(entry.installedNotes) || text(check && check.installed_notes) : "";
  const update = text(check && check.notes);
  if (update) {
    let html = `<div class="card notes"><h2>Notes for the update</h2><div class="md">${renderMarkdown(update)}</div>`;
    if (installed) html += `<details class="small muted"><summary>Notes for the installed build</summary><div class="md">${renderMarkdown(installed)}</div></details>`;
    return html + `</div>`;
  }
  if (installed) return `<div class="card notes"><h2>Notes for this build</h2><div class="md">${renderMarkdown(installed)}</div></div>`;
  return "";
}

function row(label, content, extra = "") {
  return `<div class="kv${extra}"><span class="label">${label}</span><span class="value">${content}</span></div>`;
}

const disabledIf = (yes) => (yes ? " disabled" : "");

function channelSelect(entry) {
  const view = state.currentView;
  const installing = installingThis(entry, pageContext(entry));
  let html = `<select id="channel" aria-label="Channel"${disabledIf(installing || view.offline)}>`;
  for (const id of allowedChannels(entry)) {
    html += `<option value="${escapeHtml(id)}"${id === entry.channel ? " selected" : ""}>${escapeHtml(channelLabel(entry, id))}</option>`;
  }
  html += `</select>`;
  const about = channelAbout(entry, entry.channel);
  html += about ? ` <span class="small muted" id="channel-about">${escapeHtml(about)}</span>` : `<span class="visually-hidden" id="channel-about"></span>`;
  return html;
}

function thisInstallCard(entry) {
  const view = state.currentView;
  const you = entry.game.you || {};
  const installing = installingThis(entry, pageContext(entry));
  const guarded = installing || state.longActionRunning;
  let html = `<div class="card install"><h2>This install</h2>`;
  html += row("Channel", channelSelect(entry));
  html += row(
    "Folder",
    `${entry.customFolder ? `<span class="pill">Custom folder</span> ` : ""}<span class="path" title="${escapeHtml(entry.installDir)}">${breakablePath(entry.installDir)}</span>` +
      `<button class="btn" id="folder"${disabledIf(guarded)}>${entry.installed ? "Move…" : "Change…"}</button>`,
  );
  if (entry.installed && entry.installedBytes > 0) html += row("Installed size", escapeHtml(formatBytes(entry.installedBytes)));
  html += row("Free space", typeof entry.freeBytes === "number" ? escapeHtml(formatBytes(entry.freeBytes)) : "—");
  if (entry.chunkCacheBytes > 0) {
    html += row(
      `Download cache<span class="note small muted">Leftover pieces kept to resume an interrupted download.</span>`,
      `${escapeHtml(formatBytes(entry.chunkCacheBytes))} <button class="btn" id="clear-chunks"${disabledIf(guarded)}>Clear cache</button>`,
    );
  }
  if (typeof entry.lastPlayedAt === "number") html += row("Playtime", `Last played ${escapeHtml(formatLastPlayed(entry.lastPlayedAt))}`);
  if (entry.installed) {
    html += row(
      "Game files",
      `<button class="btn" id="verify"${disabledIf(installing || view.offline || !you.install)}>Check files</button>` +
        `<button class="btn" id="rollback"${entry.canRollBack ? "" : ' title="No earlier build is kept"'}${disabledIf(installing || !entry.canRollBack || state.longActionRunning)}>Roll back</button>` +
        `<button class="btn danger" id="uninstall"${disabledIf(guarded)}>Uninstall</button>`,
    );
    html += row(
      "On this computer",
      `<button class="btn" id="open-install">Open folder</button><button class="btn" id="open-saves">Open saves</button>` +
        `<button class="btn" id="shortcut">Add a shortcut</button><button class="btn" id="pin">${entry.pinned ? "Unpin" : "Pin"}</button>`,
    );
    html +=
      `<div class="kv"><label class="check"><input type="checkbox" id="game-auto"${entry.autoUpdate === false ? "" : " checked"}${disabledIf(!view.autoUpdate)}>` +
      ` Update this game when the launcher starts</label></div>`;
  }
  html += row(
    "Links",
    `<button class="btn link" id="site">Website</button>${hasLink(entry, "support") ? `<button class="btn link" id="game-support">Support</button>` : ""}`,
  );
  return html + `</div>`;
}

export function gamePage(entry) {
  return (
    `<div class="game-page">${hero(entry)}${arenaCard(entry)}` +
    `<div class="content game-cards">${newsCard(entry)}${notesCards(entry)}${thisInstallCard(entry)}</div></div>`
  );
}

async function launchGame(id) {
  await invokeCommand("launch", { game: id });
  setView(await invokeCommand("get_view"));
  dispatch("redraw");
}

async function rereadView() {
  setView(await invokeCommand("get_view"));
}

const clearedToast = (bytes) =>
  bytes > 0 ? `Cleared ${formatBytes(bytes)} of leftover download pieces.` : "No leftover pieces to clear.";

async function chooseFolder(entry) {
  const id = entry.game.id;
  const name = entry.game.name;
  const title = entry.installed ? `Move ${name} into this folder` : `Choose where to install ${name}`;
  const parent = await pickFolder(title, state.currentView.libraryDir);
  if (!parent) return;
  if (!entry.installed) {
    setView(await invokeCommand("save_game_settings", { game: id, installParent: parent }));
    dispatch("redraw");
    return;
  }
  await busyGuard(async () => {
    showToast(`Moving ${name}…`);
    const answer = await invokeCommand("move_game", { game: id, parent });
    await rereadView();
    showToast(answer && answer.leftover ? `${name} is in the new folder. The old folder is still there; you can delete it.` : `${name} moved.`);
  });
}

export function bindGamePage(root, entry) {
  const id = entry.game.id;
  onClick("install", () => dispatch("requestInstall", id, false));
  onClick("cancel", () => stopDownload());
  onClick("pause", () => togglePause("pause"));
  onClick("unqueue", () => {
    state.installQueue = state.installQueue.filter((queued) => queued !== id);
    dispatch("redraw");
  });
  onClick("play", () => launchGame(id));
  onClick("play-anyway", () => launchGame(id));
  onClick("store", () => invokeCommand("open_site", { game: id, link: "store" }));
  onClick("supporter", () => invokeCommand("open_site", { game: id, link: "supporter" }));
  const notes = Array.isArray(member(entry.game.text, "notes")) ? entry.game.text.notes.length : 0;
  onClick("note-prev", () => {
    state.noteIndex += notes - 1;
    dispatch("redraw");
  });
  onClick("note-next", () => {
    state.noteIndex += 1;
    dispatch("redraw");
  });

  for (const button of root.querySelectorAll("[data-board-mode]")) {
    button.addEventListener("click", async () => {
      const mode = button.dataset.boardMode;
      await loadLeaderboard(id, mode);
      if (!gamePageShownFor(id)) return;
      dispatch("redraw");
      const again = document.querySelector(`[data-board-mode="${mode}"]`);
      if (again) again.focus();
    });
  }
  for (const button of root.querySelectorAll("[data-slug]")) {
    button.addEventListener("click", () => invokeCommand("open_site", { game: id, link: "news", slug: button.dataset.slug }).catch(() => {}));
  }
  onClick("patch-notes", () => invokeCommand("open_site", { game: id, link: "patchNotes" }));

  const channel = document.getElementById("channel");
  if (channel) {
    channel.addEventListener("change", async () => {
      const chosen = channel.value;
      setView(await invokeCommand("save_game_settings", { game: id, channel: chosen }));
      await checkUpdateFor(id);
      dispatch("redraw");
      focusById("channel");
      const now = findGame(id);
      const check = state.updateChecks[id];
      if (now && now.installed && check && check.needed) {
        showToast(`${channelLabel(now, chosen)} has the ${buildLabel(check.build)}. Press Update to switch.`);
      }
    });
  }
  onClick("folder", () => chooseFolder(entry));
  onClick("clear-chunks", () =>
    busyGuard(async () => {
      const freed = await invokeCommand("clear_chunks", { game: id });
      await rereadView();
      showToast(clearedToast(Number(freed) || 0));
    }),
  );
  onClick("verify", async () => {
    const yes = await confirmDialog("Check files?", "Every file is checked. Anything that does not match is downloaded again.", "Check files");
    if (yes) await dispatch("requestInstall", id, true);
  });
  onClick("rollback", () =>
    busyGuard(async () => {
      const yes = await confirmDialog(
        "Go back a build?",
        "This puts back the files from before the last update. Automatic updates stay off for this game until you press Update.",
        "Roll back",
      );
      if (!yes) return;
      setView(await invokeCommand("rollback", { game: id }));
      showToast("Rolled back. Automatic updates stay off for this game until you press Update.");
      await checkUpdateFor(id);
    }),
  );
  onClick("uninstall", () =>
    busyGuard(async () => {
      const name = entry.game.name;
      const yes = await confirmDialog(
        `Uninstall ${name}?`,
        `The game files are removed. Your saves and settings stay on ${thisComputerText(state.currentView)}.`,
        "Uninstall",
        true,
      );
      if (!yes) return;
      setView(await invokeCommand("uninstall", { game: id }));
      showToast(`${name} was uninstalled.`);
      await checkUpdateFor(id);
    }),
  );
  onClick("open-install", () => invokeCommand("open_folder", { which: "install", game: id }));
  onClick("open-saves", () => invokeCommand("open_folder", { which: "saves", game: id }));
  onClick("shortcut", async () => {
    const where = await invokeCommand("make_shortcut", { game: id });
    showToast(`Shortcut added: ${where}`);
  });
  onClick("pin", async () => {
    setView(await invokeCommand("save_game_settings", { game: id, pinned: !entry.pinned }));
    dispatch("redraw");
  });
  const auto = document.getElementById("game-auto");
  if (auto) {
    auto.addEventListener("change", async () => {
      const args = auto.checked ? { game: id, followAutoUpdate: true } : { game: id, autoUpdate: false };
      setView(await invokeCommand("save_game_settings", args));
    });
  }
  onClick("site", () => invokeCommand("open_site", { game: id, link: "site" }));
  onClick("game-support", () => invokeCommand("open_site", { game: id, link: "support" }));
}
