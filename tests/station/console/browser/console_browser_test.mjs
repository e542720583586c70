// The station console in the system's headless Chromium, driven by playwright-core: omr
// serve on a free loopback port, a batch started from the page and scanned on the emulated
// reader in real time. The page must show the counts rising while the batch is scanned,
// resolve a review item, download the export and draw the histogram; a batch name made of
// markup must stay text. It leaves a screenshot of the page (docs/console.png comes from it).
//
// Settings: OMR (the omr program), KESVAR_SOURCE_DIR, KESVAR_CHROMIUM (the browser; by
// default chromium on PATH), SCREENSHOT (where the picture goes).
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter } from "node:path";
import assert from "node:assert/strict";

// A machine without the browser test's pieces skips it, except in CI (CI set), where the
// project's scripts install them and a skip would hide that the test never ran.
const kSkip = process.env.CI ? 1 : 77;
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("playwright-core is not installed: run scripts/install-deps.sh (npm ci)");
  process.exit(kSkip);
}

function findChromium() {
  if (process.env.KESVAR_CHROMIUM) return process.env.KESVAR_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      if (existsSync(join(folder, name))) return join(folder, name);
    }
  }
  return null;
}

const executablePath = findChromium();
if (!executablePath) {
  console.log("no chromium on PATH and no KESVAR_CHROMIUM: run scripts/install-deps.sh");
  process.exit(kSkip);
}

const docs = join(process.env.KESVAR_SOURCE_DIR, "docs", "scoring");
const folder = mkdtempSync(join(tmpdir(), "console-browser-"));
const sheets = 40;
// The quiz deck: every sheet its own student number, but sheet 4's scanned too blurred to be
// decoded (its waveform is kept) and sheet 7 with two marks on question 2.
let deck = "";
const answers = ["1ABCDA", "1DBCAB", "1ABCDB", "1CDACC", "1ABDDA"];
for (let i = 1; i <= sheets; ++i) {
  deck += "card: " + (i === 7 ? "1A*CDA" : answers[i % answers.length]) + "\n";
  deck += "barcode: code128 2024" + String(i).padStart(8, "0") + "\n";
  if (i === 4) deck += "sensor: blur=3 seed=5\n";
}
writeFileSync(join(folder, "deck.txt"), deck);

const serve = spawn(process.env.OMR, ["serve", "--journal", join(folder, "station.journal"),
  "--listen", "127.0.0.1:0", "--format", join(docs, "quiz5.txt"), "--key", join(docs, "quiz5_key.txt"),
  "--deck", join(folder, "deck.txt"), "--station", "desk1"],
  { env: { ...process.env, KESVAR_EMU_REAL_TIME: "on" }, stdio: ["ignore", "ignore", "pipe"] });
const url = await new Promise((resolve, reject) => {
  let said = "";
  serve.stderr.on("data", (chunk) => {
    said += chunk;
    const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(said);
    if (found) resolve(found[0]);
  });
  serve.on("exit", (status) => reject(new Error("omr serve ended (" + status + "): " + said)));
  setTimeout(() => reject(new Error("omr serve did not say where it listens: " + said)), 20000);
});

