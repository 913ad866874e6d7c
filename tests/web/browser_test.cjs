// The show's page in headless Chromium, scenario by scenario, each checking
// what the viewer sees: the start screen and its loading bar, the picture,
// the sound clock, the messages in the page, the controls and the end screen.
// The page folder is served on 127.0.0.1 (the .gz copies to browsers that take
// gzip, as a server configured per README does); screenshots go to the output
// folder. A scenario's name as an argument runs only those named.
// usage: node browser_test.cjs PAGE-FOLDER OUT-FOLDER NATIVE-S12-HASHES [SCENARIO...]
// (puppeteer-core on NODE_PATH; NATIVE-S12-HASHES: the native build's
// 'FRAME HASH' lines of a run from /s12)
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const puppeteer = require("puppeteer-core");

const [pageFolder, outFolder, nativeS12, ...only] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Serves the page folder; the files named in missing answer 404.
function serve(missing) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const root = path.resolve(pageFolder);
    const file = path.join(root, name === "/" ? "index.html" : path.normalize(name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || missing.includes(path.basename(file))) {
      response.writeHead(404);
      response.end();
      return;
    }
    const headers = { "Content-Type": types[path.extname(file)] || "application/octet-stream" };
    let body = file;
    if (/\bgzip\b/.test(request.headers["accept-encoding"] || "") && fs.existsSync(file + ".gz")) {
      headers["Content-Encoding"] = "gzip";
      body = file + ".gz";
    }
    response.writeHead(200, headers);
    fs.createReadStream(body).pipe(response);
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// What the viewer has in front of them: a digest of the canvas (its pixels
// summed with their positions, and how many are lit), the panels shown, the
// clock's ticks and the frames of sound heard.
const viewerState = () => {
  const pixels = document.getElementById("canvas").getContext("2d").getImageData(0, 0, 320, 200).data;
  let sum = 0, lit = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const v = pixels[i] + pixels[i + 1] * 3 + pixels[i + 2] * 7;
    sum = (sum * 31 + v) % 1000000007;
    if (v) lit++;
  }
  const shown = id => !document.getElementById(id).hidden;
  const running = show.running && show.instance;
  return {
    sum, lit,
    start: shown("start"), message: shown("message") ? document.getElementById("message").textContent : "",
    end: shown("end") ? document.getElementById("end").textContent : "",
    soundBadge: shown("sound"), controls: shown("controls"), now: document.getElementById("now").textContent,
    note: document.getElementById("note").textContent,
    position: show.position, context: sound.context ? sound.context.state : "none",
    ticks: running ? show.instance._WebTicks() : -1, heard: running ? show.instance._WebFramesHeard() : -1,
    drawn: running ? show.instance.framesDrawn || 0 : 0,
  };
};

function check(condition, what, state) {
  if (!condition) throw new Error(what + (state ? " (" + JSON.stringify(state) + ")" : ""));
}

async function waitFor(page, predicate, seconds, what) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const state = await page.evaluate(viewerState);
    if (predicate(state)) return state;
    if (Date.now() > end) throw new Error(what + " (after " + seconds + " s: " + JSON.stringify(state) + ")");
    await sleep(100);
  }
}

// How far the clock's ticks are behind the sound heard, in frames (630 frames
// of sound each). The ticks move on only when the show waits, and a read may
// come late into a wait on a loaded machine: the least of a few reads.
async function clockLag(page) {
  let least = Infinity;
  for (let i = 0; i < 10; i++) {
    const state = await page.evaluate(viewerState);
    least = Math.min(least, state.heard / 630 - state.ticks);
    await sleep(30);
  }
  return least;
}

const ready = page => waitFor(page, s => s.start, 10, "no start screen")
  .then(() => page.waitForFunction(() => document.getElementById("status").textContent === "ready", { timeout: 60000 }));
const picture = page => waitFor(page, s => s.lit > 0 && s.ticks > 0, 60, "no picture after the start");

