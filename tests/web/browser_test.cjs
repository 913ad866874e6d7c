// The show's page in headless Chromium: serves the page folder on 127.0.0.1,
// clicks "click to start", and checks that the canvas shows the loading screen
// and then changing pictures, that the sound clock advances, and that Esc ends
// the show with "killed.". Prints what it measured (start time, frames per
// second) and leaves screenshots in the output folder.
// usage: node browser_test.cjs PAGE-FOLDER OUT-FOLDER [SHOW OPTIONS]
// (puppeteer-core on NODE_PATH; show options such as /s13 go to the page as #/s13)
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [pageFolder, outFolder, ...showOptions] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

function fail(message) {
  console.error("browser test: " + message);
  process.exitCode = 1;
  throw new Error(message);
}

function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const root = path.resolve(pageFolder);
    const file = path.join(root, name === "/" ? "index.html" : path.normalize(name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// A digest of the canvas: its pixels summed with their positions, and whether any is lit.
const canvasState = () => {
  const canvas = document.getElementById("canvas");
  const pixels = canvas.getContext("2d").getImageData(0, 0, 320, 200).data;
  let sum = 0, lit = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const v = pixels[i] + pixels[i + 1] * 3 + pixels[i + 2] * 7;
    sum = (sum * 31 + v) % 1000000007;
    if (v) lit++;
  }
  return { sum, lit, heard: Module.framesHeard || 0, drawn: Module.framesDrawn || 0,
           text: document.getElementById("text").textContent };
};

async function waitFor(page, predicate, seconds, what) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const state = await page.evaluate(canvasState);
    if (predicate(state)) return state;
    if (Date.now() > end) fail(what + " (after " + seconds + " s: " + JSON.stringify(state) + ")");
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

(async () => {
  const server = await serve();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "halcyone-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium-headless-shell",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 960 });
    const errors = [];
    page.on("pageerror", error => errors.push(String(error)));
    await page.goto("http://127.0.0.1:" + server.address().port + "/#" + showOptions.join(","), { waitUntil: "load" });
    await page.screenshot({ path: path.join(outFolder, "before.png") });
    await page.click("#start");

    const loading = await waitFor(page, s => s.lit > 0, 60, "no picture after the click");
    const start = await page.evaluate(() => Module.firstPicture - Module.startTime);
    await page.screenshot({ path: path.join(outFolder, "loading.png") });
    // The sound clock runs, and the pictures change as the show goes on.
    const first = await waitFor(page, s => s.heard > 0, 30, "the sound clock does not advance");
    const t0 = Date.now();
    await new Promise(resolve => setTimeout(resolve, 8000));
    const later = await waitFor(page, s => s.sum !== loading.sum && s.heard > first.heard, 60,
                                "the pictures do not change or the sound clock stopped");
    const seconds = (Date.now() - t0) / 1000;
    const fps = (later.drawn - first.drawn) / seconds;
    const clock = (later.heard - first.heard) / 44100 / seconds;
    await page.screenshot({ path: path.join(outFolder, "show.png") });

    await page.keyboard.press("Escape");
    const ended = await waitFor(page, s => s.text.includes("killed."), 10, 'Esc did not end the show with "killed."');
    await page.screenshot({ path: path.join(outFolder, "killed.png") });
    if (errors.length) fail("errors in the page: " + errors.join("; "));
    console.log(`browser test: passed; start ${(start / 1000).toFixed(2)} s to the first picture, ` +
                `${fps.toFixed(1)} frames per second drawn, sound clock at ${clock.toFixed(2)}x real time`);
    void ended;
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch(error => {
  if (!process.exitCode) console.error("browser test: " + error);
  process.exitCode = 1;
});
