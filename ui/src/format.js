// Pure functions that turn numbers, dates, build ids and progress records
// into the texts the player reads.

const escapes = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(value) {
  if (value === null || value === undefined) return "";
  return String(value).replace(/[&<>"']/g, (c) => escapes[c]);
}

// Long folder paths may wrap after a separator and before the e-mail's "@".
export function breakablePath(path) {
  return escapeHtml(path)
    .replace(/[/\\]/g, "$&<wbr>")
    .replace("@", "<wbr>@");
}

export function httpsOnly(value) {
  return typeof value === "string" && value.startsWith("https://") ? value : undefined;
}

// A game's picture as the page may show it: https, and for the local
// studio's product, whose policy allows them, plain http from this computer.
export function pictureAddress(value, product) {
  if (httpsOnly(value)) return value;
  const isLocalStudio = Boolean(product && product.localStudio === true);
  return isLocalStudio && typeof value === "string" && /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\//.test(value) ? value : undefined;
}

// A CSS url() for a style attribute. Quotes, brackets, backslashes and
// white space are percent-encoded so that an address can never close the
// url() or the declaration; the caller still HTML-escapes the attribute.
export function cssUrl(address) {
  const safe = String(address).replace(
    /["'()\\\s<>]/g,
    (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"),
  );
  return `url("${safe}")`;
}

const hexColour = /^#[0-9a-fA-F]{6}$/;

export function isHexColour(value) {
  return typeof value === "string" && hexColour.test(value);
}

export function formatBytes(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1e9) return `${(n / 1e9).toFixed(2)} GB`;
  if (n >= 1e6) return `${(n / 1e6).toFixed(0)} MB`;
  return `${Math.max(1, Math.round(n / 1000))} KB`;
}

const shortDate = { year: "numeric", month: "short", day: "numeric" };

export function formatDate(milliseconds) {
  return new Date(milliseconds).toLocaleDateString(undefined, shortDate);
}

export function formatLastPlayed(seconds, nowMilliseconds = Date.now()) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds)) return "";
  const age = Math.max(0, Math.floor(nowMilliseconds / 1000) - seconds);
  if (age < 3600) return "Just now";
  if (age < 86400) return "Today";
  const days = Math.floor(age / 86400);
  if (days === 1) return "Yesterday";
  if (days <= 13) return `${days} days ago`;
  return formatDate(seconds * 1000);
}

const datedBuild = /(\d{4})(\d{2})(\d{2})([a-z])?(?:-[a-z]+)?$/;

export function buildLabel(build) {
  const text = build === null || build === undefined ? "" : String(build);
  const match = datedBuild.exec(text);
  if (!match) return text;
  const [, year, month, day, letter] = match;
  const date = new Date(Number(year), Number(month) - 1, Number(day));
  // A digit run that is no real day (month 13, 31 April) is not a date.
  if (date.getMonth() !== Number(month) - 1 || date.getDate() !== Number(day)) return text;
  const label = `build of ${date.toLocaleDateString(undefined, shortDate)}`;
  return letter ? `${label} (${letter})` : label;
}

export function secondsLeft(doneBytes, totalBytes, bytesPerSecond) {
  if (!bytesPerSecond || !(totalBytes > doneBytes)) return undefined;
  return Math.ceil((totalBytes - doneBytes) / bytesPerSecond);
}

const phaseLabels = {
  checking: "Checking your files",
  indexing: "Finding parts you already have",
  patching: "Patching",
  downloading: "Downloading",
  assembling: "Putting the files together",
  finishing: "Finishing",
};

export function phaseLabel(phase) {
  return Object.hasOwn(phaseLabels, phase) ? phaseLabels[phase] : "Getting ready";
}

export function progressText(progress, paused = false) {
  const p = progress || {};
  const parts = [p.message ? p.message : phaseLabel(p.phase)];
  if (paused) parts.push("paused");
  if (p.phase === "checking" && p.files_total) parts.push(`${p.files_done} of ${p.files_total} files`);
  // Nothing done yet is nothing, not the smallest size.
  if (p.total_bytes) parts.push(`${p.done_bytes > 0 ? formatBytes(p.done_bytes) : "0 KB"} of ${formatBytes(p.total_bytes)}`);
  // A paused download has no rate and no end in sight.
  if (p.phase === "downloading" && !paused) {
    if (p.bytes_per_second) parts.push(`${formatBytes(p.bytes_per_second)}/s`);
    const left = secondsLeft(p.done_bytes, p.total_bytes, p.bytes_per_second);
    if (left !== undefined) parts.push(left < 60 ? "under a minute left" : `${Math.ceil(left / 60)} min left`);
  }
  return parts.filter((part) => part).join(" · ");
}

export function thisComputerText(view) {
  if (view && view.mac) return "this Mac";
  if (view && view.linux) return "this computer";
  return "this PC";
}

export function notOnThisSystemText(view) {
  if (view && view.mac) return "Not on Mac yet";
  if (view && view.linux) return "Not on Linux yet";
  return "Not on this computer yet";
}