// Each scenario: the address's hash, files the server lacks, what the page
// lacks (run before its scripts), and the viewer's steps with their checks.
const scenarios = [
  {
    name: "start by click, the clock follows the sound, Esc ends, play again",
    async run(page, out) {
      await ready(page);
      await page.screenshot({ path: out("start-screen.png") });
      const focused = await page.evaluate(() => document.activeElement.id);
      check(focused === "play", "the Play button has no focus: " + focused);
      await page.click("#play");
      const loading = await picture(page);
      const first = await waitFor(page, s => s.heard > 0 && s.context === "running", 10, "the sound does not run");
      const t0 = Date.now();
      const firstLag = await clockLag(page);
      await sleep(8000);
      const later = await waitFor(page, s => s.sum !== loading.sum && s.heard > first.heard, 30,
                                  "the pictures do not change or the sound stopped");
      const seconds = (Date.now() - t0) / 1000;
      const clock = (later.heard - first.heard) / 44100 / seconds;
      const fps = (later.drawn - first.drawn) / seconds;
      check(clock > 0.9 && clock < 1.1, "the sound clock runs at " + clock.toFixed(2) + "x real time");
      const lag = await clockLag(page);
      check(Math.abs(lag - firstLag) <= 2, "the clock's ticks left the sound heard: " + firstLag + " then " + lag);
      check(fps > 20 && fps < 80, fps.toFixed(1) + " pictures drawn per second");
      await page.keyboard.press("Escape");
      const ended = await waitFor(page, s => s.end, 10, "Esc did not bring the end screen");
      check(ended.end.includes("killed."), "the end screen lacks the show's last line", ended);
      check(ended.context === "none", "the sound was not closed at the end", ended);
      await page.screenshot({ path: out("end-screen.png") });
      const again = await page.evaluate(() => document.activeElement.id);
      check(again === "again", "Play again has no focus: " + again);
      await page.click("#again");
      await waitFor(page, s => !s.end && s.ticks > 70 && s.heard > 0, 30, "play again did not play");
      return `${fps.toFixed(1)} pictures per second, sound clock at ${clock.toFixed(3)}x real time`;
    },
  },
  {
    name: "start by Esc: picture at once, sound after a click",
    // The browsers' rule, which Chromium driven from here does not keep (its
    // calls count as gestures): a context runs only after a click or a tap.
    before: () => {
      let allowed = false;
      window.addEventListener("pointerdown", event => { allowed = allowed || event.isTrusted; }, true);
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(options) {
          super(options);
          if (!allowed) this.suspend();
        }
        resume() {
          return allowed ? super.resume() : Promise.reject(new Error("not allowed"));
        }
      };
    },
    async run(page) {
      await ready(page);
      await page.keyboard.press("Escape");
      const silent = await picture(page);
      if (silent.context !== "running") {
        check(silent.soundBadge, "no 'click for sound' while the sound cannot run", silent);
        // The music goes on with the picture: the ticks follow what was mixed.
        await sleep(2000);
        const later = await page.evaluate(viewerState);
        check(later.ticks - silent.ticks > 100, "the show does not go on without sound", [silent, later]);
        check(Math.abs((later.ticks - silent.ticks) - (later.heard - silent.heard) / 630) <= 2,
              "picture and music apart without sound", [silent, later]);
        await page.mouse.click(640, 300);
      }
      const sounding = await waitFor(page, s => s.context === "running" && !s.soundBadge, 2, "no sound 2 s after a click");
      await waitFor(page, s => s.heard > sounding.heard + 4410, 5, "the sound does not advance");
      return silent.context === "running" ? "the browser let the sound start at once" : "sound after the click";
    },
  },
  {
    name: "no halcyone.data: a message",
    missing: ["halcyone.data", "halcyone.data.gz"],
    async run(page) {
      const state = await waitFor(page, s => s.message, 30, "no message");
      check(state.message.includes("halcyone.data") && !state.start, "the message does not name the data", state);
    },
  },
  {
    name: "no WebAssembly: a message",
    before: () => { delete window.WebAssembly; },
    async run(page) {
      const state = await waitFor(page, s => s.message, 10, "no message");
      check(state.message.includes("WebAssembly"), "the message does not name WebAssembly", state);
    },
  },
  {
    name: "no Web Audio: the show plays and says it is silent",
    before: () => { delete window.AudioContext; delete window.webkitAudioContext; },
    async run(page) {
      await ready(page);
      await page.click("#play");
      const state = await picture(page);
      await waitFor(page, s => s.note.includes("without sound") && s.controls, 5, "no word of the missing sound");
      const later = await waitFor(page, s => s.ticks > state.ticks + 140, 10, "the show does not go on");
      check(later.sum !== state.sum || later.lit > 0, "no picture", later);
    },
  },
  {
    name: "keys: the show takes its own, the browser keeps the rest",
    async run(page) {
      await ready(page);
      await page.click("#play");
      await picture(page);
      // [code, key, modifiers, taken by the show]
      const cases = [
        ["KeyP", "p", {}, true], ["ArrowLeft", "ArrowLeft", {}, true], ["Space", " ", {}, true],
        ["F5", "F5", {}, false], ["KeyR", "r", { ctrlKey: true }, false], ["Minus", "-", { ctrlKey: true }, false],
        ["Equal", "=", { ctrlKey: true }, false], ["Digit0", "0", { ctrlKey: true }, false],
        ["KeyL", "l", { ctrlKey: true }, false], ["KeyF", "f", { ctrlKey: true }, false], ["Tab", "Tab", {}, false],
        ["F1", "F1", {}, false], ["KeyP", "p", { altKey: true }, false], ["KeyP", "p", { metaKey: true }, false],
      ];
      const taken = await page.evaluate(cases => cases.map(([code, key, modifiers]) => {
        const event = new KeyboardEvent("keydown", { code, key, ...modifiers, bubbles: true, cancelable: true });
        document.body.dispatchEvent(event);
        document.body.dispatchEvent(new KeyboardEvent("keyup", { code, key, ...modifiers, bubbles: true }));
        return event.defaultPrevented;
      }), cases);
      const wrong = cases.filter((c, i) => taken[i] !== c[3]);
      check(wrong.length === 0, "keys taken wrongly: " + JSON.stringify(wrong));
    },
  },
  {
    name: "context suspended and resumed: picture and music held together",
    async run(page) {
      await ready(page);
      await page.click("#play");
      await picture(page);
      await waitFor(page, s => s.heard > 44100, 20, "the sound does not run");
      const lagBefore = await clockLag(page);
      await page.evaluate(() => sound.context.suspend());
      const held = await waitFor(page, s => s.context === "suspended", 2, "the context was not suspended");
      await sleep(3000);
      const still = await page.evaluate(viewerState);
      check(still.soundBadge, "no 'click for sound' while the sound is held", still);
      check(still.ticks - held.ticks <= 2 && still.heard - held.heard <= 2 * 630, "the clock ran on while held",
            [held, still]);
      await page.evaluate(() => sound.context.resume());
      await sleep(3000);
      await waitFor(page, s => s.context === "running" && s.heard > still.heard, 5, "no sound again");
      const apart = await clockLag(page) - lagBefore;
      check(Math.abs(apart) <= 2, "clock and sound heard " + apart.toFixed(1) + " frames further apart");
    },
  },
  {
    name: "picture size: the largest 4:3 rectangle, nearest-neighbour, full screen on 16:9 too",
    async run(page) {
      await ready(page);
      // A picture whose every pixel has a colour of its own tells, pixel for
      // pixel of the screenshot, which pixel of the 320 x 200 picture it shows.
      // Neighbours differ widely in colour, so that a blend of two is no pixel's.
      await page.evaluate(() => {
        document.getElementById("start").hidden = true;
        const image = new ImageData(320, 200);
        for (let y = 0; y < 200; y++) {
          for (let x = 0; x < 320; x++) {
            image.data.set([(x * 73) & 255, (y * 37) & 255, 64 + (x >> 8) * 128, 255], 4 * (y * 320 + x));
          }
        }
        document.getElementById("canvas").getContext("2d").putImageData(image, 0, 0);
      });
      // [window width, height, device pixels per CSS pixel, full screen, the picture's size in device pixels]
      const cases = [
        [1920, 1080, 1, true, 1440, 1080], [1920, 1080, 1, false, 1440, 1080], [1280, 960, 1, false, 1280, 960],
        [1366, 768, 1, false, 1024, 768], [800, 1000, 1, false, 800, 600], [1280, 720, 1.5, false, 1440, 1080],
        [333, 250, 1, false, 332, 249],
      ];
      const wrong = [];
      for (const [width, height, scale, full, pictureWidth, pictureHeight] of cases) {
        await page.setViewport({ width, height, deviceScaleFactor: scale });
        if (full) {
          await page.keyboard.press("F11");
          await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
        }
        await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const shot = await page.screenshot({ encoding: "base64" });
        const seen = await page.evaluate(async shot => {
          const image = new Image();
          image.src = "data:image/png;base64," + shot;
          await image.decode();
          const canvas = new OffscreenCanvas(image.width, image.height);
          const context = canvas.getContext("2d");
          context.drawImage(image, 0, 0);
          const pixels = context.getImageData(0, 0, image.width, image.height).data;
          // The picture's bounds on the screen (the page around it is black).
          let left = image.width, top = image.height, right = -1, bottom = -1;
          for (let y = 0; y < image.height; y++) {
            for (let x = 0; x < image.width; x++) {
              const i = 4 * (y * image.width + x);
              if (pixels[i] + pixels[i + 1] + pixels[i + 2] === 0) continue;
              left = Math.min(left, x); right = Math.max(right, x);
              top = Math.min(top, y); bottom = Math.max(bottom, y);
            }
          }
          const width = right - left + 1, height = bottom - top + 1;
          // Each screen pixel must be one picture pixel's own colour, the
          // nearest to its centre (a rounding's step either side allowed),
          // and every column and row of the picture must be seen.
          const column = [], row = [];
          for (let v = 0; v < 256; v++) {
            column[(v * 73) & 255] = v;
            row[(v * 37) & 255] = v;
          }
          const columns = new Set(), rows = new Set();
          let blended = 0, misplaced = 0;
          for (let y = top; y <= bottom; y++) {
            for (let x = left; x <= right; x++) {
              const i = 4 * (y * image.width + x);
              const sourceX = column[pixels[i]] + (pixels[i + 2] === 192 ? 256 : 0), sourceY = row[pixels[i + 1]];
              if ((pixels[i + 2] !== 64 && pixels[i + 2] !== 192) || sourceX >= 320 || sourceY >= 200) {
                blended++;
                continue;
              }
              columns.add(sourceX);
              rows.add(sourceY);
              const nearX = (x - left + 0.5) * 320 / width, nearY = (y - top + 0.5) * 200 / height;
              if (Math.abs(sourceX + 0.5 - nearX) > 1 || Math.abs(sourceY + 0.5 - nearY) > 1) misplaced++;
            }
          }
          return { left, top, width, height, blended, misplaced, columns: columns.size, rows: rows.size,
                   screen: [image.width, image.height] };
        }, shot);
        const centred = Math.abs(seen.left - (seen.screen[0] - seen.width) / 2) <= 1 &&
                        Math.abs(seen.top - (seen.screen[1] - seen.height) / 2) <= 1;
        if (seen.width !== pictureWidth || seen.height !== pictureHeight || !centred || seen.blended ||
            seen.misplaced || seen.columns !== 320 || seen.rows !== 200) {
          wrong.push({ window: [width, height, scale, full], expected: [pictureWidth, pictureHeight], seen });
        }
        if (full) {
          await page.keyboard.press("F11");
          await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
        }
      }
      check(wrong.length === 0, "pictures of the wrong size or not scaled nearest-neighbour: " + JSON.stringify(wrong));
    },
  },
  {
    name: "#/s8 start: no long task over 200 ms",
    hash: "/s8",
    before: () => {
      window.longTasks = [];
      new PerformanceObserver(list => window.longTasks.push(...list.getEntries().map(e => [e.startTime, e.duration])))
        .observe({ type: "longtask", buffered: true });
    },
    async run(page) {
      await ready(page);
      const clicked = await page.evaluate(() => performance.now());
      await page.click("#play");
      await waitFor(page, s => s.position === 8, 30, "the sunset did not start");
      await sleep(5000);
      await waitFor(page, s => s.position === 8 && s.heard > 0, 5, "the sound does not run");
      const tasks = await page.evaluate(from => window.longTasks.filter(t => t[0] >= from), clicked);
      const longest = Math.max(0, ...tasks.map(t => t[1]));
      check(longest <= 200, "a long task of " + longest.toFixed(0) + " ms", tasks);
      return "longest task " + longest.toFixed(0) + " ms";
    },
  },
  {
    name: "timeline: play from position 12, the frames of the native /s12 run tick for tick",
    hash: "/s8",
    before: () => { window.halcyoneFrameHashes = true; },
    async run(page, out) {
      // Native frame f is the picture shown during tick f + 1 of the virtual
      // clock: the last one the show published in tick f.
      const native = fs.readFileSync(nativeS12, "utf8").split("\n").filter(Boolean).map(line => line.split(" ")[1]);
      await ready(page);
      await page.click("#play");
      await waitFor(page, s => s.position === 8, 30, "the sunset did not start");
      // The sunset fades in over its first seconds.
      await sleep(7000);
      await page.mouse.move(600, 500);
      await page.mouse.move(640, 520);
      await waitFor(page, s => s.controls && s.position === 8, 20, "no controls");
      await sleep(400);
      await page.screenshot({ path: out("controls.png") });
      await page.click("#timeline button:nth-child(13)");
      await waitFor(page, s => s.position === 12, 60, "position 12 did not start");
      check(await page.evaluate(() => location.hash) === "#/s12", "the address does not say #/s12");
      await waitFor(page, s => s.position === 12 && s.ticks > 900, 60, "position 12 did not run 900 ticks");
      const published = await page.evaluate(() => Module.frameHashes.slice());
      fs.writeFileSync(out("hashes.txt"), published.join("\n") + "\n");
      const web = [];
      for (const [tick, hash] of published.map(line => line.split(" "))) web[Number(tick)] = hash;
      for (let tick = 1; tick < web.length; tick++) web[tick] = web[tick] || web[tick - 1];
      // In real time loading takes ticks the virtual clock does not have, and
      // the show's waits for the music take them back: the pictures come in
      // the native order, none foreign, runs of one picture longer or shorter.
      const pictures = frames => frames.filter((hash, tick) => hash !== frames[tick - 1]);
      const webPictures = pictures(web), nativePictures = pictures(native);
      let k = 0;
      for (const hash of webPictures) {
        while (k < nativePictures.length && nativePictures[k] !== hash) k++;
        check(k < nativePictures.length, "a picture after the jump that the native run does not show in this order: " +
              hash + " at tick " + web.indexOf(hash));
      }
      // Once the music leads, tick for tick: each tick shows the native frame
      // a fixed number of ticks earlier, or, when the page fell behind and the
      // show skipped a frame, still the picture before.
      let change = web.length - 1;
      while (change > 0 && web[change] === web[change - 1]) change--;
      const lag = change - native.indexOf(web[change]);
      const exact = tick => web[tick] === native[tick - lag];
      let from = web.length - 1, held = 0;
      while (from > lag && (exact(from - 1) || web[from - 1] === web[from - 2])) from--;
      for (let tick = from; tick < web.length; tick++) held += exact(tick) ? 0 : 1;
      const inStep = web.length - from;
      check(inStep >= 400, "only the last " + inStep + " of " + web.length + " ticks show the native frames in step",
            web.slice(from - 3, from + 3));
      check(held <= inStep / 10, held + " of the last " + inStep + " ticks held a picture instead of the native frame");
      return `${webPictures.length} pictures in the native order over ${web.length} ticks, the last ${inStep} ` +
             `each the native frame ${lag} ticks earlier (${held} held)`;
    },
  },
];

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "halcyone-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium-headless-shell",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile],
  });
  let failed = 0;
  try {
    for (const [index, scenario] of scenarios.entries()) {
      if (only.length && !only.some(name => scenario.name.includes(name))) continue;
      const server = await serve(scenario.missing || []);
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 1280, height: 960 });
      const errors = [];
      page.on("pageerror", error => errors.push(String(error)));
      if (scenario.before) await page.evaluateOnNewDocument(scenario.before);
      const out = name => path.join(outFolder, (index + 1) + "-" + name);
      try {
        await page.goto("http://127.0.0.1:" + server.address().port + "/#" + (scenario.hash || ""), { waitUntil: "load" });
        const note = await scenario.run(page, out);
        check(errors.length === 0, "errors in the page: " + errors.join("; "));
        console.log("browser test: passed: " + scenario.name + (note ? " (" + note + ")" : ""));
      } catch (error) {
        failed++;
        console.error("browser test: FAILED: " + scenario.name + ": " + error.message);
        await page.screenshot({ path: out("failed.png") }).catch(() => {});
      } finally {
        await context.close();
        server.close();
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (failed) process.exitCode = 1;
})().catch(error => {
  console.error("browser test: " + error);
  process.exitCode = 1;
});
