// Takes pictures of every screen at the window's default and minimum sizes,
// into screenshots/.
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { defaultAnswers, startBrowser } from "./page/harness.js";
import { gameOf, status, updateCheck, view } from "./fixtures.js";

const folder = fileURLToPath(new URL("../screenshots/", import.meta.url));
await mkdir(folder, { recursive: true });

const notNeeded = { value: { ...updateCheck(), needed: false, download_bytes: 0, notes: null } };
const board = {
  season: { name: "Season of Reeds", endsAt: Date.UTC(2027, 1, 14) },
  looks: {
    gold: { name: "Reed Crown", shape: "crown", fill: "#e2c27a", edge: "#3a2f22" },
    warden: { name: "Marsh Warden", shape: "shield", fill: "#7fb2a0", edge: "#0e1614" },
  },
  entries: Array.from({ length: 8 }, (_, i) => ({
    rank: i + 1,
    name: ["Wren Hollis", "Ash of the Fen", "Corvid", "Tamsin Reed", "Bell Ringer", "Low Tide", "Mossback", "Quiet Ferry"][i],
    rating: 2140 - i * 37,
    wins: 40 - i * 3,
    losses: 9 + i,
    draws: 2,
    badge: i === 0 ? "gold" : "warden",
    title: i < 2 ? "warden" : null,
  })),
};
const news = [
  { slug: "bells", title: "The bells ring on time now", summary: "A patch for the marsh road.", publish_at: Date.UTC(2026, 11, 20) },
  { slug: "winter", title: "Winter on the marsh road", summary: "", publish_at: Date.UTC(2026, 11, 2) },
];
const progress = {
  phase: "downloading", build: "fellmarrow-20260201a", done_bytes: 1400000000, total_bytes: 5400000000,
  downloaded_bytes: 1400000000, bytes_per_second: 12500000, files_done: 0, files_total: 0, message: null,
};

const withCache = view({ lastGame: null, autoUpdate: false });
gameOf(withCache, "fellmarrow").chunkCacheBytes = 180000000;
gameOf(withCache, "fellmarrow").canRollBack = true;
const folders = view({ lastGame: null, linux: true, needsFolders: true });
const legacy = view({ lastGame: null, legacyLauncher: true });
const linux = view({ lastGame: null, linux: true, appImage: true });

const base = (launcherView, extra = {}) => ({
  ...defaultAnswers(launcherView),
  check_update: notNeeded,
  server_status: { value: status() },
  news: { value: news },
  leaderboard: { value: board },
  start_install: { defer: true },
  ...extra,
});
const openGame = (id) => async (page) => {
  await page.click(`.side [data-game="${id}"]`);
  await page.waitForSelector("#hero-title");
};

const screens = {
  signin: { answers: base(view({ signedIn: false, lastGame: null })), ready: "#signin" },
  library: {
    answers: base(view({ lastGame: null }), { check_update: { value: updateCheck() } }),
    ready: ".shelf-grid",
    async setup(page) {
      await page.click('.side [data-page="settings"]');
      await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");
      await page.click(".brand");
    },
  },
  "game-not-installed": { answers: base(view({ lastGame: null })), ready: ".shelf-grid", setup: openGame("ember-tide") },
  "game-update": {
    answers: base(withCache, { check_update: { value: updateCheck() } }),
    ready: ".shelf-grid",
    setup: openGame("fellmarrow"),
  },
  "game-installing-dock": {
    answers: base(view({ lastGame: null })),
    ready: ".shelf-grid",
    async setup(page, stub) {
      await stub.fire("install-progress", { game: "fellmarrow", progress });
      await openGame("ember-tide")(page);
      await page.click("#install");
      await page.waitForSelector("#dock .dock-queue");
      await page.clock.runFor(4100);
    },
  },
  "game-running": { answers: base(view({ lastGame: null, running: "fellmarrow" })), ready: ".shelf-grid", setup: openGame("fellmarrow") },
  settings: {
    answers: base(withCache),
    ready: ".shelf-grid",
    async setup(page) {
      await page.click('.side [data-page="settings"]');
      await page.waitForSelector("#limit");
      await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");
    },
  },
  "settings-linux": {
    answers: base(linux),
    ready: ".shelf-grid",
    async setup(page) {
      await page.click('.side [data-page="settings"]');
      await page.waitForSelector("#remove-launcher");
    },
  },
  "settings-bottom": {
    answers: base(linux),
    ready: ".shelf-grid",
    async setup(page) {
      await page.click('.side [data-page="settings"]');
      await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");
      await page.evaluate(() => (document.getElementById("main").scrollTop = 1e6));
    },
  },
  "game-cards": {
    answers: base(withCache, { check_update: { value: updateCheck() } }),
    ready: ".shelf-grid",
    async setup(page) {
      await openGame("fellmarrow")(page);
      await page.waitForSelector(".stories");
      await page.evaluate(() => (document.getElementById("main").scrollTop = 900));
    },
  },
  "ask-folders": { answers: base(folders, { choose_folders: { defer: true } }), ready: "dialog" },
  "ask-legacy": { answers: base(legacy, { answer_legacy: { defer: true } }), ready: "dialog" },
  "remove-launcher": {
    answers: base(linux),
    ready: ".shelf-grid",
    async setup(page) {
      await page.click('.side [data-page="settings"]');
      await page.click("#remove-launcher");
      await page.waitForSelector("dialog");
    },
  },
  "start-failure": {
    answers: {
      ...defaultAnswers(),
      get_view: { error: "Something went wrong. Try again, and if it keeps happening, contact support from Settings." },
    },
    ready: ".fail",
  },
};
const sizes = [
  [1180, 740],
  [960, 600],
];

const only = process.argv.slice(2);
const browser = await startBrowser();
try {
  for (const [name, screen] of Object.entries(screens)) {
    if (only.length > 0 && !only.includes(name)) continue;
    for (const [width, height] of sizes) {
      const { page, stub, context } = await browser.open({ answers: screen.answers, viewport: { width, height } });
      await page.waitForSelector(screen.ready);
      if (screen.setup) await screen.setup(page, stub);
      await page.mouse.move(0, height - 1);
      await page.evaluate(() => document.fonts.ready);
      const file = `${folder}${name}-${width}x${height}.png`;
      await page.screenshot({ path: file });
      console.log(file);
      await context.close();
    }
  }
} finally {
  await browser.close();
}
