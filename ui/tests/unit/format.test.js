import { test } from "node:test";
import assert from "node:assert/strict";
import {
  breakablePath,
  buildLabel,
  cssUrl,
  escapeHtml,
  formatBytes,
  formatDate,
  formatLastPlayed,
  httpsOnly,
  pictureAddress,
  phaseLabel,
  progressText,
  secondsLeft,
} from "../../src/format.js";

// These tables run with TZ=UTC and an en-US locale (see package.json).

test("escapeHtml replaces the five characters and treats null as empty", () => {
  const cases = [
    [`<a href="x">Tom & 'Jo'</a>`, "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jo&#39;&lt;/a&gt;"],
    [null, ""],
    [undefined, ""],
    [0, "0"],
    [false, "false"],
    ["&amp;", "&amp;amp;"],
  ];
  for (const [input, expected] of cases) assert.equal(escapeHtml(input), expected, String(input));
});

test("breakablePath breaks after separators and before the first @, escaped", () => {
  const cases = [
    ["C:\\Games\\Fell", "C:\\<wbr>Games\\<wbr>Fell"],
    ["/home/a b/<x>", "/<wbr>home/<wbr>a b/<wbr>&lt;x&gt;"],
    ["wren@mirelo.example", "wren<wbr>@mirelo.example"],
    ["a@b@c", "a<wbr>@b@c"],
  ];
  for (const [input, expected] of cases) assert.equal(breakablePath(input), expected, input);
});

test("httpsOnly keeps only https addresses", () => {
  const cases = [
    ["https://media.example/a.png", "https://media.example/a.png"],
    ["http://media.example/a.png", undefined],
    ["HTTPS://media.example/a.png", undefined],
    ["javascript:alert(1)", undefined],
    ["data:image/png;base64,AAAA", undefined],
    [{ toString: () => "https://x" }, undefined],
    [null, undefined],
  ];
  for (const [input, expected] of cases) assert.equal(httpsOnly(input), expected, String(input));
});

test("pictureAddress adds plain http from this computer for the local studio's product only", () => {
  const local = { localStudio: true };
  const delivered = {};
  const cases = [
    ["https://media.example/a.png", "https://media.example/a.png", "https://media.example/a.png"],
    ["http://127.0.0.1:47600/art/a.svg", undefined, "http://127.0.0.1:47600/art/a.svg"],
    ["http://localhost/art/a.svg", undefined, "http://localhost/art/a.svg"],
    ["http://media.example/a.png", undefined, undefined],
    ["http://127.0.0.1.example/a.png", undefined, undefined],
    ["http://127.0.0.1:47600@media.example/a.png", undefined, undefined],
    ["HTTP://127.0.0.1:47600/a.png", undefined, undefined],
    [null, undefined, undefined],
  ];
  for (const [input, forDelivered, forLocal] of cases) {
    assert.equal(pictureAddress(input, delivered), forDelivered, `delivered ${input}`);
    assert.equal(pictureAddress(input, undefined), forDelivered, `no product ${input}`);
    assert.equal(pictureAddress(input, local), forLocal, `local ${input}`);
  }
  assert.equal(pictureAddress("http://127.0.0.1/a.svg", { localStudio: "yes" }), undefined);
});

test("cssUrl cannot be closed by the address it carries", () => {
  const cases = [
    ["https://m.example/a.png", 'url("https://m.example/a.png")'],
    ['https://m.example/a.png");background:url("https://evil', 'url("https://m.example/a.png%22%29;background:url%28%22https://evil")'],
    ["https://m.example/a b'c\\d\n", 'url("https://m.example/a%20b%27c%5Cd%0A")'],
  ];
  for (const [input, expected] of cases) assert.equal(cssUrl(input), expected, input);
});

test("formatBytes uses decimal units with their roundings", () => {
  const cases = [
    [0, "1 KB"],
    [499, "1 KB"],
    [1500, "2 KB"],
    [999_999, "1000 KB"],
    [1_000_000, "1 MB"],
    [999_499_999, "999 MB"],
    [999_999_999, "1000 MB"],
    [1_000_000_000, "1.00 GB"],
    [1_234_567_890, "1.23 GB"],
    [5_400_000_000, "5.40 GB"],
  ];
  for (const [input, expected] of cases) assert.equal(formatBytes(input), expected, String(input));
});

