import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { defaultAnswers, notNeeded, startBrowser } from "./harness.js";
import { gameOf, productAnswer, view } from "../fixtures.js";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(() => browser.close());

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

test("product, update and error texts stay text on the full-screen screens and the sidebar", async () => {
  // A text that would become an element if it reached the markup unescaped;
  // the policy already stops its handlers, so the test looks for elements.
  const hostile = (what) => `${what}<b data-hostile>x</b>"'><i data-hostile>`;
  const cases = [
    ["signed out", false],
    ["signed in", true],
  ];
  for (const [name, signedIn] of cases) {
    const product = productAnswer();
    product.product.name = hostile("name");
    product.product.launcherName = hostile("launcher");
    Object.assign(product.product.branding, { welcome: hostile("welcome"), welcomeNew: hostile("new"), tagline: hostile("tagline") });
    const launcherView = view({ signedIn, lastGame: null, version: hostile("version") });
    if (!signedIn) for (const entry of launcherView.games) entry.installed = false;
    const offer = { version: hostile("offer"), notes: `${hostile("notes")}\n- [${hostile("label")}](https://m.example/"'><b>)` };
    const answers = {
      ...defaultAnswers(launcherView),
      get_product: { value: product },
      check_update: notNeeded,
      check_launcher_update: { value: offer },
      install_launcher_update: { error: hostile("update failed") },
      sign_in: { error: hostile("sign-in failed") },
    };
    const { page, context } = await browser.open({ answers });
    const planted = () => page.$$eval("[data-hostile], body img, body script", (found) => found.length);
    await page.waitForSelector("#lu-go");
    assert.equal(await page.textContent(".signin h1"), `${offer.version} is ready`, name);
    assert.equal(await page.textContent(".brandline"), product.product.name, name);
    assert.equal(await page.getAttribute(".notes a.ext", "href"), `https://m.example/"'><b>`, name);
    assert.equal(await page.textContent(".notes a.ext"), hostile("label"), name);
    assert.equal(await planted(), 0, `${name}: the offer`);
    assert.equal(await page.evaluate(() => document.title), product.product.name, name);

    await page.click("#lu-go");
    await page.waitForSelector(".toast.err");
    assert.equal(await page.textContent(".toast.err"), hostile("update failed"), name);
    if (signedIn) {
      await page.waitForSelector(".side .lu");
      assert.equal(await page.getAttribute(".side", "aria-label"), product.product.launcherName, name);
      assert.equal(await page.textContent(".side .brand"), product.product.name, name);
      assert.equal(await page.textContent(".side .lu b"), `Launcher update ${offer.version}`, name);
    } else {
      await page.waitForSelector("#signin");
      assert.equal(await page.textContent(".signin h1"), product.product.branding.welcomeNew, name);
      assert.match(await page.textContent(".signin .lead"), /^tagline<b data-hostile>/, name);
      await page.click("#signin");
      await page.waitForFunction(() => document.getElementById("signin-msg").textContent !== "");
      assert.equal(await page.textContent("#signin-msg"), hostile("sign-in failed"), name);
    }
    assert.equal(await planted(), 0, name);
    await context.close();
  }
});
