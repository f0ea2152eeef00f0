// Typing in the library's search box through an input method.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, startBrowser } from "./harness.js";
import { view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const shownCards = (page) => page.$$eval(".shelf-card", (cards) => cards.map((card) => card.dataset.shelf));

test("the search box is not redrawn while a composition is open, and filters when it ends", async () => {
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded };
  const { page, stub, context } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.focus("#lib-search");
  await page.evaluate(() => (document.getElementById("lib-search").dataset.mark = "first"));
  const ime = await context.newCDPSession(page);
  await ime.send("Input.imeSetComposition", { text: "emb", selectionStart: 3, selectionEnd: 3 });
  // Something else asks for a redraw meanwhile: a new install's progress.
  await stub.fire("install-progress", { game: "quarry", progress: { phase: "checking" } });
  await ime.send("Input.imeSetComposition", { text: "embe", selectionStart: 4, selectionEnd: 4 });
  assert.equal(await page.$eval("#lib-search", (input) => input.dataset.mark), "first", "same box while composing");
  assert.equal(await page.$eval("#lib-search", (input) => input.value), "embe");
  assert.deepEqual(await shownCards(page), ["fellmarrow", "ember-tide", "quarry"], "not filtered yet");

  await ime.send("Input.insertText", { text: "ember" });
  await page.waitForFunction(() => document.querySelectorAll(".shelf-card").length === 1);
  assert.deepEqual(await shownCards(page), ["ember-tide"]);
  const box = await page.$eval("#lib-search", (input) => [input.value, document.activeElement === input, input.selectionStart]);
  assert.deepEqual(box, ["ember", true, 5], "text, focus and cursor kept");
  assert.match(await page.textContent('.side [data-game="quarry"] .gstate'), /Installing/, "the redraw that was held back came");
  // Plain typing still filters at each key.
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("q");
  await page.waitForFunction(() => document.querySelectorAll(".shelf-card").length === 1 && document.querySelector(".shelf-card").dataset.shelf === "quarry");
  await context.close();
});
