import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, startBrowser } from "./harness.js";
import { gameOf, updateCheck, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

const notNeeded = { value: { ...updateCheck(), needed: false } };

test("no content-security-policy violation on the screens, and the policy is in force", async () => {
  const offer = { version: "1.3.0", notes: "## New\n- `code`, **bold** and [a link](https://www.mirelo.example/n)" };
  const launcherView = view({ lastGame: null });
  const answers = { ...defaultAnswers(launcherView), check_update: notNeeded, check_launcher_update: { value: offer } };
  const { page, stub, context, cspViolations, fontRequests, pictureRequests } = await browser.open({ answers });
  await page.waitForSelector("#lu-later");
  await page.click("#lu-later");
  await page.waitForSelector(".shelf-grid");
  await page.click('.shelf-card[data-shelf="fellmarrow"]');
  await stub.fire("confirm-quit", { busy: true, running: false });
  await page.keyboard.press("Escape");
  await page.click('.side [data-page="settings"]');
  await page.evaluate(() => document.fonts.ready);
  assert.ok(fontRequests.length >= 2, "the product's and the game's fonts were asked for");
  assert.ok(pictureRequests.length >= 1, "catalogue pictures load");
  assert.deepEqual(await cspViolations(), []);

  // An inline script must be refused, which shows the policy is active.
  await page.evaluate(() => {
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true";
    document.body.appendChild(script);
  });
  assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
  assert.ok((await cspViolations()).length >= 1);
  await context.close();
});

test("catalogue texts are escaped and picture addresses stay inside their style", async () => {
  const launcherView = view({ lastGame: null });
  const fell = gameOf(launcherView, "fellmarrow");
  fell.game.name = '<img src=x onerror="window.__pwned=1">Fell';
  fell.game.studio = "<b>Studio</b> & Co";
  fell.game.art = {
    cover: 'https://media.mirelo.example/a.png"); background: url("https://evil.example/x.png',
    logo: "https://media.mirelo.example/l.png')\" onclick=\"window.__pwned=2",
  };
  fell.game.theme = { colors: { accent: "red; background: url(https://evil.example/y.png)" } };
  const ember = gameOf(launcherView, "ember-tide");
  ember.game.name = "</span><script>window.__pwned=3</script>";
  ember.game.theme = { colors: { accent: "#000000; background-image: url(https://evil.example/z.png)", panel: "#111111" } };
  const status = { account: { id: "a", email: '"><img src=x onerror="window.__pwned=4">@x', displayName: "<i>Wren</i>", verified: true }, grade: "owner", channels: [] };
  const answers = { ...defaultAnswers(launcherView), check_update: notNeeded, server_status: { value: status } };
  const { page, context, pictureRequests } = await browser.open({ answers });
  await page.waitForSelector(".shelf-grid");
  await page.click('.side [data-page="settings"]');
  await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");

  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$$eval("#app img, #app script, #app b, #app i", (found) => found.length), 0);
  assert.equal(await page.textContent('.side [data-game="fellmarrow"] .gname'), '<img src=x onerror="window.__pwned=1">Fell');
  assert.equal(await page.textContent(".who-name"), "<i>Wren</i>");
  const styles = await page.$$eval("#app [style]", (found) =>
    found.map((element) => ({
      names: Array.from(element.style),
      onclick: element.hasAttribute("onclick"),
      image: element.style.backgroundImage,
    })),
  );
  for (const style of styles) {
    assert.equal(style.onclick, false);
    for (const name of style.names) {
      assert.ok(/^(background-image|background-color|color|width)$/.test(name) || name.startsWith("background"), name);
    }
  }
  // Only the one background-image declaration that the page wrote is there.
  await page.click(".brand");
  const card = await page.$eval('.shelf-card[data-shelf="fellmarrow"]', (element) => [element.style.length, element.style.backgroundImage]);
  assert.equal(card[0], 1);
  assert.match(card[1], /a\.png%22%29;%20background:%20url%28%22https:\/\/evil\.example\/x\.png/);
  const emberCard = await page.$eval('.shelf-card[data-shelf="ember-tide"]', (element) => element.style.backgroundImage);
  assert.match(emberCard, /^linear-gradient\(165deg, rgb\(201, 162, 74\)/, "a bad accent falls back to the default");
  await page.evaluate(() => document.fonts.ready);
  assert.deepEqual(pictureRequests.filter((address) => new URL(address).host === "evil.example"), []);
  await context.close();
});

test("links in notes never navigate and never open a window, whatever the button", async () => {
  const offer = { version: "1.3.0", notes: "See [notes](https://evil.example/n) and http://evil.example/bare [old](http://evil.example/old)" };
  const answers = { ...defaultAnswers(view({ lastGame: null })), check_update: notNeeded, check_launcher_update: { value: offer } };
  const { page, context } = await browser.open({ answers });
  const opened = [];
  context.on("page", (other) => opened.push(other.url()));
  page.on("popup", (other) => opened.push(other.url()));
  await page.waitForSelector(".notes a.ext");
  const start = page.url();
  for (const link of await page.$$(".notes a.ext")) {
    for (const button of ["middle", "left"]) {
      await link.click({ button });
      await link.click({ button, modifiers: ["Control"] });
      await link.click({ button, modifiers: ["Shift"] });
    }
  }
  await page.waitForTimeout(300);
  assert.deepEqual(opened, []);
  assert.equal(page.url(), start);
  await context.close();
});
