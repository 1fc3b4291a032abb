// Opens the report of every example in headless Chromium and checks that it draws: no console
// error, no request to the network, every chart drawn on a non-blank canvas, as many charts as
// the page's data calls for.
// Saves screenshots of each page and of each of its sections into the output folder.
//
//   node report_browser_test.mjs --microcosm BIN --chromium BROWSER --examples DIR --out DIR
//
// Chromium is driven through the DevTools protocol over a pipe (--remote-debugging-pipe), so
// that the test needs nothing but Node and Chromium. Exits 77 (skipped) when either is missing.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith("--") ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
);
const microcosm = args.microcosm;
const chromium = args.chromium || "/usr/bin/chromium";
const examples = args.examples;
const out = args.out;
if (!chromium || !fs.existsSync(chromium)) {
  console.log(`skipped: no Chromium at "${chromium}" (scripts/setup-deps.sh test installs it)`);
  process.exit(77);
}
fs.mkdirSync(out, { recursive: true });

// A DevTools protocol connection over Chromium's pipe: messages are JSON ended by a NUL byte.
class Browser {
  constructor(executable, profile) {
    this.process = spawn(executable, [
      "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
      "--no-first-run", "--no-default-browser-check", "--disable-extensions",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-dev-shm-usage", "--hide-scrollbars", "--mute-audio",
      `--user-data-dir=${profile}`, "about:blank",
    ], { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    this.stderr = "";
    this.process.stderr.on("data", (chunk) => (this.stderr += chunk));
    this.next = 1;
    this.waiting = new Map();
    this.listeners = [];
    let buffer = Buffer.alloc(0);
    this.process.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
        const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
        buffer = buffer.subarray(end + 1);
        if (message.id !== undefined && this.waiting.has(message.id)) {
          const { resolve, reject, method } = this.waiting.get(message.id);
          this.waiting.delete(message.id);
          if (message.error) reject(new Error(`${method}: ${message.error.message}`));
          else resolve(message.result);
        } else if (message.method) {
          this.listeners.forEach((listener) => listener(message));
        }
      }
    });
    // A browser that dies or never starts fails every call waiting for it, with what it said.
    this.exited = new Promise((resolve) => this.process.on("exit", resolve));
    this.exited.then((code) => {
      for (const { reject, method } of this.waiting.values()) {
        reject(new Error(`${method}: Chromium exited (${code}): ${this.stderr.slice(-2000)}`));
      }
      this.waiting.clear();
    });
    // A write to a browser that is gone fails here too; its exit above says why.
    this.process.stdio[3].on("error", () => {});
    this.process.on("error", (error) => {
      for (const { reject } of this.waiting.values()) reject(error);
      this.waiting.clear();
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`${method}: no answer from Chromium within 60 s`));
      }, 60000);
      const settle = (f) => (value) => {
        clearTimeout(timer);
        f(value);
      };
      this.waiting.set(id, { resolve: settle(resolve), reject: settle(reject), method });
      this.process.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }
  async close() {
    try {
      await Promise.race([this.send("Browser.close"), new Promise((r) => setTimeout(r, 5000))]);
    } catch {
      // Already gone.
    }
    await Promise.race([this.exited, new Promise((r) => setTimeout(r, 5000))]);
    if (this.process.exitCode === null) this.process.kill("SIGKILL");
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The charts the page's data calls for, counted here without the page's own code.
function expectedCharts(html) {
  const open = '<script type="application/json" id="report-data">';
  const from = html.indexOf(open) + open.length;
  const data = JSON.parse(html.slice(from, html.indexOf("</script>", from)));
  const populations = data.populations.length;
  const substrates = data.substrates.length;
  const spaceFields = data.space.frames.length > 0 ? populations + substrates : 0;
  const alleleCharts = new Set(data.alleles.rows.map((row) => row[0])).size;
  return (populations > 0 ? 1 : 0) + (substrates > 0 ? 1 : 0) + spaceFields + alleleCharts;
}

async function checkPage(browser, page, name) {
  const problems = [];
  const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
  const call = (method, params) => browser.send(method, params, sessionId);
  const listener = (message) => {
    if (message.sessionId !== sessionId) return;
    if (message.method === "Runtime.consoleAPICalled" && ["error", "assert"].includes(message.params.type)) {
      problems.push("console error: " + message.params.args.map((a) => a.value ?? a.description).join(" "));
    } else if (message.method === "Runtime.exceptionThrown") {
      const d = message.params.exceptionDetails;
      problems.push("exception: " + (d.exception?.description || d.text));
    } else if (message.method === "Network.requestWillBeSent" && !/^(file|data|blob|about):/.test(message.params.request.url)) {
      // The page must open offline: everything it needs is inside it.
      problems.push("network request: " + message.params.request.url);
    } else if (message.method === "Log.entryAdded" && message.params.entry.level === "error") {
      problems.push("browser error: " + message.params.entry.text + " " + (message.params.entry.url || ""));
    }
  };
  browser.listeners.push(listener);
  await call("Runtime.enable");
  await call("Log.enable");
  await call("Page.enable");
  await call("Network.enable");
  await call("Performance.enable", { timeDomain: "threadTicks" });
  await call("Emulation.setDeviceMetricsOverride", { width: 1300, height: 900, deviceScaleFactor: 1, mobile: false });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await call("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    return result.value;
  };

  const started = Date.now();
  await call("Page.navigate", { url: "file://" + path.resolve(page) });
  let state = null;
  while (Date.now() - started < 60000) {
    state = await evaluate("document.readyState === 'complete' && window.reportStatus ? JSON.stringify(window.reportStatus) : null").catch(() => null);
    if (state && JSON.parse(state).done) break;
    await sleep(100);
  }
  const seconds = (Date.now() - started) / 1000;
  // CPU time of the page's main thread: the time to open it on an idle machine, whatever else
  // the machine is doing meanwhile.
  const { metrics } = await call("Performance.getMetrics");
  const cpuSeconds = metrics.filter((m) => ["ScriptDuration", "LayoutDuration", "RecalcStyleDuration"].includes(m.name)).reduce((sum, m) => sum + m.value, 0);
  const taskSeconds = (metrics.find((m) => m.name === "TaskDuration") || { value: 0 }).value;
  state = state ? JSON.parse(state) : null;
  const expected = expectedCharts(fs.readFileSync(page, "utf8"));
  if (!state || !state.done) {
    problems.push("the page did not finish drawing within 60 s");
  } else {
    state.errors.forEach((e) => problems.push("chart error: " + e));
    if (state.expected !== expected) problems.push(`the page planned ${state.expected} charts, its data calls for ${expected}`);
    if (state.drawn !== expected) problems.push(`${state.drawn} of ${expected} charts drawn`);
  }
  // Every chart: a canvas of some size with more than one colour on it.
  const canvases = await evaluate(`[...document.querySelectorAll('.chart')].map((chart) => {
    const canvas = chart.querySelector('canvas');
    if (!canvas || canvas.width === 0 || canvas.height === 0) return 'no canvas';
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const first = pixels.slice(0, 4).join();
    for (let i = 4; i < pixels.length; i += 4) {
      if (pixels.slice(i, i + 4).join() !== first) return 'drawn';
    }
    return 'blank';
  })`);
  if (canvases.length !== expected) problems.push(`${canvases.length} chart elements, expected ${expected}`);
  canvases.forEach((c, i) => c !== "drawn" && problems.push(`chart ${i + 1}: ${c}`));

  // The slider brings another record into every map.
  const moved = await evaluate(`(async () => {
    const slider = document.getElementById('record-slider');
    if (slider.disabled) return 'no slider';
    slider.value = '0';
    slider.dispatchEvent(new Event('input'));
    await new Promise((r) => setTimeout(r, 300));
    return document.getElementById('record-label').textContent;
  })()`);
  if (!/iteration/.test(moved) && moved !== "no slider") problems.push("the slider did not change the record: " + moved);
  await evaluate(`(() => { const s = document.getElementById('record-slider');
    s.value = s.max; s.dispatchEvent(new Event('input'));
    document.getElementById('script-details').open = true; })()`);
  await sleep(300);

  // Screenshots: the whole page, then each section.
  const { cssContentSize } = await call("Page.getLayoutMetrics");
  const shot = async (file, clip) => {
    const { data } = await call("Page.captureScreenshot", { format: "png", captureBeyondViewport: true, clip: { ...clip, scale: 1 } });
    fs.writeFileSync(path.join(out, file), Buffer.from(data, "base64"));
  };
  await shot(`${name}.png`, { x: 0, y: 0, width: cssContentSize.width, height: Math.min(cssContentSize.height, 16000) });
  const sections = await evaluate(`[...document.querySelectorAll('section')].map((s) => {
    const r = s.getBoundingClientRect();
    return { id: s.id, x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width, height: r.height };
  })`);
  for (const s of sections) {
    await shot(`${name}-${s.id}.png`, { x: s.x, y: s.y, width: s.width, height: Math.min(s.height, 4000) });
  }
  await browser.send("Target.closeTarget", { targetId });
  browser.listeners = browser.listeners.filter((l) => l !== listener);
  return { problems, seconds, cpuSeconds, taskSeconds, charts: expected };
}

// The options of an example's "// options:" line, as the golden tests run it.
function exampleOptions(script) {
  const line = fs.readFileSync(script, "utf8").split("\n").find((l) => l.startsWith("// options:"));
  const options = line ? line.slice("// options:".length).trim().split(/\s+/).filter(Boolean) : [];
  return options.length > 0 ? options : ["--seed", "1"];
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "microcosm-report-"));
const browser = new Browser(chromium, path.join(scratch, "profile"));
let failed = 0;
let passed = 0;
try {
  // --page FILE checks a page already written instead of the examples' reports.
  if (args.page) {
    const { problems, seconds, charts, cpuSeconds, taskSeconds } = await checkPage(browser, args.page, path.basename(path.dirname(path.resolve(args.page))))
      .catch((error) => ({ problems: [String(error.message || error)], seconds: 0, charts: 0, cpuSeconds: 0, taskSeconds: 0 }));
    console.log(`${args.page}: ${charts} charts, drawn ${seconds.toFixed(2)} s after it was opened; main thread busy ${taskSeconds.toFixed(2)} s (script, layout, style ${cpuSeconds.toFixed(2)} s)` + (problems.length ? "\n  " + problems.join("\n  ") : ""));
    problems.length ? failed++ : passed++;
  }
  const scripts = args.page ? [] : fs.readdirSync(examples).filter((f) => f.endsWith(".txt")).sort();
  for (const file of scripts) {
    const name = path.basename(file, ".txt");
    const folder = path.join(scratch, name);
        // The options after the script: its run parameter may be positional.
    const run = spawnSync(microcosm, ["-q", "--report", "-o", folder, path.join(examples, file), ...exampleOptions(path.join(examples, file))], { encoding: "utf8" });
    const page = path.join(folder, "report.html");
    if (run.status !== 0 || !fs.existsSync(page)) {
      console.log(`FAILED ${name}: microcosm exited ${run.status}\n${run.stdout}${run.stderr}`);
      failed++;
      continue;
    }
    const { problems, seconds, charts, taskSeconds } = await checkPage(browser, page, name).catch((error) => ({
      problems: [String(error && error.message ? error.message : error)], seconds: 0, charts: 0, taskSeconds: 0,
    }));
    const size = (fs.statSync(page).size / 1e6).toFixed(2);
    if (problems.length > 0) {
      console.log(`FAILED ${name} (${size} MB, ${charts} charts):\n  ` + problems.join("\n  "));
      failed++;
    } else {
      console.log(`ok ${name}: ${charts} charts drawn, ${size} MB, ${seconds.toFixed(2)} s to draw ` +
        `(main thread busy ${taskSeconds.toFixed(2)} s)`);
      passed++;
    }
  }
} finally {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(`screenshots in ${out}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
