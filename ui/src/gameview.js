// What a game page offers right now, decided from the game's view entry,
// its update check and the page's install slots. Pure: the caller passes
// everything in `context` = {view, check, activeInstall, paused, queue,
// launcherName}.
import { formatBytes, notOnThisSystemText } from "./format.js";

const you = (entry) => entry.game.you || {};
const links = (entry) => (entry.game.links && typeof entry.game.links === "object" ? entry.game.links : {});
const hasLink = (entry, name) => Object.hasOwn(links(entry), name) && Boolean(links(entry)[name]);

export function installingThis(entry, context) {
  const id = entry.game.id;
  return Boolean((context.activeInstall && context.activeInstall.game === id) || context.view.busy === id);
}

function anotherInstallRuns(entry, context) {
  const id = entry.game.id;
  return Boolean((context.view.busy && context.view.busy !== id) || (context.activeInstall && context.activeInstall.game !== id));
}

export function supporterButton(entry) {
  if (!hasLink(entry, "supporter")) return [];
  return [{ id: "supporter", label: "Every game: Mirelo Supporter", title: "Every Mirelo game while you support the studio" }];
}

const big = (button) => ({ big: true, primary: true, ...button });

// The buttons of the play row, each {id, label, big, primary, danger,
// disabled, title}; a button without an id does nothing.
export function playRow(entry, context) {
  const { view, check, paused } = context;
  const id = entry.game.id;
  const queue = context.queue || [];
  const mayInstall = Boolean(you(entry).install);
  if (installingThis(entry, context)) {
    return [
      { id: "pause", label: paused ? "Resume" : "Pause" },
      { id: "cancel", label: "Stop", danger: true },
    ];
  }
  if (view.running === id) return [big({ id: "play", label: "Playing…", disabled: true })];
  const place = queue.indexOf(id);
  if (place >= 0) {
    const row = entry.installed && !view.running ? [big({ id: "play", label: "Play" })] : [];
    return [...row, { id: "unqueue", label: `Queued (#${place + 1}) · Remove` }];
  }
  if (check && check.launcher_too_old) return [big({ id: "selfupdate", label: "Update the launcher" })];
  if (entry.game.state === "coming_soon" && !mayInstall) {
    return [big({ label: "Coming soon", disabled: true }), ...(hasLink(entry, "store") ? [{ id: "store", label: "Find out more" }] : [])];
  }
  if (!entry.installed) {
    if (!entry.onThisOs) return [big({ label: notOnThisSystemText(view), disabled: true })];
    if (!mayInstall) return [big({ label: entry.game.state === "disabled" ? "No longer offered" : "Not available", disabled: true })];
    if (you(entry).grade === "none") {
      const get = hasLink(entry, "store")
        ? big({ id: "store", label: `Get ${entry.game.name}` })
        : big({ label: "Not on this account", disabled: true });
      return [get, ...supporterButton(entry)];
    }
    const size = check ? check.download_bytes || check.total_bytes : 0;
    return [big({ id: "install", label: size ? `Install · ${formatBytes(size)}` : "Install", disabled: Boolean(view.offline) })];
  }
  if (check && check.needed && !view.offline && mayInstall) {
    const label = check.download_bytes ? `Update · ${formatBytes(check.download_bytes)}` : "Update";
    return [big({ id: "install", label, title: check.build || undefined }), { id: "play-anyway", label: "Play this build" }];
  }
  return [big({ id: "play", label: "Play", disabled: Boolean(view.running) })];
}

// The one line under the row that says why something cannot be done.
export function blockReason(entry, context) {
  const { view, check } = context;
  const id = entry.game.id;
  const mayInstall = Boolean(you(entry).install);
  if (!entry.onThisOs && !entry.installed) return `${notOnThisSystemText(view)}.`;
  if (check && check.launcher_too_old) {
    return `This build needs ${context.launcherName} ${check.min_launcher || "a newer version"} or newer.`;
  }
  if (view.offline && !entry.installed) return "You're offline. Connect to install or update.";
  if (anotherInstallRuns(entry, context)) {
    return (context.queue || []).includes(id)
      ? "Waiting for the download ahead of it."
      : "Another download is running. This one will wait its turn.";
  }
  if (view.running && view.running !== id) return "Another game is running. Close it first.";
  if (check && check.needed && typeof entry.freeBytes === "number" && entry.freeBytes < check.space_needed) {
    return `This needs about ${formatBytes(check.space_needed)} free. This disk has ${formatBytes(entry.freeBytes)}.`;
  }
  if (!mayInstall && entry.game.state === "disabled") return "This game is no longer offered.";
  if (!mayInstall && you(entry).grade === "none") return "Not on this account.";
  return undefined;
}

export function statusPills(entry, view) {
  const pills = [];
  if (entry.game.state === "testers") pills.push("Testers only");
  if (entry.game.state === "hidden") pills.push("Hidden · studio only");
  if (view.offline) pills.push("Offline");
  return pills;
}

function channels(entry) {
  return Array.isArray(entry.game.channels) ? entry.game.channels.filter((channel) => channel && typeof channel.id === "string") : [];
}

export function channelLabel(entry, channelId) {
  const channel = channels(entry).find((candidate) => candidate.id === channelId);
  return channel && channel.label ? channel.label : channelId;
}

export function channelAbout(entry, channelId) {
  const channel = channels(entry).find((candidate) => candidate.id === channelId);
  return channel && typeof channel.about === "string" ? channel.about : "";
}

// The channel ids the selector offers, in catalogue order: those the
// account may use, and the one the game is on now.
export function allowedChannels(entry) {
  const list = channels(entry);
  const own = Array.isArray(you(entry).channels) ? you(entry).channels : [];
  const usable = own.length > 0 ? own : [list.length > 0 ? list[0].id : "release"];
  return list.map((channel) => channel.id).filter((id) => usable.includes(id) || id === entry.channel);
}

// Done over total bytes in percent, 0 without a total, at most 100.
export function progressPercent(progress) {
  const total = Number(progress && progress.total_bytes) || 0;
  if (!total) return 0;
  return Math.min(100, Math.max(0, ((Number(progress.done_bytes) || 0) / total) * 100));
}

// Whether a cached leaderboard still serves a request for `mode` at `now`.
export function leaderboardFresh(cached, mode, now, maxAge) {
  return Boolean(cached && !cached.failed && cached.mode === mode && now - cached.at < maxAge);
}
