// The station console's page. Every text from the journal or the reader is put on the page
// as text (textContent), never as markup. The page polls /api/status once a second.
"use strict";

const pollMs = 1000;
let cursor = 0;
let selected = null;        // the open batch's name
let selectedSignature = ""; // its counts when its queue was last drawn
let scoring = false;
let more = false;           // the last status had more events to hand out
let readOnly = false;       // the console shows the site's server: no decisions, no scans
let token = sessionStorage.getItem("kesvar-token") || "";

function $(id) { return document.getElementById(id); }

// An element with text children or elements, and attributes set as properties.
function el(tag, properties, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(properties || {})) {
    if (name === "dataset") Object.assign(node.dataset, value);
    else node[name] = value;
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

const svgNamespace = "http://www.w3.org/2000/svg";

// An SVG element with its attributes, all numbers or fixed words.
function svg(tag, attributes) {
  const node = document.createElementNS(svgNamespace, tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, String(value));
  return node;
}

function tell(text) { $("message").textContent = text; }

async function api(method, path, body) {
  const headers = {};
  if (token) headers["X-Kesvar-Token"] = token;
  const options = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  if (response.status === 401) $("token-box").hidden = false;
  return response;
}

async function apiJson(method, path, body) {
  const response = await api(method, path, body);
  const data = await response.json().catch(() => ({ error: "the console's answer is not JSON" }));
  if (!response.ok) throw new Error(data.error || ("HTTP " + response.status));
  return data;
}

function batchPath(name, rest) { return "/api/batches/" + encodeURIComponent(name) + "/" + rest; }

function cell(value, className) { return el("td", { className: className || "number" }, value); }

function drawBatches(status) {
  const body = $("batches").querySelector("tbody");
  const rows = [];
  for (const batch of status.batches) {
    const scanningHere = status.scan && status.scan.running && status.scan.batch === batch.batch;
    const state = batch.scanning ? batch.state + " (scanning)" : batch.state;
    const buttons = el("span", { className: "actions" },
      el("button", { type: "button", className: "open", onclick: () => openBatch(batch.batch) }, "Open"));
    const actions = el("td", {}, buttons);
    if (scanningHere) {
      buttons.append(el("button", { type: "button", className: "stop", onclick: () => stopBatch(batch.batch) }, "Stop"));
    } else if (status.canStart && batch.state !== "closed" && !batch.scanning) {
      buttons.append(el("button", { type: "button", className: "resume", onclick: () => startBatch(batch.batch) }, "Resume"));
    }
    const row = el("tr", { dataset: { batch: batch.batch } },
      cell(batch.batch, "name"), cell(batch.station, "station"), cell(state, "state"),
      cell(batch.sheets), cell(batch.decoded), cell(batch.review), cell(batch.inDoubt),
      cell(batch.failed), cell(batch.duplicates), actions);
    if (batch.batch === selected) row.className = "selected";
    rows.push(row);
  }
  body.replaceChildren(...rows);
  $("start-form").hidden = !status.canStart;
  const scan = status.scan;
  if (scan) {
    const what = scan.running ? "scanning " + scan.batch : "the scan of " + scan.batch + " ended (status " + scan.exitStatus + ")";
    $("scan").textContent = what + "\n" + scan.lines.slice(-4).join("\n");
  }
}

async function poll() {
  try {
    const status = await apiJson("GET", "/api/status?since=" + cursor);
    $("connection").textContent = "live";
    cursor = status.cursor;
    more = status.more;
    scoring = status.scoring;
    readOnly = status.readOnly;
    drawBatches(status);
    const open = status.batches.find((batch) => batch.batch === selected);
    if (open) {
      const signature = [open.sheets, open.review, open.inDoubt, open.failed, open.duplicates, cursor].join("/");
      if (signature !== selectedSignature) {
        selectedSignature = signature;
        await drawBatch();
      }
    }
  } catch (error) {
    $("connection").textContent = "not connected: " + error.message;
  }
  setTimeout(poll, more ? 0 : pollMs);
}

async function openBatch(name) {
  selected = name;
  selectedSignature = "";
  $("batch").hidden = false;
  $("batch-name").textContent = name;
  await drawBatch();
}

function answerGrid(layout, sheet) {
  if (!layout.fields.length || !sheet.answers.length) return null;
  const grid = el("table", { className: "grid" });
  const labels = [...new Set(layout.fields.flatMap((field) => [...field.labels]))];
  grid.append(el("tr", {}, el("th", {}, "question"), ...labels.map((label) => el("th", {}, label))));
  layout.fields.forEach((field, i) => {
    const value = sheet.answers[i];
    const row = el("tr", {}, el("th", {}, field.question));
    for (const label of labels) {
      const td = el("td", {}, field.labels.includes(label) ? "" : "·");
      if (value === label) td.className = "marked";
      if (value === layout.multiMark && field.labels.includes(label)) td.className = "multi";
      row.append(td);
    }
    grid.append(row);
  });
  return grid;
}

// The barcode samples of a sheet whose barcode was not decoded, as a line over the sample
// number: the reflectance from 0 (bottom) to 255 (top).
async function drawWaveform(box, name, sheet) {
  try {
    const wave = await apiJson("GET", batchPath(name, "sheets/" + sheet + "/waveform"));
    const samples = wave.samples.map(Number).filter((value) => Number.isFinite(value));
    const width = 640, height = 120;
    const step = samples.length > 1 ? width / (samples.length - 1) : 0;
    const points = samples.map((value, i) => (i * step).toFixed(1) + "," + (height - (value / 255) * height).toFixed(1));
    const plot = svg("svg", { class: "waveform-plot", viewBox: "0 0 " + width + " " + height, width, height, role: "img" });
    const title = svg("title");
    title.textContent = "the barcode samples of sheet " + sheet;
    plot.append(title,
      svg("rect", { x: 0, y: 0, width, height, fill: "#ffffff", stroke: "#d5d9e0" }),
      svg("polyline", { points: points.join(" "), fill: "none", stroke: "#1f3a5f", "stroke-width": 1 }));
    const lines = wave.fromLine === null ? "" : ", lines " + Number(wave.fromLine) + " to " + Number(wave.toLine);
    box.replaceChildren(el("div", { className: "muted" }, "barcode waveform: " + samples.length + " samples" + lines), plot);
  } catch (error) {
    box.textContent = "barcode waveform: " + error.message;
  }
}

async function decide(sheet, body) {
  try {
    await apiJson("POST", batchPath(selected, "decisions"), Object.assign({ sheet }, body));
    tell("sheet " + sheet + ": " + body.decision + " recorded");
    selectedSignature = "";
    await drawBatch();
  } catch (error) {
    tell("sheet " + sheet + ": " + error.message);
  }
}

function sheetCard(layout, sheet) {
  const barcodeInput = el("input", { placeholder: "barcode", className: "barcode" });
  const questionInput = el("input", { placeholder: "question", type: "number", min: 1, className: "question" });
  const answerInput = el("input", { placeholder: "answer", maxLength: 1, className: "answer" });
  const reasons = el("ul", { className: "reasons" },
    ...sheet.reasons.map((reason) => {
      const words = reason.reason.replaceAll("_", " ");
      return el("li", {}, words + (reason.detail && reason.detail !== words ? ": " + reason.detail : ""));
    }));
  let waveform = null;
  if (sheet.waveform) {
    waveform = el("div", { className: "waveform" }, "barcode waveform: loading");
    drawWaveform(waveform, selected, sheet.sheet);
  }
  return el("div", { className: "sheet", dataset: { sheet: sheet.sheet } },
    el("h4", {}, "Sheet " + sheet.sheet + " · barcode ", el("span", { className: "record" }, sheet.barcode === null ? "none" : sheet.barcode),
      el("span", { className: "muted" }, " · " + sheet.outcome + " · " + sheet.review)),
    reasons,
    el("div", {}, "record ", el("span", { className: "record" }, sheet.record)),
    answerGrid(layout, sheet),
    waveform,
    readOnly ? null : el("div", { className: "actions" },
      el("button", { type: "button", className: "accept", onclick: () => decide(sheet.sheet, { decision: "accept" }) }, "Accept"),
      el("button", { type: "button", className: "reject", onclick: () => decide(sheet.sheet, { decision: "reject" }) }, "Reject"),
      barcodeInput,
      el("button", { type: "button", className: "correct-barcode",
        onclick: () => decide(sheet.sheet, { decision: "correct", barcode: barcodeInput.value }) }, "Correct barcode"),
      questionInput, answerInput,
      el("button", { type: "button", className: "correct-answer",
        onclick: () => decide(sheet.sheet, { decision: "correct", question: Number(questionInput.value), answer: answerInput.value }) }, "Correct answer")));
}

async function drawBatch() {
  const name = selected;
  try {
    const review = await apiJson("GET", batchPath(name, "review"));
    if (name !== selected) return;
    $("queue-count").textContent = review.waiting + " waiting" + (review.layoutError ? " · " + review.layoutError : "");
    $("queue").replaceChildren(...review.sheets.map((sheet) => sheetCard(review.layout, sheet)));
  } catch (error) {
    tell(error.message);
  }
  $("scores-box").hidden = !scoring;
  if (scoring) await drawScores(name);
}

function share(value) { return value === null ? "–" : value.toFixed(2); }

async function drawScores(name) {
  try {
    const scores = await apiJson("GET", batchPath(name, "scores"));
    const t = scores.totals;
    $("scores-summary").textContent = t.sheets + " sheets scored · mean " + t.mean + " · median " + t.median +
      " · sd " + t.standardDeviation + " · " + scores.reliability.method + " " + share(scores.reliability.value) +
      (scores.pending.length ? " · " + scores.pending.length + " still waiting for review" : "");
    $("items").querySelector("tbody").replaceChildren(...scores.items.map((item) => el("tr", {},
      cell(item.question), cell(item.dropped ? "dropped" : share(item.facility)), cell(share(item.discrimination)),
      cell(Object.entries(item.choices).map(([choice, c]) => choice + " " + c.count).join("  ") +
        "  blank " + item.blank.count + "  multi " + item.multi.count, "choices"))));
    const picture = await api("GET", batchPath(name, "histogram.png"));
    if (picture.ok) {
      const image = $("histogram");
      const old = image.src;
      image.src = URL.createObjectURL(await picture.blob());
      if (old.startsWith("blob:")) URL.revokeObjectURL(old);
    }
  } catch (error) {
    $("scores-summary").textContent = error.message;
  }
}

async function download(format) {
  if (!selected) return;
  const response = await api("GET", batchPath(selected, "export?format=" + format));
  if (!response.ok) { tell("the export failed: HTTP " + response.status); return; }
  const disposition = response.headers.get("Content-Disposition") || "";
  const match = /filename="([^"]+)"/.exec(disposition);
  const link = el("a", { href: URL.createObjectURL(await response.blob()), download: match ? match[1] : "export." + format });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function startBatch(name, cards) {
  try {
    await apiJson("POST", batchPath(name, "start"), cards ? { cards } : {});
    tell("scanning " + name);
    openBatch(name);
  } catch (error) {
    tell(error.message);
  }
}

async function stopBatch(name) {
  try {
    await apiJson("POST", batchPath(name, "stop"), {});
    tell("stopping " + name + " after the sheet in hand");
  } catch (error) {
    tell(error.message);
  }
}

document.addEventListener("DOMContentLoaded", () => {
  $("start-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const cards = Number($("start-cards").value) || undefined;
    startBatch($("start-name").value, cards);
  });
  $("export-csv").addEventListener("click", () => download("csv"));
  $("export-json").addEventListener("click", () => download("json"));
  $("token-save").addEventListener("click", () => {
    token = $("token").value;
    sessionStorage.setItem("kesvar-token", token);
    $("token-box").hidden = true;
  });
  poll();
});
