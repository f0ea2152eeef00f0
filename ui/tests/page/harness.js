// Serves the built page with the program's content security policy and
// drives Debian's chromium against it with the __gw stub in place.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installGwStub } from "../gw-stub.js";
import { productAnswer, status, updateCheck, view } from "../fixtures.js";

const dist = fileURLToPath(new URL("../../dist/", import.meta.url));

export const contentSecurityPolicy =
  "default-src 'self'; img-src 'self' data: https:; " +
  "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; " +
  "font-src 'self' https://fonts.gstatic.com; connect-src ipc: http://ipc.localhost";

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

const pictureSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 320"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
  '<stop offset="0" stop-color="#2f5d55"/><stop offset="1" stop-color="#0e1614"/></linearGradient></defs>' +
  '<rect width="320" height="320" fill="url(#g)"/><circle cx="230" cy="90" r="46" fill="#e2c27a" opacity=".55"/>' +
  '<path d="M0 230 L90 150 L160 210 L230 140 L320 220 L320 320 L0 320 Z" fill="#0a100f" opacity=".8"/></svg>';

// 2026-12-31 12:00 UTC, a fixed moment for every page.
export const pageTime = Date.UTC(2026, 11, 31, 12, 0, 0);

function startServer() {
  const server = createServer(async (request, response) => {
    const path = request.url === "/" ? "/index.html" : decodeURIComponent(request.url.split("?")[0]);
    const file = normalize(join(dist, path));
    try {
      if (!file.startsWith(dist)) throw new Error("outside");
      const body = await readFile(file);
      response.writeHead(200, {
        "content-type": types[extname(file)] || "application/octet-stream",
        "content-security-policy": contentSecurityPolicy,
      });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The answers of a signed-in start on the library.
export function defaultAnswers(launcherView = view({ lastGame: null })) {
  return {
    get_product: { value: productAnswer() },
    get_view: { value: launcherView },
    refresh: { value: launcherView },
    take_deep_link: { value: null },
    check_launcher_update: { value: null },
    server_status: { value: status() },
    check_update: { value: updateCheck() },
    news: { value: [] },
    save_game_settings: { value: launcherView },
    start_install: { value: null },
    open_url: { value: null },
    cancel_sign_in: { value: null },
    quit_app: { value: null },
    pause_install: { value: null },
  };
}

// The answer of a game that needs no install or update.
export const notNeeded = { value: { ...updateCheck(), needed: false } };

// Lets the page's pending promise chains run.
export const settleTurns = (page) =>
  page.evaluate(async () => {
    for (let turn = 0; turn < 20; turn += 1) await null;
  });

// The texts of the toasts on show.
export const toasts = (page) => page.$$eval(".toast", (found) => found.map((toast) => toast.textContent));

export async function startBrowser() {
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--disable-dev-shm-usage", ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [])],
  });
  const origin = `http://127.0.0.1:${server.address().port}`;

  // `folder` is what the folder picker answers (null: cancelled).
  async function open({ answers = defaultAnswers(), viewport = { width: 1180, height: 740 }, time = pageTime, folder = null } = {}) {
    const context = await browser.newContext({ viewport, locale: "en-US", timezoneId: "UTC" });
    const page = await context.newPage();
    page.setDefaultTimeout(5000);
    const violations = [];
    const fontRequests = [];
    await page.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => {
      fontRequests.push(route.request().url());
      return route.abort();
    });
    // Catalogue pictures come from a stand-in, so pages look as they would.
    const pictureRequests = [];
    await page.route(/^https:\/\/media\.mirelo\.example\//, (route) => {
      pictureRequests.push(route.request().url());
      return route.fulfill({ contentType: "image/svg+xml", body: pictureSvg });
    });
    await page.route(/^https?:\/\/evil\.example\//, (route) => {
      pictureRequests.push(route.request().url());
      return route.abort();
    });
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
    });
    // The page's clock moves only when a test moves it.
    await page.clock.install({ time });
    await page.clock.pauseAt(time + 1000);
    await page.addInitScript(() => {
      document.addEventListener("securitypolicyviolation", (event) => {
        (window.__cspViolations = window.__cspViolations || []).push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    await page.addInitScript(installGwStub, { answers, folder });
    await page.goto(`${origin}/`);
    const stub = {
      calls: (name) => page.evaluate((n) => window.__gwStub.callsOf(n), name),
      setAnswer: (name, reply) => page.evaluate(([n, s]) => window.__gwStub.setAnswer(n, s), [name, reply]),
      settle: (name, reply) => page.evaluate(([n, s]) => window.__gwStub.settle(n, s), [name, reply]),
      waiting: (name) => page.evaluate((n) => window.__gwStub.waitingCount(n), name),
      fire: (event, payload) => page.evaluate(([e, p]) => window.__gwStub.fire(e, p), [event, payload]),
    };
    const cspViolations = async () => violations.concat(await page.evaluate(() => window.__cspViolations || []));
    return { page, context, stub, cspViolations, fontRequests, pictureRequests };
  }

  async function close() {
    await browser.close();
    await new Promise((resolve) => server.close(resolve));
  }

  return { open, close, origin };
}
