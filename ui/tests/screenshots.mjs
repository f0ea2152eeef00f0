// Takes pictures of the sign-in screen, the library and the start failure
// at the window's default and minimum sizes, into screenshots/.
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { defaultAnswers, startBrowser } from "./page/harness.js";
import { status, updateCheck, view } from "./fixtures.js";

const folder = fileURLToPath(new URL("../screenshots/", import.meta.url));
await mkdir(folder, { recursive: true });

const library = view({ lastGame: null });
const screens = {
  signin: { ...defaultAnswers(view({ signedIn: false, lastGame: null })) },
  library: {
    ...defaultAnswers(library),
    check_update: { value: updateCheck() },
    server_status: { value: status() },
    start_install: { defer: true },
  },
  "start-failure": {
    ...defaultAnswers(),
    get_view: { error: "Something went wrong. Try again, and if it keeps happening, contact support from Settings." },
  },
};
const sizes = [
  [1180, 740],
  [960, 600],
];

const browser = await startBrowser();
try {
  for (const [name, answers] of Object.entries(screens)) {
    for (const [width, height] of sizes) {
      const { page, context } = await browser.open({ answers, viewport: { width, height } });
      await page.waitForSelector(name === "signin" ? "#signin" : name === "library" ? ".shelf-grid" : ".fail");
      if (name === "library") {
        // Show the account line as the settings page would have loaded it.
        await page.click('.side [data-page="settings"]');
        await page.waitForFunction(() => document.querySelector(".who-name").textContent !== "");
        await page.click(".brand");
        await page.mouse.move(0, height - 1);
      }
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
