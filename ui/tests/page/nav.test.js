// Keyboard and controller navigation, with a stand-in controller read by
// the page on each animation frame of the test's clock.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, startBrowser } from "./harness.js";
import { view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

async function openWithPad() {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const opened = await browser.open({ answers });
  const { page } = opened;
  await page.waitForSelector(".shelf-grid");
  await page.evaluate(() => {
    const pad = { connected: true, mapping: "standard", buttons: Array.from({ length: 17 }, () => ({ pressed: false })), axes: [0, 0, 0, 0] };
    window.__pad = pad;
    navigator.getGamepads = () => [pad];
    window.dispatchEvent(new Event("gamepadconnected"));
  });
  const hold = (index, pressed = true) => page.evaluate(([i, p]) => (window.__pad.buttons[i].pressed = p), [index, pressed]);
  const tap = async (index) => {
    await hold(index);
    await page.clock.runFor(50);
    await hold(index, false);
    await page.clock.runFor(50);
  };
  return { ...opened, hold, tap };
}

test("a held D-pad moves at once, after 320 ms and then every 140 ms", async () => {
  const { page, hold, context } = await openWithPad();
  assert.ok(await page.$("#pad-hint.on"), "the hint shows");
  // Count focus moves as they happen.
  await page.evaluate(() => {
    window.__moves = [];
    document.addEventListener("focusin", () => window.__moves.push(Math.round(performance.now())));
  });
  const start = await page.evaluate(() => Math.round(performance.now()));
  await hold(13);
  await page.clock.runFor(700);
  await hold(13, false);
  const gaps = await page.evaluate((t0) => window.__moves.map((time) => time - t0), start);
  assert.equal(gaps.length, 4, `moves at ${gaps}`);
  const steps = gaps.slice(1).map((time, i) => time - gaps[i]);
  assert.ok(steps[0] >= 320 && steps[0] < 340, `first repeat after ${steps[0]} ms`);
  for (const step of steps.slice(1)) assert.ok(step >= 140 && step < 160, `then after ${step} ms`);
  assert.ok(await page.$(".pad-focus"), "the focus ring is drawn");
  // A mouse press removes it.
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.$(".pad-focus"), null);
  await context.close();
});

test("controller buttons: RB wraps the pages, A turns a selector, B goes back", async () => {
  const { page, tap, context } = await openWithPad();
  await tap(5);
  await page.waitForSelector("#limit");
  await tap(5);
  await page.waitForSelector(".shelf-grid");
  await tap(4);
  await page.waitForSelector("#limit");
  await tap(1);
  await page.waitForSelector(".shelf-grid");
  await page.focus("#lib-sort");
  await page.selectOption("#lib-sort", "played");
  await tap(0);
  assert.equal(await page.$eval("#lib-sort", (select) => select.value), "catalogue", "after the last comes the first");
  await tap(0);
  assert.equal(await page.$eval("#lib-sort", (select) => select.value), "name", "the page reacted and redrew");
  assert.equal(await page.evaluate(() => document.activeElement.id), "lib-sort", "focus kept across the redraw");
  // On a game page LB goes to the library.
  await page.click('.side [data-game="fellmarrow"]');
  await page.waitForSelector("#hero-title");
  await tap(4);
  await page.waitForSelector(".shelf-grid");
  await context.close();
});

test("keys: Escape answers a dialog no, then goes home; arrows move only with a controller", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, uninstall: { value: view({ lastGame: null }) } };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.focus(".shelf-card");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.shelf), "fellmarrow", "no controller: arrows keep their normal effect");
  await page.click('.side [data-game="fellmarrow"]');
  await page.click("#uninstall");
  await page.waitForSelector("dialog");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector("dialog"));
  assert.equal((await stub.calls("uninstall")).length, 0, "Escape answered no");
  assert.ok(await page.$("#hero-title"), "the page stays as it was");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".shelf-grid");
  // Ctrl+F from the settings page goes to the search; "/" typed into the box is typed.
  await page.click('.side [data-page="settings"]');
  await page.keyboard.press("Control+f");
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "lib-search");
  await page.keyboard.type("a/b");
  assert.equal(await page.$eval("#lib-search", (input) => input.value), "a/b");
  await context.close();
});

test("a page switch starts the new page at its top; a redraw of the same page keeps its place", async () => {
  const { page, context } = await browser.open({ answers: { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded }, viewport: { width: 960, height: 420 } });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-page="settings"]');
  await page.waitForSelector("#limit");
  const scrollTop = () => page.$eval("#main", (main) => main.scrollTop);
  await page.$eval("#main", (main) => {
    main.scrollTop = main.scrollHeight;
  });
  assert.ok((await scrollTop()) > 0, "settings scroll at this size");
  await page.click(".brand");
  assert.equal(await scrollTop(), 0, "the library opens at its header");
  assert.ok(await page.isVisible("#refresh-lib"));
  await page.$eval("#main", (main) => {
    main.scrollTop = 60;
  });
  await page.selectOption("#lib-sort", "name");
  assert.equal(await scrollTop(), 60, "a redraw of the library keeps its place");
  await context.close();
});
