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
    name: "timeline: play from position 12, the frames of the native /s12 run",
    hash: "/s8",
    before: () => { window.halcyoneFrameHashes = true; },
    async run(page, out) {
      // The native run's pictures. In real time the show's loading takes time
      // the virtual clock does not, so a picture may come some ticks later;
      // the one on screen at the end of each tick must be one of the native run's.
      const native = new Set(fs.readFileSync(nativeS12, "utf8").split("\n").filter(Boolean).map(l => l.split(" ")[1]));
      await ready(page);
      await page.click("#play");
      await waitFor(page, s => s.position === 8, 30, "the sunset did not start");
      // The sunset fades in over its first seconds.
      await sleep(7000);
      await page.mouse.move(600, 500);
      await page.mouse.move(640, 520);
      const shown = await waitFor(page, s => s.controls && s.position === 8, 20, "no controls");
      await sleep(400);
      await page.screenshot({ path: out("controls.png") });
      await page.click("#timeline button:nth-child(13)");
      await waitFor(page, s => s.position === 12, 60, "position 12 did not start");
      check(await page.evaluate(() => location.hash) === "#/s12", "the address does not say #/s12");
      await sleep(6000);
      const shownAt = new Map(await page.evaluate(() => Module.frameHashes.map(line => line.split(" "))));
      const differ = [...shownAt].filter(([, hash]) => !native.has(hash));
      check(shownAt.size > 100, "only " + shownAt.size + " ticks with pictures after the jump");
      check(new Set(shownAt.values()).size > 50, "the pictures after the jump hardly change");
      check(differ.length === 0, differ.length + " of " + shownAt.size + " pictures not in the native /s12 run",
            differ.slice(0, 5));
      void shown;
      return shownAt.size + " pictures, each one of the native run's";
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
