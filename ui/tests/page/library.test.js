import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, settleTurns, startBrowser, toasts as toastTexts } from "./harness.js";
import { gameOf, updateCheck, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const notNeeded = { value: { ...updateCheck(), needed: false, download_bytes: 0 } };

function libraryAnswers(changes = {}) {
  const launcherView = view({ lastGame: null, ...changes });
  return { ...defaultAnswers(launcherView), check_update: notNeeded };
}

test("the library is drawn from the view", async () => {
  const { page, context, fontRequests } = await browser.open({ answers: libraryAnswers() });
  await page.waitForSelector(".shelf-grid");
  const sidebar = await page.$$eval(".side [data-game]", (entries) =>
    entries.map((entry) => [entry.dataset.game, entry.querySelector(".gname").textContent, entry.querySelector(".gstate").textContent]),
  );
  assert.deepEqual(sidebar, [
    ["fellmarrow", "Fellmarrow", "Installed"],
    ["ember-tide", "Ember Tide", "Ready to install"],
    ["quarry", "Quarry of Lanterns", "Coming soon"],
  ]);
  const cards = await page.$$eval(".shelf-card", (found) =>
    found.map((card) => [card.dataset.shelf, card.querySelector(".h").textContent, card.querySelector(".eyebrow").textContent]),
  );
  assert.deepEqual(cards, [
    ["fellmarrow", "Fellmarrow", "Quillane Ostrey Developments"],
    ["ember-tide", "Ember Tide", "Quillane Ostrey Developments"],
    ["quarry", "Quarry of Lanterns", "Quillane Ostrey Developments"],
  ]);
  assert.equal(await page.title(), "Mirelo Launcher");
  assert.equal(await page.textContent('.side [data-game="ember-tide"] .tile'), "E", "an http logo gives the letter tile");
  assert.match(await page.getAttribute('.shelf-card[data-shelf="fellmarrow"]', "style"), /fellmarrow\/cover\.jpg/);
  assert.equal(await page.getAttribute(".brand", "aria-current"), "page");
  assert.equal(fontRequests.length, 1, "the product's fonts are asked for once");
  await context.close();
});

test("search, filters and sort redraw the shelf", async () => {
  const launcherView = view({ lastGame: null });
  gameOf(launcherView, "quarry").pinned = true;
  const { page, context } = await browser.open({ answers: { ...defaultAnswers(launcherView), check_update: notNeeded } });
  const shelf = () => page.$$eval(".shelf-card", (cards) => cards.map((card) => card.dataset.shelf));
  await page.waitForSelector(".shelf-grid");
  assert.deepEqual(await shelf(), ["quarry", "fellmarrow", "ember-tide"]);
  await page.click('[data-filter="installed"]');
  assert.deepEqual(await shelf(), ["fellmarrow"]);
  assert.match(await page.getAttribute('[data-filter="installed"]', "class"), /primary/);
  await page.click('[data-filter="missing"]');
  await page.selectOption("#lib-sort", "name");
  assert.deepEqual(await shelf(), ["quarry", "ember-tide"]);
  await page.fill("#lib-search", "zzz");
  assert.equal(await page.textContent(".shelf .card"), "Nothing matches.");
  await context.close();
});

test("a redraw while typing in the search box keeps the focus and the caret", async () => {
  const { page, stub, context } = await browser.open({ answers: libraryAnswers() });
  await page.waitForSelector("#lib-search");
  await page.click("#lib-search");
  await page.keyboard.type("mbr");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("e");
  const typed = await page.evaluate(() => {
    const box = document.activeElement;
    return [box.id, box.value, box.selectionStart, box.selectionEnd];
  });
  assert.deepEqual(typed, ["lib-search", "mebr", 2, 2], "every key redraws; the caret stays where it was");

  // A redraw from elsewhere (the tray's pause) keeps a selection too.
  await page.evaluate(() => {
    const box = document.getElementById("lib-search");
    box.setSelectionRange(1, 4);
    box.dataset.old = "yes";
  });
  await stub.fire("tray-pause", null);
  const after = await page.evaluate(() => {
    const box = document.activeElement;
    return [box.id, box.dataset.old === undefined, box.selectionStart, box.selectionEnd];
  });
  assert.deepEqual(after, ["lib-search", true, 1, 4]);
  await context.close();
});

test("the filter button or sort selector that redrew the shelf keeps the keyboard focus", async () => {
  const { page, context } = await browser.open({ answers: libraryAnswers() });
  await page.waitForSelector(".shelf-grid");
  const focused = () =>
    page.evaluate(() => {
      const element = document.activeElement;
      return [element.dataset.filter || element.id, element.isConnected];
    });
  const cases = [
    ["a filter button", '[data-filter="installed"]', () => page.keyboard.press("Enter"), ["installed", true]],
    ["the next filter button", '[data-filter="missing"]', () => page.keyboard.press("Space"), ["missing", true]],
    ["the sort selector", "#lib-sort", () => page.selectOption("#lib-sort", "name"), ["lib-sort", true]],
  ];
  for (const [name, selector, act, expected] of cases) {
    await page.focus(selector);
    await page.evaluate(() => (document.activeElement.dataset.old = "yes"));
    await act();
    assert.equal(await page.$("[data-old]"), null, `${name}: the shelf was redrawn`);
    assert.deepEqual(await focused(), expected, name);
  }
  await context.close();
});

test("which first screen a signed-out player sees", async () => {
  const installedNone = (v) => v.games.forEach((entry) => (entry.installed = false));
  const cases = [
    ["offline with an installed game shows the library", { signedIn: false, offline: true }, null, "library"],
    ["offline with nothing installed asks to sign in", { signedIn: false, offline: true }, installedNone, "signin"],
    ["online asks to sign in", { signedIn: false, offline: false }, null, "signin"],
  ];
  for (const [name, changes, change, expected] of cases) {
    const launcherView = view({ lastGame: null, ...changes });
    if (change) change(launcherView);
    const { page, context } = await browser.open({ answers: defaultAnswers(launcherView) });
    await page.waitForSelector(".side, .signin");
    const shown = (await page.$(".signin")) ? "signin" : "library";
    assert.equal(shown, expected, name);
    if (expected === "library") {
      assert.ok(await page.$("#offline-banner"), `${name}: the offline banner`);
      assert.equal(await page.$("#refresh-lib"), null, `${name}: no Refresh while offline`);
      assert.equal(await page.textContent(".who-name"), "Offline");
    }
    await context.close();
  }
});

test("offline with no games says so in the sidebar and on the page", async () => {
  const launcherView = view({ lastGame: null, offline: true, games: [] });
  const { page, context } = await browser.open({ answers: defaultAnswers(launcherView) });
  // Signed in but offline with no games still draws the library.
  await page.waitForSelector(".shelf");
  assert.equal(await page.textContent(".side-games p"), "Connect to the internet to see your games.");
  assert.equal(await page.textContent(".shelf .card p"), "Connect to the internet to load your games.");
  assert.equal(await page.$(".lib-tools"), null);
  assert.equal(await page.$("#refresh-lib"), null);
  await context.close();
});

test("Refresh gives an information toast for 4 s, a failed one an error toast for 8 s", async () => {
  const { page, stub, context } = await browser.open({ answers: libraryAnswers() });
  await page.waitForSelector("#refresh-lib");
  const toasts = () => page.$$eval(".toasts .toast", (found) => found.map((toast) => [toast.textContent, toast.classList.contains("err")]));

  await page.click("#refresh-lib");
  await page.waitForSelector(".toast");
  await page.clock.runFor(1000);
  await stub.setAnswer("refresh", { error: "unused" });
  await stub.setAnswer("get_view", { error: "You've been signed out. Please sign in again." });
  await page.click("#refresh-lib");
  await page.clock.runFor(1000);
  await page.click("#refresh-lib");
  await page.waitForFunction(() => document.querySelectorAll(".toast").length === 3);
  assert.deepEqual(await toasts(), [
    ["Library refreshed.", false],
    ["You've been signed out. Please sign in again.", true],
    ["You've been signed out. Please sign in again.", true],
  ]);
  assert.equal(await page.getAttribute(".toasts", "role"), "status");
  assert.equal(await page.textContent("#refresh-lib"), "Refresh", "the button comes back after a failure");

  await page.clock.runFor(1900); // 3.9 s after the first
  assert.equal((await toasts()).length, 3);
  await page.clock.runFor(200); // 4.1 s
  assert.deepEqual((await toasts()).map(([, isError]) => isError), [true, true]);
  await page.clock.runFor(4800); // 8.9 s after the first error
  assert.equal((await toasts()).length, 2);
  await page.clock.runFor(200); // 9.1 s
  assert.equal((await toasts()).length, 1);
  await page.clock.runFor(1000);
  assert.equal((await toasts()).length, 0);
  await context.close();
});

test("Escape in the quit question answers no; Quit answers yes", async () => {
  const { page, stub, context } = await browser.open({ answers: libraryAnswers() });
  await page.waitForSelector(".shelf-grid");
  const cases = [
    [{ busy: true, running: true }, "Quit while a download is running?", "The download stops. Press Install later to carry on. A game is still open."],
    [{ busy: false, running: true }, "Quit while a game is running?", "A game is still open."],
  ];
  for (const [payload, title, text] of cases) {
    await stub.fire("confirm-quit", payload);
    await page.waitForSelector("dialog[open]");
    assert.equal(await page.textContent("dialog h2"), title);
    assert.equal(await page.textContent("dialog p"), text);
    assert.equal(await page.evaluate(() => document.activeElement.hasAttribute("data-no")), true, "the no-button has the focus");
    await page.keyboard.press("Escape");
    await page.waitForSelector("dialog", { state: "detached" });
  }
  assert.equal((await stub.calls("quit_app")).length, 0);

  await stub.fire("confirm-quit", { busy: true, running: false });
  assert.match(await page.getAttribute("dialog [data-yes]", "class"), /danger/);
  await page.click("dialog [data-yes]");
  await page.waitForSelector("dialog", { state: "detached" });
  assert.equal((await stub.calls("quit_app")).length, 1);
  await context.close();
});

test("the offline banner's Try again runs the refresh cycle", async () => {
  const offline = view({ lastGame: null, offline: true });
  const online = view({ lastGame: null });
  const answers = { ...libraryAnswers(), get_view: { value: offline }, refresh: { sequence: [{ value: offline }, { value: online }] } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector("#offline-banner");
  assert.equal((await stub.calls("check_update")).length, 0, "no update checks while offline");
  await page.click("#retry");
  await page.waitForSelector("#offline-banner", { state: "detached" });
  assert.ok(await page.$("#refresh-lib"));
  assert.deepEqual((await stub.calls("check_update")).map((c) => c.args), [{ game: "fellmarrow" }], "installed games are checked");
  await context.close();
});

test("a game's page takes the game's theme and the library the product's", async () => {
  const launcherView = view({ lastGame: null });
  gameOf(launcherView, "ember-tide").game.theme = { colors: { accent: "#abc" }, fonts: { body: "Inter", heading: "Noto-Serif" } };
  const { page, context, fontRequests } = await browser.open({ answers: { ...defaultAnswers(launcherView), check_update: notNeeded } });
  await page.waitForSelector(".shelf-grid");
  const accent = () => page.evaluate(() => document.documentElement.style.getPropertyValue("--accent"));
  const heading = () => page.evaluate(() => document.documentElement.style.getPropertyValue("--font-heading"));
  assert.equal(await accent(), "#c9a24a");
  await page.click('.side [data-game="fellmarrow"]');
  assert.equal(await accent(), "#7FB2A0");
  assert.equal(await heading(), '"Cormorant Garamond", Georgia, serif');
  await page.click('.side [data-game="ember-tide"]');
  assert.equal(await accent(), "#c9a24a", "a three-digit accent falls back to the product's");
  assert.equal(await heading(), '"Fraunces", Georgia, serif', "a hyphenated name is ignored");
  await page.click(".brand");
  assert.equal(await accent(), "#c9a24a");
  assert.equal(fontRequests.length, 2, "the product's fonts, then Cormorant Garamond alone");
  assert.match(fontRequests[1], /family=Cormorant%20Garamond:wght@500;600&display=swap$/);
  await context.close();
});

test("a very long game name or studio keeps every line of its card inside the card", async () => {
  const launcherView = view({ lastGame: null });
  gameOf(launcherView, "fellmarrow").game.name = "The Lantern Keepers of the Drowned Marrow and Every Hollow Beneath ".repeat(4);
  gameOf(launcherView, "ember-tide").game.name = "Embertideembertideembertide".repeat(8);
  gameOf(launcherView, "quarry").game.studio = "Quillane Ostrey Developments and Partners Worldwide ".repeat(3);
  for (const [width, height] of [
    [1180, 740],
    [960, 600],
  ]) {
    const { page, context } = await browser.open({ answers: { ...defaultAnswers(launcherView), check_update: notNeeded }, viewport: { width, height } });
    await page.waitForSelector(".shelf-grid");
    const outside = await page.$$eval(".shelf-card", (cards) =>
      cards.flatMap((card) => {
        const box = card.getBoundingClientRect();
        return [...card.children]
          .filter((line) => {
            const own = line.getBoundingClientRect();
            return own.top < box.top || own.bottom > box.bottom || own.left < box.left || own.right > box.right;
          })
          .map((line) => `${card.dataset.shelf} .${line.className}`);
      }),
    );
    assert.deepEqual(outside, [], `${width} px`);
    await context.close();
  }
});

test("the sidebar narrows under 1100 px", async () => {
  for (const [width, expected] of [
    [1180, 228],
    [1099, 196],
    [960, 196],
  ]) {
    const { page, context } = await browser.open({ answers: libraryAnswers(), viewport: { width, height: 700 } });
    await page.waitForSelector(".side");
    assert.equal(await page.$eval(".side", (side) => side.getBoundingClientRect().width), expected, String(width));
    await context.close();
  }
});

test("nothing in the sidebar reaches past its column, which would give it a sideways scroll bar", async () => {
  const offer = { value: { version: "1.3.0", notes: null } };
  const answers = { ...libraryAnswers({ environment: "staging" }), check_launcher_update: offer };
  for (const width of [1180, 960]) {
    const { page, context } = await browser.open({ answers, viewport: { width, height: 700 } });
    await page.click("#lu-later");
    await page.waitForSelector("#lu-now");
    const outside = await page.evaluate(() => {
      const side = document.querySelector(".side");
      const box = side.getBoundingClientRect();
      const style = getComputedStyle(side);
      const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
      const right = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
      const found = [...side.children]
        .filter((child) => {
          const each = child.getBoundingClientRect();
          return each.width > 0 && (each.left < left - 0.5 || each.right > right + 0.5);
        })
        .map((child) => child.className);
      if (side.scrollWidth > side.clientWidth) found.push("side scrolls sideways");
      return found;
    });
    assert.deepEqual(outside, [], `${width} px`);
    await context.close();
  }
});

test("at the smallest window the sidebar's lower boxes stay in view and the game list scrolls", async () => {
  const offer = { value: { version: "1.3.0", notes: null } };
  const answers = { ...libraryAnswers({ environment: "staging" }), check_launcher_update: offer };
  const { page, context } = await browser.open({ answers, viewport: { width: 960, height: 600 } });
  await page.click("#lu-later");
  await page.click('.side [data-page="settings"]');
  await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");
  const layout = await page.evaluate(() => {
    const side = document.querySelector(".side");
    const button = document.getElementById("lu-now").getBoundingClientRect();
    const games = document.querySelector(".side-games");
    return {
      sideScrolls: side.scrollHeight > side.clientHeight,
      buttonInView: button.bottom <= window.innerHeight && button.top >= 0,
      listScrolls: games.scrollHeight > games.clientHeight,
    };
  });
  assert.deepEqual(layout, { sideScrolls: false, buttonInView: true, listScrolls: true });
  await page.focus('.side [data-game="quarry"]');
  const entry = await page.$eval('.side [data-game="quarry"]', (element) => {
    const box = element.getBoundingClientRect();
    const list = element.parentElement.getBoundingClientRect();
    return box.top >= list.top - 1 && box.bottom <= list.bottom + 1;
  });
  assert.equal(entry, true, "a focused entry scrolls into the list's view");
  await context.close();
});

test("Refresh says the library is refreshed only when it is fresh", async () => {
  const launcherView = view({ lastGame: null });
  const { page, stub, context } = await browser.open({ answers: { ...defaultAnswers(launcherView), check_update: notNeeded } });
  await page.waitForSelector(".shelf-grid");
  await page.click(".brand");
  const cases = [
    ["fresh", { value: launcherView }, ["Library refreshed."]],
    ["the refresh failed", { error: "down" }, []],
    ["the service did not answer", { value: view({ lastGame: null, offline: true }) }, []],
  ];
  for (const [name, reply, expected] of cases) {
    await stub.setAnswer("refresh", reply);
    await stub.setAnswer("get_view", { value: launcherView });
    await page.click(".brand");
    await page.click("#refresh-lib");
    await page.waitForFunction(() => !document.querySelector("#refresh-lib[disabled]"));
    await settleTurns(page);
    assert.deepEqual(await toastTexts(page), expected, name);
    assert.equal(await page.$("#hero-title"), null, `${name}: still on the library`);
    await page.clock.runFor(4100);
  }
  // A refresh that ends signed out shows the sign-in screen and no toast.
  await stub.setAnswer("refresh", { value: launcherView });
  await page.click("#retry");
  await page.waitForSelector("#refresh-lib:not([disabled])");
  await stub.setAnswer("refresh", { value: view({ lastGame: null, signedIn: false }) });
  await page.click("#refresh-lib");
  await page.waitForSelector("#signin");
  await settleTurns(page);
  assert.deepEqual(await toastTexts(page), []);
  await context.close();
});

test("the account box is filled on the library, before any game page", async () => {
  const { page, context } = await browser.open({ answers: libraryAnswers() });
  await page.waitForSelector(".shelf-grid");
  await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");
  assert.equal(await page.textContent(".who-name"), "Wren Hollis");
  await context.close();
});

test("a command refused for a lost sign-in leads to the sign-in screen", async () => {
  const answers = { ...libraryAnswers(), start_install: { error: "You've been signed out. Please sign in again." } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-game="ember-tide"]');
  await page.waitForSelector("#install");
  await stub.setAnswer("refresh", { value: view({ lastGame: null, signedIn: false }) });
  await page.click("#install");
  await page.waitForSelector("#signin");
  assert.ok((await toastTexts(page)).includes("You've been signed out. Please sign in again."));
  await context.close();
});