const browser = await chromium.launch({
  executablePath,
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run"],
});
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  page.setDefaultTimeout(30000);
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("dialog", (dialog) => { problems.push("a dialog: " + dialog.message()); dialog.dismiss(); });
  await page.goto(url);
  await page.waitForSelector("#connection:text('live')");

  // A batch started from the page.
  const name = "quiz-0424";
  await page.fill("#start-name", name);
  await page.click("#start");
  const sheetsCell = "#batches tbody tr td:nth-child(4)";
  await page.waitForFunction((cell) => Number(document.querySelector(cell)?.textContent) >= 2, sheetsCell);
  const early = Number(await page.textContent(sheetsCell));
  await page.waitForFunction(([cell, then]) => Number(document.querySelector(cell).textContent) > then,
    [sheetsCell, early]);
  const later = Number(await page.textContent(sheetsCell));
  assert.ok(later > early, "the count of sheets rises while the batch is scanned: " + early + " then " + later);
  assert.match(await page.textContent("#batches tbody tr td:nth-child(3)"), /scanning/);

  await page.waitForFunction(() => document.querySelector("#batches tbody tr td:nth-child(3)").textContent === "closed",
    null, { timeout: 60000 });
  assert.equal(Number(await page.textContent(sheetsCell)), sheets);

  // The review queue: sheets 4 and 7. Sheet 7 accepted from the page leaves it.
  await page.waitForSelector(".sheet[data-sheet='7']");
  assert.equal(await page.locator(".sheet").count(), 2);
  assert.match(await page.textContent(".sheet[data-sheet='4'] .reasons"), /barcode not decoded/);
  assert.match(await page.textContent(".sheet[data-sheet='7'] .reasons"), /multiple marks/);
  assert.equal(await page.locator(".sheet[data-sheet='7'] .grid td.multi").count(), 4);
  // Sheet 4's waveform: the samples the emulated sensor sent, drawn as one point each.
  const plot = ".sheet[data-sheet='4'] svg.waveform-plot polyline";
  await page.waitForSelector(plot);
  const sent = spawnSync(process.env.OMR, ["synth", "--type", "code128", "--text", "202400000004",
    "--blur", "3", "--seed", "5"], { encoding: "utf8" }).stdout.trim().split(/\s+/).map(Number);
  const wave = await page.evaluate(async (path) => (await fetch(path)).json(), "/api/batches/" + name + "/sheets/4/waveform");
  assert.deepEqual(wave.samples, sent);
  const points = (await page.getAttribute(plot, "points")).split(" ");
  assert.equal(points.length, sent.length);
  assert.equal(Number(points[0].split(",")[1]), Number((120 - sent[0] / 255 * 120).toFixed(1)));
  assert.equal(await page.locator(".sheet[data-sheet='7'] svg").count(), 0);
  await page.click(".sheet[data-sheet='7'] button.accept");
  await page.waitForSelector(".sheet[data-sheet='7']", { state: "detached" });
  assert.match(await page.textContent("#queue-count"), /^1 waiting/);
  await page.waitForFunction(() => document.querySelector("#batches tbody tr td:nth-child(6)").textContent === "1");

  // The histogram, drawn by the station's scoring.
  await page.waitForFunction(() => document.querySelector("#histogram").naturalWidth === 800);
  assert.match(await page.textContent("#scores-summary"), /^40 sheets scored/);

  // The export downloads, with the decision applied.
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#export-csv")]);
  assert.equal(download.suggestedFilename(), "quiz-0424-reviewed.csv");
  const csv = readFileSync(await download.path(), "utf8");
  assert.match(csv, /^sheet,state,barcode,barcode_ok,record,review\n/);
  assert.match(csv, /\n7,stored,202400000007,1,1A\*CDA,accepted\n/);
  assert.equal(csv.trim().split("\n").length, sheets + 1);

  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: process.env.SCREENSHOT || join(folder, "console.png"), fullPage: true });

  // A batch whose name is markup: one sheet of it, and the name stays text everywhere.
  const markup = "quiz <img src=x onerror=window.pwned=1>";
  await page.fill("#start-name", markup);
  await page.fill("#start-cards", "1");
  await page.click("#start");
  await page.waitForFunction((text) => [...document.querySelectorAll("#batches td.name")].some((cell) => cell.textContent === text), markup);
  await page.waitForFunction(() => document.querySelector("#batch-name").textContent.startsWith("quiz <img"));
  await page.waitForFunction(() => /ended/.test(document.querySelector("#scan").textContent), null, { timeout: 60000 });
  assert.equal(await page.locator("#batches img, #batch-name img, #scan img, #queue img").count(), 0, "the name stays text");
  assert.equal(await page.evaluate(() => window.pwned), undefined, "no markup from data ran");
  assert.deepEqual(problems, []);
  console.log("the console in Chromium: counts rose " + early + " -> " + later + ", a decision, the export, the histogram");
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await browser.close();
  serve.kill("SIGTERM");
  await new Promise((resolve) => serve.on("exit", resolve));
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
