// The viewer's page: fetches the latest frame at its own pace (/frame?after=N waits for a newer
// one), draws depth with the colour ramp of the korvane tool, amplitude and confidence in grey,
// and reads the raw values of the pixel under the cursor. Frames published while this page was
// busy are never sent to it: it counts them from the gaps of the publication numbers.
"use strict";
const viewer = window.korvaneViewer = {frames: 0, dropped: 0, last: 0, frame: null};
const $ = (id) => document.getElementById(id);
let status = null;
let shownTimes = [];
let hover = null;

function ramp(t) {  // the same jet-like ramp as KorvaneDepthCamera.images.colour_map
  const c = (x) => Math.max(0, Math.min(1, 1.5 - Math.abs(x)));
  return [c(4 * t - 1) * 255 | 0, c(4 * t - 2) * 255 | 0, c(4 * t - 3) * 255 | 0];
}

function decode(buffer) {
  const view = new DataView(buffer);
  const length = view.getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  const n = header.width * header.height;
  const start = 4 + length;
  const plane = (i) => new Uint16Array(buffer.slice(start + 2 * n * i, start + 2 * n * (i + 1)));
  return {header, depth: plane(0), amplitude: plane(1), confidence: plane(2)};
}

function draw(canvas, w, h, fill) {
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const ctx = canvas.getContext("2d");
  const image = ctx.createImageData(w, h);
  fill(image.data);
  ctx.putImageData(image, 0, 0);
}

function grey(values) {
  let max = 1;
  for (let i = 0; i < values.length; i += 7) if (values[i] > max) max = values[i];
  return (data) => {
    for (let i = 0; i < values.length; i++) {
      const g = Math.min(255, 255 * values[i] / max) | 0;
      data[4 * i] = data[4 * i + 1] = data[4 * i + 2] = g; data[4 * i + 3] = 255;
    }
  };
}

function show(frame) {
  const {header, depth} = frame;
  const w = header.width, h = header.height, range = header.range_mm;
  draw($("depth"), w, h, (data) => {
    for (let i = 0; i < depth.length; i++) {
      const rgb = depth[i] > 0 ? ramp(Math.min(1, depth[i] / range)) : [0, 0, 0];
      data[4 * i] = rgb[0]; data[4 * i + 1] = rgb[1]; data[4 * i + 2] = rgb[2]; data[4 * i + 3] = 255;
    }
  });
  draw($("amplitude"), w, h, grey(frame.amplitude));
  draw($("confidence"), w, h, grey(frame.confidence));
  $("bar-max").textContent = range + " mm";
  $("bar-mid").textContent = (range / 2) + " mm";
  const now = performance.now();
  shownTimes.push(now);
  while (shownTimes.length > 30) shownTimes.shift();
  const span = (shownTimes[shownTimes.length - 1] - shownTimes[0]) / 1000;
  const shown = span > 0 ? (shownTimes.length - 1) / span : 0;
  $("stats").textContent =
    "camera     " + header.fps.toFixed(1) + " fps, sequence " + header.sequence +
    ", dropped by the camera " + header.camera_dropped + "\n" +
    "this page  " + shown.toFixed(1) + " fps, frames shown " + viewer.frames +
    ", not shown (page too slow) " + viewer.dropped + "\n" +
    "frame      " + header.number + ", t = " + header.timestamp + " ms, " + w + " x " + h +
    ", depth " + (header.kind === "z" ? "Z" : "radial");
  updateReadout();
}

function updateReadout() {
  const frame = viewer.frame;
  if (!frame || !hover) return;
  const {header} = frame;
  const rect = hover.canvas.getBoundingClientRect();
  const x = Math.floor((hover.x - rect.left) / rect.width * header.width);
  const y = Math.floor((hover.y - rect.top) / rect.height * header.height);
  if (x < 0 || y < 0 || x >= header.width || y >= header.height) return;
  const i = y * header.width + x;
  $("readout").textContent = "pixel (" + x + ", " + y + ")\n" +
    "depth      " + (frame.depth[i] > 0 ? frame.depth[i] + " mm" : "invalid") + "\n" +
    "amplitude  " + frame.amplitude[i] + "\n" + "confidence " + frame.confidence[i];
  $("readout").dataset.depth = frame.depth[i];
}

for (const id of ["depth", "amplitude", "confidence"]) {
  $(id).addEventListener("mousemove", (e) => {
    hover = {canvas: e.target, x: e.clientX, y: e.clientY};
    updateReadout();
  });
}

async function loop() {
  for (;;) {
    try {
      const response = await fetch("/frame?after=" + viewer.last, {cache: "no-store"});
      if (response.status === 200) {
        const frame = decode(await response.arrayBuffer());
        const number = frame.header.number;
        if (viewer.last > 0 && number > viewer.last + 1) viewer.dropped += number - viewer.last - 1;
        viewer.last = number;
        viewer.frames += 1;
        viewer.frame = frame;
        if ($("message").dataset.sticky !== "1") $("message").textContent = "";
        show(frame);
      } else {
        // No frame within two seconds: say why when the server knows (stopped, no frames).
        const s = await (await fetch("/status", {cache: "no-store"})).json();
        applyStatus(s);
        $("message").textContent = s.error || (s.streaming ? "waiting for frames" : "stopped");
        if (response.status !== 204) await new Promise((r) => setTimeout(r, 1000));
      }
    } catch (err) {
      $("message").textContent = "connection lost: " + err;
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}

function applyStatus(s) {
  status = s;
  $("camera").textContent = s.camera + " (" + s.device + ")";
  for (const e of document.querySelectorAll(".vga")) e.style.display = s.device === "VGA" ? "" : "none";
  for (const e of document.querySelectorAll(".hqvga")) e.style.display = s.device === "VGA" ? "none" : "";
  $("range").value = String(s.range_mm);
  $("range").disabled = s.replaying;
  if (s.device === "VGA") { $("mode").value = String(s.mode); $("size").value = s.size; }
  $("min_confidence").value = s.min_confidence;
  $("startstop").textContent = s.streaming ? "stop" : "start";
}

async function control(fields) {
  $("message").textContent = "";
  const response = await fetch("/control", {method: "POST", body: new URLSearchParams(fields)});
  const answer = await response.json();
  $("message").dataset.sticky = response.ok ? "0" : "1";
  if (response.ok) applyStatus(answer);
  else {
    $("message").textContent = answer.error;
    applyStatus(await (await fetch("/status")).json());
  }
}

$("range").addEventListener("change", (e) => control({range: e.target.value}));
$("mode").addEventListener("change", (e) => control({mode: e.target.value}));
$("size").addEventListener("change", (e) => control({size: e.target.value}));
$("min_confidence").addEventListener("change", (e) => control({min_confidence: e.target.value}));
$("startstop").addEventListener("click", () => control({action: status && status.streaming ? "stop" : "start"}));
$("snapshot").addEventListener("click", () => {
  for (const kind of ["png", "npy", "ply"]) {
    const a = document.createElement("a");
    a.href = "/snapshot." + kind;
    a.download = "";
    document.body.appendChild(a);
    a.click();
    a.remove();
  }
});

draw($("bar"), 1, 256, (data) => {
  for (let i = 0; i < 256; i++) {
    const rgb = ramp((255 - i) / 255);
    data[4 * i] = rgb[0]; data[4 * i + 1] = rgb[1]; data[4 * i + 2] = rgb[2]; data[4 * i + 3] = 255;
  }
});
fetch("/status").then((r) => r.json()).then(applyStatus);
loop();
