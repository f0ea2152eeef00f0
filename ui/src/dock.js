// The download dock at the foot of the main area: the running install with
// its controls, and the queue behind it.
import { escapeHtml, progressText } from "./format.js";
import { progressPercent } from "./gameview.js";
import { moveInQueue } from "./queue.js";
import { findGame, state } from "./state.js";
import { dispatch } from "./dispatch.js";
import { onClick } from "./ui.js";
import { stopDownload, togglePause } from "./controls.js";

const nameOf = (id, fallback) => {
  const entry = id ? findGame(id) : undefined;
  return entry ? entry.game.name : fallback;
};

export function progressBlock(id, label, progress, barId, lineId, extraClass = "") {
  const percent = progressPercent(progress);
  return (
    `<div class="progress-block${extraClass}" id="${id}" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${percent.toFixed(0)}" aria-label="${label}">` +
    `<div class="bar"><span id="${barId}" style="width: ${percent.toFixed(1)}%"></span></div>` +
    (lineId ? `<div class="progress-line"><span id="${lineId}">${escapeHtml(progressText(progress, state.paused))}</span></div>` : "") +
    `</div>`
  );
}

export function downloadDock(screen) {
  const active = state.activeInstall;
  const installing = active ? active.game : state.currentView.busy || null;
  const queue = state.installQueue;
  if (!installing && queue.length === 0) return "";
  const ownPage = screen.page === "game" && installing === screen.entry.game.id;
  if (ownPage && queue.length === 0) return "";
  const progress = active ? active.progress : null;
  let html = `<div class="dock" id="dock"><div class="dock-row"><div class="dock-text">`;
  html += `<b>${escapeHtml(nameOf(installing, "A game"))}</b>`;
  html += `<span class="small muted" id="dock-line">${escapeHtml(progress ? progressText(progress, state.paused) : "Waiting")}</span></div>`;
  html += progress ? progressBlock("dock-progress", "Download progress", progress, "dock-bar", null, " dock-bar") : `<div></div>`;
  html += `<div class="dock-buttons">`;
  if (active) {
    html +=
      `<button class="btn" id="dock-open">Open</button>` +
      `<button class="btn" id="dock-pause">${state.paused ? "Resume" : "Pause"}</button>` +
      `<button class="btn danger" id="dock-stop">Stop</button>`;
  }
  html += `</div></div>`;
  if (queue.length > 0) {
    html += `<ol class="dock-queue" aria-label="Queued downloads">`;
    queue.forEach((id, place) => {
      const q = escapeHtml(id);
      html +=
        `<li><span class="qname">${escapeHtml(nameOf(id, id))}</span>` +
        `<button class="btn" data-qup="${q}"${place === 0 ? " disabled" : ""}>Up</button>` +
        `<button class="btn" data-qdown="${q}"${place === queue.length - 1 ? " disabled" : ""}>Down</button>` +
        `<button class="btn" data-qdrop="${q}">Remove</button></li>`;
    });
    html += `</ol>`;
  }
  return html + `</div>`;
}

export function bindDock(root) {
  onClick("dock-open", () => state.activeInstall && dispatch("openGame", state.activeInstall.game));
  onClick("dock-pause", () => togglePause("dock-pause"));
  onClick("dock-stop", () => stopDownload());
  const bindQueue = (attribute, change) => {
    for (const button of root.querySelectorAll(`[data-${attribute}]`)) {
      button.addEventListener("click", () => {
        state.installQueue = change(state.installQueue, button.getAttribute(`data-${attribute}`));
        dispatch("redraw");
      });
    }
  };
  bindQueue("qup", (queue, id) => moveInQueue(queue, id, -1));
  bindQueue("qdown", (queue, id) => moveInQueue(queue, id, +1));
  bindQueue("qdrop", (queue, id) => queue.filter((queued) => queued !== id));
}