test("formatLastPlayed counts whole seconds and days", () => {
  const now = Date.UTC(2026, 11, 31, 0, 30, 0);
  const ago = (seconds) => Math.floor(now / 1000) - seconds;
  const cases = [
    [ago(0), "Just now"],
    [ago(3599), "Just now"],
    [ago(3600), "Today"],
    [ago(23 * 3600), "Today"], // the previous calendar day
    [ago(86400), "Yesterday"],
    [ago(2 * 86400), "2 days ago"],
    [ago(13 * 86400 + 86399), "13 days ago"],
    [ago(14 * 86400), "Dec 17, 2026"],
    [ago(-500), "Just now"], // a clock that ran ahead
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(formatLastPlayed(input, now), expected, String(input));
});

test("formatDate gives the short local date", () => {
  assert.equal(formatDate(Date.UTC(2026, 0, 5, 12)), "Jan 5, 2026");
});

test("buildLabel reads a trailing date with its letter", () => {
  const cases = [
    ["fellmarrow-20260115", "build of Jan 15, 2026"],
    ["fellmarrow-20260115b", "build of Jan 15, 2026 (b)"],
    ["fellmarrow-20260115b-hotfix", "build of Jan 15, 2026 (b)"],
    ["20261231-rc", "build of Dec 31, 2026"],
    ["fellmarrow-nightly", "fellmarrow-nightly"],
    ["fellmarrow-20260115B", "fellmarrow-20260115B"],
    ["fellmarrow-20260115-Hotfix", "fellmarrow-20260115-Hotfix"],
    ["fellmarrow-20261340", "fellmarrow-20261340"],
    ["fellmarrow-20260230", "fellmarrow-20260230"],
    ["v1.2.3", "v1.2.3"],
  ];
  for (const [input, expected] of cases) assert.equal(buildLabel(input), expected, input);
});

test("secondsLeft needs a rate and something left", () => {
  const cases = [
    [[0, 100, 0], undefined],
    [[0, 100, undefined], undefined],
    [[100, 100, 10], undefined],
    [[120, 100, 10], undefined],
    [[0, 100, 30], 4],
    [[50, 100, 50], 1],
  ];
  for (const [args, expected] of cases) assert.equal(secondsLeft(...args), expected, String(args));
});

test("phaseLabel names each phase and falls back to getting ready", () => {
  const cases = [
    ["checking", "Checking your files"],
    ["indexing", "Finding parts you already have"],
    ["patching", "Patching"],
    ["downloading", "Downloading"],
    ["assembling", "Putting the files together"],
    ["finishing", "Finishing"],
    ["toString", "Getting ready"],
    [undefined, "Getting ready"],
  ];
  for (const [input, expected] of cases) assert.equal(phaseLabel(input), expected, String(input));
});

test("progressText joins the parts that apply", () => {
  const base = { phase: "downloading", done_bytes: 0, total_bytes: 0, files_done: 0, files_total: 0, bytes_per_second: 0, message: null };
  const cases = [
    ["phase alone", { ...base, phase: "finishing" }, false, "Finishing"],
    ["message wins over phase", { ...base, message: "Installing prerequisites" }, false, "Installing prerequisites"],
    ["paused second", { ...base, total_bytes: 2_000_000_000, done_bytes: 500_000_000 }, true, "Downloading · paused · 500 MB of 2.00 GB"],
    ["checking counts files", { ...base, phase: "checking", files_done: 3, files_total: 40 }, false, "Checking your files · 3 of 40 files"],
    ["files only while checking", { ...base, phase: "assembling", files_done: 3, files_total: 40 }, false, "Putting the files together"],
    [
      "rate and minutes left",
      { ...base, done_bytes: 100_000_000, total_bytes: 700_000_000, bytes_per_second: 5_000_000 },
      false,
      "Downloading · 100 MB of 700 MB · 5 MB/s · 2 min left",
    ],
    ["under a minute", { ...base, done_bytes: 999_000, total_bytes: 1_000_000, bytes_per_second: 5_000_000 }, false, "Downloading · 999 KB of 1 MB · 5 MB/s · under a minute left"],
    ["a minute and a second", { ...base, done_bytes: 0, total_bytes: 61_000_000, bytes_per_second: 1_000_000 }, false, "Downloading · 0 KB of 61 MB · 1 MB/s · 2 min left"],
    ["rate only while downloading", { ...base, phase: "patching", total_bytes: 1_000_000, bytes_per_second: 5_000_000 }, false, "Patching · 0 KB of 1 MB"],
    ["paused keeps no rate", { ...base, done_bytes: 100_000_000, total_bytes: 700_000_000, bytes_per_second: 5_000_000 }, true, "Downloading · paused · 100 MB of 700 MB"],
  ];
  for (const [name, progress, paused, expected] of cases) assert.equal(progressText(progress, paused), expected, name);
});
