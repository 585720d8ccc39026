"""korvane view: the HTTP server on the virtual camera, and the page in a real headless browser."""

import base64
import hashlib
import http.client
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

import numpy as np
import pytest

from KorvaneDepthCamera import pointcloud

TOOL = os.environ.get("KORVANE_TOOL")
TOOL = os.path.abspath(TOOL) if TOOL else None
# Under a user-mode emulator (qemu-user runs the AArch64 suite) the server's resident set is the
# emulator's: it keeps about 300 kB for every thread that ever ran, one per request here.
EMULATED = bool(os.environ.get("KORVANE_TEST_EMULATOR"))
pytestmark = pytest.mark.skipif(not TOOL, reason="KORVANE_TOOL (the built korvane tool) not set")

HQVGA_WALL = "noise 0\nwall 1500 0.9\n"
# The browser's scene: the wall fills the centre; a ball and a floor make the picture readable.
BROWSER_SCENE = HQVGA_WALL + "sphere -450 -100 1000 180 0.9\nplane 0 450 0 0 -1 0 0.5\n"
VGA_WALL = "model vga\nsize 320 240\nfrequency single\nnoise 0\ngain 1000\nwall 1000 0.9\n"


class View:
    """`korvane view` on a free port, real-time pacing; stopped at the end of the test."""

    def __init__(self, scene_path, index, extra=()):
        env = dict(os.environ, KORVANE_VIRTUALCAM_REALTIME="1")
        self.proc = subprocess.Popen(
            [sys.executable, TOOL, "view", "--camera", scene_path, "--index", str(index),
             "--port", "0"] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline()
        if "http://" not in line:
            self.proc.kill()
            raise AssertionError("no URL: %r %r" % (line, self.proc.stderr.read()))
        self.url = line.split("http://", 1)[1].split()[0].rstrip("/")
        host, port = self.url.split(":")
        self.host = "127.0.0.1" if host == "0.0.0.0" else host
        self.port = int(port)

    def request(self, method, path, body=None):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
        try:
            conn.request(method, path, body=body,
                         headers={"Content-Type": "application/x-www-form-urlencoded"})
            response = conn.getresponse()
            return response.status, response.read(), response
        finally:
            conn.close()

    def status(self):
        code, body, _ = self.request("GET", "/status")
        assert code == 200
        return json.loads(body)

    def frame(self, after=0):
        """The next frame after publication number `after`, decoded."""
        for _ in range(10):
            code, body, _ = self.request("GET", "/frame?after=%d" % after)
            if code == 200:
                return decode(body)
            assert code == 204
        raise AssertionError("no frame in 20 s")

    def stop(self):
        """Ends the tool; returns what it wrote on stderr."""
        if self.proc.returncode is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.stderr = self.proc.stderr.read()
            self.proc.stdout.close()
            self.proc.stderr.close()
        return self.stderr

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS")


def decode(body):
    """A /frame answer: header length, JSON header, then depth, amplitude, confidence uint16."""
    length = struct.unpack_from("<I", body)[0]
    header = json.loads(body[4:4 + length])
    n = header["width"] * header["height"]
    planes = np.frombuffer(body, dtype="<u2", offset=4 + length).reshape(3, header["height"],
                                                                          header["width"])
    assert planes.size == 3 * n
    return header, planes[0].astype(np.float64), planes[1], planes[2]


@pytest.fixture
def view(scene):
    started = []

    def start(text, index, extra=()):
        started.append(View(scene(text), index, extra))
        return started[-1]

    yield start
    for v in started:
        v.stop()


def hqvga_radial(distance):
    """The radial distance of every HQVGA pixel to a wall at Z = distance (the 70 degree lens)."""
    fx, fy, cx, cy = pointcloud.default_intrinsics(1, 240, 180)
    x = (np.arange(240) - cx) / fx
    y = ((np.arange(180) - cy) / fy)[:, None]
    return distance * np.sqrt(1 + x * x + y * y)


@pytest.mark.parametrize("text, index, expected, kind", [
    (HQVGA_WALL, 0, lambda: hqvga_radial(1500.0), "radial"),
    (VGA_WALL, 1, lambda: np.full((240, 320), 1000.0), "z"),
], ids=["hqvga-radial", "vga-z"])
def test_frames_decode_to_the_scene_depth(view, text, index, expected, kind):
    """Guards the whole road camera -> capture thread -> encoding -> client: wrong plane order,
    byte order, rounding or depth kind shows as a wrong distance."""
    v = view(text, index)
    header, depth, amplitude, confidence = v.frame()
    header, depth, amplitude, confidence = v.frame(header["number"] + 5)  # past any warm-up
    assert header["kind"] == kind
    truth = expected()
    assert depth.shape == truth.shape
    inner = (slice(4, -4), slice(4, -4))
    assert np.all(np.abs(depth[inner] - truth[inner]) <= 0.01 * truth[inner])
    assert np.median(amplitude) > 0 and np.median(confidence) > 0
    assert header["fps"] > 0 and header["sequence"] >= 5


def test_page_assets_and_nothing_else_answer(view):
    """Only the viewer's own endpoints answer: no directory listing, no file of the board,
    whatever the path says."""
    v = view(HQVGA_WALL, 0)
    code, page, response = v.request("GET", "/")
    assert code == 200 and response.getheader("Content-Type").startswith("text/html")
    assert b'<script src="/viewer.js">' in page and b"http" not in page.replace(b"http-equiv", b"")
    code, script, _ = v.request("GET", "/viewer.js")
    assert code == 200 and b"/frame?after=" in script and b"http" not in script
    for path in ("/nothing", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/viewer.py",
                 "/KorvaneDepthCamera/viewer.html", "//etc/passwd", "/viewer.html", "/frame/x"):
        code, body, _ = v.request("GET", path)
        assert code == 404, path
        assert b"root:" not in body
    assert v.request("POST", "/status")[0] == 404
    v.frame()  # a snapshot needs a first frame, which a loaded machine may not have yet
    code, png, _ = v.request("GET", "/snapshot.png")
    assert code == 200 and png.startswith(b"\x89PNG\r\n\x1a\n")
    code, npy, _ = v.request("GET", "/snapshot.npy")
    depth = np.load(__import__("io").BytesIO(npy))
    assert code == 200 and depth.shape == (180, 240) and depth.dtype == np.float32
    code, ply, _ = v.request("GET", "/snapshot.ply")
    assert code == 200 and ply.startswith(b"ply\n") and b"element vertex 43200" in ply


def test_controls_change_the_camera_and_bad_values_change_nothing(view):
    """A range change restarts the camera at the new range (frames follow it); a bad value is
    refused with 400 before anything changes."""
    v = view(HQVGA_WALL, 0)
    assert v.status()["range_mm"] == 4000
    code, body, _ = v.request("POST", "/control", "range=2000")
    assert code == 200 and json.loads(body)["range_mm"] == 2000
    header, depth, _, _ = v.frame(v.status()["frame"])
    assert header["range_mm"] == 2000
    centre = hqvga_radial(1500.0)[80:100, 110:130]  # within 2000 mm: no wrap at this range
    assert np.all(np.abs(depth[80:100, 110:130] - centre) <= 0.01 * centre)
    before = v.status()
    for bad in ("range=3000", "range=abc", "range=", "mode=1", "size=640x480",
                "min_confidence=-1", "min_confidence=nan", "action=jump", "bogus=1", "",
                "min_confidence=5&range=1000"):
        code, body, _ = v.request("POST", "/control", bad)
        assert code == 400, bad
        error = json.loads(body)["error"]
        if bad.startswith(("mode", "size")):
            assert "applies to the VGA camera only" in error, error
        after = v.status()
        assert {k: after[k] for k in ("range_mm", "min_confidence", "streaming")} == \
            {k: before[k] for k in ("range_mm", "min_confidence", "streaming")}, bad
    # Minimum confidence zeroes the depth of pixels below it, in frames and snapshots.
    code, _, _ = v.request("POST", "/control", "min_confidence=60000")
    assert code == 200
    header, depth, _, _ = v.frame(v.status()["frame"])
    assert header["min_confidence"] == 60000 and not depth.any()
    # Stop and start.
    assert json.loads(v.request("POST", "/control", "action=stop")[1])["streaming"] is False
    assert v.request("GET", "/frame?after=%d" % v.status()["frame"])[0] == 204
    assert json.loads(v.request("POST", "/control", "action=start")[1])["streaming"] is True
    v.frame(v.status()["frame"])


def test_bind_beyond_this_board_warns_and_a_taken_port_is_one_line(view, scene):
    """Listening on the network is said once on stderr; a port in use ends the tool with one
    line, not a traceback."""
    v = view(HQVGA_WALL, 0, ["--bind", "0.0.0.0"])
    warning = v.proc.stderr.readline()
    assert warning.startswith("korvane: warning: --bind 0.0.0.0: anyone"), warning
    taken = subprocess.run([sys.executable, TOOL, "view", "--camera", scene(HQVGA_WALL),
                            "--index", "0", "--port", str(v.port)],
                           capture_output=True, text=True, timeout=60)
    assert taken.returncode == 1
    assert taken.stderr.startswith("korvane: cannot listen on 127.0.0.1 port %d" % v.port)
    assert len(taken.stderr.splitlines()) == 1, taken.stderr


def test_vga_mode_the_camera_cannot_start_is_undone(view):
    """The virtual VGA camera's scene fixes its geometry: a mode it cannot start in is answered
    409 with the reason, the old mode comes back and frames keep coming."""
    v = view(VGA_WALL, 1)
    assert (v.status()["mode"], v.status()["size"]) == (0, "320x240")
    for bad in ("range=2000", "mode=2", "mode=single", "size=100x100", "size=640"):
        assert v.request("POST", "/control", bad)[0] == 400, bad
    code, body, _ = v.request("POST", "/control", "mode=1")
    assert code == 409 and json.loads(body)["error"]
    status = v.status()
    assert (status["mode"], status["size"], status["streaming"]) == (0, "320x240", True)
    v.frame(status["frame"])


def test_a_client_that_stops_reading_stalls_nobody(view):
    """Clients that ask for frames and never read them hold up neither the camera nor the other
    clients, and the server's memory stays flat."""
    v = view(HQVGA_WALL, 0)
    first = v.frame()[0]["number"]
    stalled = []
    for _ in range(4):
        s = socket.create_connection((v.host, v.port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(b"".join(b"GET /frame?after=0 HTTP/1.1\r\nHost: x\r\n\r\n" for _ in range(50)))
        stalled.append(s)
    try:
        last = first
        for _ in range(20):
            last = v.frame(last)[0]["number"]
        rss = v.rss_kb()
        for _ in range(100):
            last = v.frame(last)[0]["number"]
        assert last >= first + 120  # every fetch brought a newer frame
        if not EMULATED:
            assert v.rss_kb() - rss < 20 * 1024
    finally:
        for s in stalled:
            s.close()
    # Clients that went away are no error worth a traceback.
    time.sleep(0.5)
    assert "Traceback" not in v.stop()


# --- the page in headless Chromium, driven through the DevTools protocol ---------------------

CHROMIUM = shutil.which("chromium") or ("/usr/bin/chromium" if os.path.exists("/usr/bin/chromium")
                                        else None)


class WebSocket:
    """Just enough of a WebSocket client for the DevTools protocol: text frames, masked."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n"
                           % (parts.path, parts.netloc, key)).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.sock.recv(4096)
            assert chunk, "DevTools closed the handshake"
            answer += chunk
        head, self.buffer = answer.split(b"\r\n\r\n", 1)
        assert head.startswith(b"HTTP/1.1 101"), head
        accept = base64.b64encode(hashlib.sha1(
            (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        assert accept in head

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                struct.pack(">BH", 0x80 | 126, n) if n < 65536 else
                                struct.pack(">BQ", 0x80 | 127, n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 16)
            assert chunk, "DevTools closed the connection"
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)  # the server never masks
            if b0 & 0x0F in (0x1, 0x0):
                message += payload
                if b0 & 0x80:
                    return message.decode()
            # control frames (ping, pong) are skipped

    def close(self):
        self.sock.close()


class DevTools:
    def __init__(self, ws):
        self.ws, self.next_id = ws, 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get("id") == self.next_id:
                assert "error" not in message, message
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")


@pytest.fixture
def chromium(tmp_path):
    """A headless Chromium with a fresh profile; yields its DevTools page connection."""
    if CHROMIUM is None:
        pytest.skip("Chromium is not installed (Debian package chromium): no browser test")
    profile = tempfile.mkdtemp(prefix="korvane-chromium-")
    proc = subprocess.Popen(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-port=0",
         "--window-size=1200,640", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ws = None
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            assert proc.poll() is None, "Chromium exited with status %s" % proc.returncode
            assert time.monotonic() < deadline, "Chromium wrote no DevToolsActivePort"
            time.sleep(0.1)
        port = int(open(port_file).read().split()[0])
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request("GET", "/json/list")
        pages = [t for t in json.loads(conn.getresponse().read()) if t["type"] == "page"]
        conn.close()
        ws = WebSocket(pages[0]["webSocketDebuggerUrl"])
        yield DevTools(ws)
    finally:
        if ws is not None:
            ws.close()
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(profile, ignore_errors=True)


def test_browser_shows_frames_and_the_depth_under_the_cursor(view, chromium, tmp_path):
    """The page in a real browser: frames arrive and are drawn, and hovering the centre of the
    depth image reads the scene's depth there. Saves a screenshot (to
    KORVANE_VIEWER_SCREENSHOT as well when set: docs/viewer.png)."""
    v = view(BROWSER_SCENE, 0)
    chromium.call("Page.enable")
    chromium.call("Page.navigate", url="http://%s/" % v.url)
    deadline = time.monotonic() + 60
    while (chromium.evaluate("window.korvaneViewer ? korvaneViewer.frames : 0") or 0) < 10:
        assert time.monotonic() < deadline, "fewer than ten frames in 60 s"
        time.sleep(0.2)
    rect = chromium.evaluate("(() => { const r = document.getElementById('depth')"
                             ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
    x, y = rect[0] + rect[2] / 2, rect[1] + rect[3] / 2
    chromium.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
    deadline = time.monotonic() + 60  # a frame or two later: the readout follows the frames too
    while True:
        text = chromium.evaluate("document.getElementById('readout').textContent")
        if "depth" in text or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    assert "depth" in text, text
    depth = float(text.split("depth")[1].split("mm")[0])
    centre = hqvga_radial(1500.0)[90, 120]
    assert abs(depth - centre) <= 0.01 * centre, text
    assert "120, 90" in text or "119, 89" in text or "120, 89" in text or "119, 90" in text, text
    stats = chromium.evaluate("document.getElementById('stats').textContent")
    assert "fps" in stats and "dropped" in stats, stats
    shot = base64.b64decode(chromium.call("Page.captureScreenshot", format="png")["data"])
    assert shot.startswith(b"\x89PNG")
    (tmp_path / "viewer.png").write_bytes(shot)
    target = os.environ.get("KORVANE_VIEWER_SCREENSHOT")
    if target:
        with open(target, "wb") as f:
            f.write(shot)


def test_a_failing_handler_answers_500_and_the_server_goes_on():
    """Guards R1 on the server threads: an exception in a route is logged and answered 500,
    and the next request is served as usual (no dead connection, no dead server)."""
    import threading

    from KorvaneDepthCamera import viewer as kview

    class Broken:
        calls = 0

        def status(self):
            Broken.calls += 1
            if Broken.calls == 1:
                raise MemoryError("no memory")
            return {"ok": True}

    server = kview.ViewerServer(("127.0.0.1", 0), Broken())
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                              daemon=True)
    thread.start()
    try:
        for expected, body in ((500, {"error": "internal error: MemoryError"}),
                               (200, {"ok": True})):
            conn = http.client.HTTPConnection("127.0.0.1", server.server_address[1], timeout=30)
            conn.request("GET", "/status")
            response = conn.getresponse()
            assert response.status == expected
            assert json.loads(response.read()) == body
            conn.close()
    finally:
        server.shutdown()
        server.server_close()
        thread.join(30)
