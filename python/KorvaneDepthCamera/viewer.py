"""A live viewer in the browser: a small HTTP server (standard library only) in front of one
camera.

Threading contract: one capture thread owns the camera. It is the only caller of the camera's
methods once the server runs; it publishes each frame (copies of depth, amplitude and
confidence) as the latest frame of a `FrameStore` and carries out control changes handed to it
through `Viewer.submit`. HTTP threads (one per connection) only read the latest frame and
wait for a newer one: a slow or vanished client never holds up the capture thread, and the
frames it misses are simply never sent to it (its page counts them from the frame numbers).
Memory is one published frame plus, per connection in flight, the one frame it is sending.

Endpoints: / (the page), /viewer.js, /status (JSON), /frame?after=N (the next frame after
publication number N, waiting up to two seconds; 204 when none came), POST /control,
/snapshot.png, /snapshot.npy, /snapshot.ply. Every other path answers 404: no file of the
board is reachable through the server.
"""

import collections
import http.server
import json
import math
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse

import numpy as np

from . import pointcloud
from .images import colour_map, png_bytes
from ._core import TOFControl, TOFDeviceType, TOFErrorCode, TOFOutput

# How long a /frame request waits for a newer frame before answering 204.
FRAME_WAIT_S = 2.0
# How long a control request waits for the capture thread to carry it out.
CONTROL_WAIT_S = 15.0
# Socket time-out of a connection: a client that stops reading frees its thread after it.
CLIENT_TIMEOUT_S = 10.0

SIZES = {"640x480": (640, 480), "320x240": (320, 240)}
HQVGA_RANGES = (2000, 4000)


class Published:
    """One frame as the capture thread published it. number: the viewer's own publication
    counter (1, 2, ... across restarts); sequence: the camera's frame.sequence (from 0 at each
    start); timestamp in ms; arrays float32, depth in mm (0 invalid)."""

    __slots__ = ("number", "sequence", "timestamp", "depth", "amplitude", "confidence",
                 "fps", "camera_dropped", "range_mm", "_encoded", "_lock")

    def __init__(self, number, sequence, timestamp, depth, amplitude, confidence, fps,
                 camera_dropped, range_mm):
        self.number, self.sequence, self.timestamp = number, sequence, timestamp
        self.depth, self.amplitude, self.confidence = depth, amplitude, confidence
        self.fps, self.camera_dropped, self.range_mm = fps, camera_dropped, range_mm
        self._encoded = {}
        self._lock = threading.Lock()

    def filtered_depth(self, min_confidence):
        if min_confidence <= 0:
            return self.depth
        return pointcloud.apply_min_confidence(self.depth, self.confidence, min_confidence)

    def encoded(self, min_confidence, extra):
        """The frame as /frame sends it, encoded once however many clients ask: a 4-byte
        little-endian header length, the JSON header, then depth (mm), amplitude and
        confidence as little-endian uint16 rows (rounded, clipped to 0 .. 65535)."""
        with self._lock:
            blob = self._encoded.get(min_confidence)
            if blob is None:
                height, width = self.depth.shape
                header = dict(extra, number=self.number, sequence=self.sequence,
                              timestamp=self.timestamp, width=width, height=height,
                              fps=self.fps, camera_dropped=self.camera_dropped,
                              range_mm=self.range_mm, min_confidence=min_confidence)
                text = json.dumps(header).encode()
                parts = [struct.pack("<I", len(text)), text]
                for array in (self.filtered_depth(min_confidence), self.amplitude,
                              self.confidence):
                    clean = np.nan_to_num(array, nan=0.0, posinf=65535.0, neginf=0.0)
                    parts.append(np.clip(np.rint(clean), 0, 65535).astype("<u2").tobytes())
                blob = b"".join(parts)
                self._encoded = {min_confidence: blob}  # the latest setting only
            return blob


class FrameStore:
    """The latest published frame under a condition variable."""

    def __init__(self):
        self._cond = threading.Condition()
        self._latest = None
        self._closed = False

    def publish(self, frame):
        with self._cond:
            self._latest = frame
            self._cond.notify_all()

    def latest(self):
        with self._cond:
            return self._latest

    def wait_after(self, number, timeout):
        """The latest frame once its number is above `number`; None after `timeout` seconds or
        when the store closes."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self._closed and (self._latest is None or self._latest.number <= number):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)
            return None if self._closed else self._latest

    def close(self):
        with self._cond:
            self._closed = True
            self._cond.notify_all()


class ControlError(Exception):
    """A control request refused: `status` is the HTTP status to answer with."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class _Command:
    def __init__(self, changes):
        self.changes = changes
        self.done = threading.Event()
        self.error = None


class Viewer:
    """The camera side of the viewer: the capture thread, the controls and the status.

    `camera` is an open, not yet started KorvaneCamera whose controls are set; `replaying` is
    True for a recording (its range and geometry are fixed by what was recorded)."""

    def __init__(self, camera, description="", replaying=False, timeout_ms=3000):
        self.camera = camera
        self.description = description
        self.replaying = replaying
        self.timeout_ms = timeout_ms
        self.store = FrameStore()
        self.device = camera.getCameraInfo().device_type
        self.kind = camera.depthKind()
        self.min_confidence = 0.0
        self._commands = collections.deque()
        self._wake = threading.Condition()
        self._stopping = False
        self._streaming = False
        self._error = ""
        self._number = 0
        self._status_lock = threading.Lock()
        self._thread = threading.Thread(target=self._run, name="korvane-capture", daemon=True)

    # --- the capture thread -------------------------------------------------------------
    def start(self):
        """Starts the camera and the capture thread; RuntimeError when the camera does not
        start."""
        rc = self.camera.start(TOFOutput.DEPTH)
        if rc != TOFErrorCode.KorvaneSuccess:
            raise RuntimeError("start failed: %s" % rc.str())
        self._streaming = True
        self._refresh_geometry()
        self._thread.start()

    def close(self):
        with self._wake:
            self._stopping = True
            self._wake.notify_all()
        self.store.close()
        if self._thread.is_alive():
            self._thread.join()
        self.camera.stop()

    def _refresh_geometry(self):
        self.range_mm = self.camera.getControl(TOFControl.RANGE) or 4000
        self.intrinsics = tuple(self.camera.getIntrinsics())
        if self.device == TOFDeviceType.VGA:
            self.mode = self.camera.getControl(TOFControl.MODE)
            self.size = "%dx%d" % (self.camera.getControl(TOFControl.FMT_WIDTH),
                                   self.camera.getControl(TOFControl.FMT_HEIGHT))

    def _run(self):
        stamps = collections.deque(maxlen=30)
        last_frame = time.monotonic()
        previous = None
        dropped = 0
        while True:
            with self._wake:
                while not self._stopping and not self._commands and not self._streaming:
                    self._wake.wait()
                if self._stopping:
                    return
                command = self._commands.popleft() if self._commands else None
            if command is not None:
                try:
                    self._apply(command.changes)
                except ControlError as exc:
                    command.error = exc
                except Exception as exc:  # noqa: BLE001 - the client hears of it; the thread lives
                    command.error = ControlError(500, "%s: %s" % (type(exc).__name__, exc))
                command.done.set()
                stamps.clear()
                last_frame = time.monotonic()
                previous = None
                continue
            # Short waits: control requests and shutdown are seen within a fifth of a second.
            try:
                frame = self.camera.requestFrame(200)
            except RuntimeError as exc:
                # The stream stopped on its own and says why (processing failed frame after
                # frame); the page shows it, and start tries again.
                self._streaming = False
                self._error = str(exc)
                continue
            if frame is None:
                if not self.camera.isStreaming():
                    # Stopped on its own (a device that went away): no busy loop on a camera
                    # that answers at once; start tries again.
                    self._streaming = False
                    self._error = "the camera stopped streaming"
                elif 0 <= self.timeout_ms < 1000 * (time.monotonic() - last_frame):
                    self._error = "no frame for %d ms" % (1000 * (time.monotonic() - last_frame))
                continue
            last_frame = time.monotonic()
            self._error = ""
            try:
                depth = frame.getDepthData()
                amplitude = frame.getAmplitudeData()
                confidence = frame.getConfidenceData()
                stamp = frame.getFrameFormat().timestamp
                sequence = frame.sequence
            finally:
                self.camera.releaseFrame(frame)
            if previous is not None and sequence > previous + 1:
                dropped += sequence - previous - 1
            previous = sequence
            stamps.append(stamp)
            span = stamps[-1] - stamps[0]
            fps = 1000.0 * (len(stamps) - 1) / span if span > 0 else 0.0
            self._number += 1
            self.store.publish(Published(self._number, sequence, stamp, depth, amplitude,
                                         confidence, round(fps, 1), dropped, self.range_mm))

    def _apply(self, changes):
        """Carries out validated changes in the capture thread. Changes of range, mode or size
        restart the camera (they take effect at the next start); a start that fails puts the
        old values back and starts again."""
        cam = self.camera
        action = changes.get("action")
        controls = []
        if "range" in changes:
            controls.append((TOFControl.RANGE, changes["range"]))
        if "mode" in changes:
            controls.append((TOFControl.MODE, changes["mode"]))
        if "size" in changes:
            width, height = SIZES[changes["size"]]
            controls += [(TOFControl.FMT_WIDTH, width), (TOFControl.FMT_HEIGHT, height)]
        if action == "stop":
            cam.stop()
            self._streaming = False
        if controls:
            old = [(ctrl, cam.getControl(ctrl)) for ctrl, _ in controls]
            was_streaming = self._streaming
            cam.stop()
            for ctrl, value in controls:
                rc = cam.setControl(ctrl, value)
                if rc != TOFErrorCode.KorvaneSuccess:
                    self._restore(old, was_streaming)
                    raise ControlError(400, "%s %d refused: %s" % (ctrl.name, value, rc.str()))
            if was_streaming or action == "start":
                rc = cam.start(TOFOutput.DEPTH)
                if rc != TOFErrorCode.KorvaneSuccess:
                    self._restore(old, True)
                    raise ControlError(409, "the camera does not start with %s: %s" % (
                        ", ".join("%s %d" % (c.name, v) for c, v in controls), rc.str()))
                self._streaming = True
            self._refresh_geometry()
        elif action == "start" and not self._streaming:
            rc = cam.start(TOFOutput.DEPTH)
            if rc != TOFErrorCode.KorvaneSuccess:
                raise ControlError(409, "start failed: %s" % rc.str())
            self._streaming = True
        if "min_confidence" in changes:
            self.min_confidence = changes["min_confidence"]
        self._error = ""

    def _restore(self, old, start):
        for ctrl, value in old:
            self.camera.setControl(ctrl, value)
        self._streaming = False
        if start and self.camera.start(TOFOutput.DEPTH) == TOFErrorCode.KorvaneSuccess:
            self._streaming = True
        self._refresh_geometry()

    # --- called from HTTP threads -------------------------------------------------------
    def validate(self, fields):
        """Form fields (name -> text) to changes; ControlError(400) names the first bad one,
        before anything changes."""
        changes = {}
        vga = self.device == TOFDeviceType.VGA
        for name, text in fields.items():
            if name in ("range", "mode", "size"):
                changes[name] = self._camera_control(name, text, vga)
            elif name == "min_confidence":
                try:
                    value = float(text)
                except ValueError:
                    raise ControlError(400, "min_confidence %r is not a number" % text)
                if not math.isfinite(value) or value < 0:
                    raise ControlError(400, "min_confidence must be 0 or more, got %r" % text)
                changes[name] = value
            elif name == "action":
                if text not in ("start", "stop"):
                    raise ControlError(400, "action %r: start or stop" % text)
                changes[name] = text
            else:
                raise ControlError(400, "unknown control %r" % name)
        if not changes:
            raise ControlError(400, "no control given")
        return changes

    def _camera_control(self, name, text, vga):
        """A value of range (HQVGA), mode or size (VGA), checked as the camera checks it."""
        if (name == "range") == vga:
            raise ControlError(400, "%s applies to the %s camera only%s" % (
                name, "HQVGA" if name == "range" else "VGA",
                " (the VGA camera's range follows its mode: 1250 mm single, 4500 mm double "
                "frequency)" if name == "range" else ""))
        if self.replaying:
            raise ControlError(400, "a recording replays at the %s it was recorded at" % name)
        if name == "size":
            value, allowed = text, SIZES
        else:
            value = _integer(name, text)
            allowed = HQVGA_RANGES if name == "range" else (0, 1)
        if value not in allowed:
            raise ControlError(400, "%s %s: one of %s" % (
                name, text, ", ".join(str(a) for a in allowed)))
        return value

    def submit(self, changes):
        """Hands validated changes to the capture thread and waits until they are done."""
        command = _Command(changes)
        with self._wake:
            if self._stopping:
                raise ControlError(503, "the viewer is shutting down")
            self._commands.append(command)
            self._wake.notify_all()
        if not command.done.wait(CONTROL_WAIT_S):
            raise ControlError(503, "the camera did not answer within %d s" % CONTROL_WAIT_S)
        if command.error is not None:
            raise command.error

    def status(self):
        frame = self.store.latest()
        status = {"camera": self.description, "device": self.device.name, "kind": self.kind,
                  "streaming": self._streaming, "replaying": self.replaying,
                  "range_mm": self.range_mm, "min_confidence": self.min_confidence,
                  "frame": frame.number if frame else 0, "error": self._error}
        if self.device == TOFDeviceType.VGA:
            status.update(mode=self.mode, size=self.size)
        return status


def _integer(name, text):
    try:
        return int(text, 10)
    except ValueError:
        raise ControlError(400, "%s %r is not a whole number" % (name, text))


def _asset(name):
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "rb") as f:
        return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    """The viewer's endpoints; every other path is 404."""

    server_version = "korvane-view"
    timeout = CLIENT_TIMEOUT_S
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass  # one line per frame request would drown the terminal

    @property
    def viewer(self):
        return self.server.viewer

    def _send(self, status, body, content_type, extra=()):
        self._answered = True
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _json(self, status, value):
        self._send(status, json.dumps(value).encode(), "application/json")

    def _error(self, status, message):
        self._json(status, {"error": message})

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        route = {
            "/": lambda: self._send(200, self.server.assets["viewer.html"],
                                    "text/html; charset=utf-8"),
            "/viewer.js": lambda: self._send(200, self.server.assets["viewer.js"],
                                             "text/javascript; charset=utf-8"),
            "/status": lambda: self._json(200, self.viewer.status()),
            "/frame": lambda: self._frame(query),
            "/snapshot.png": lambda: self._snapshot("png"),
            "/snapshot.npy": lambda: self._snapshot("npy"),
            "/snapshot.ply": lambda: self._snapshot("ply"),
        }.get(url.path)
        if route is None:
            self._error(404, "no such page")
        else:
            self._guarded(route)

    def _guarded(self, route):
        """Runs a route behind a barrier: a fault of the viewer (not of the client's
        connection) is logged in one line and answered 500, and the server goes on."""
        self._answered = False
        try:
            route()
        except (ConnectionError, TimeoutError):
            raise  # the client went away: ViewerServer.handle_error knows it
        except Exception as exc:  # noqa: BLE001 - any fault; the server thread lives
            sys.stderr.write("korvane view: %s %s failed: %s: %s\n"
                             % (self.command, self.path, type(exc).__name__, exc))
            if self._answered:
                self.close_connection = True  # half an answer went out: end it there
            else:
                self._error(500, "internal error: %s" % type(exc).__name__)

    def do_POST(self):
        self._guarded(self._post)

    def _post(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/control":
            self._error(404, "no such page")
            return
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if not 0 <= length <= 4096:
            self._error(400, "a control request has a length of 0 .. 4096 bytes")
            return
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        fields = {}
        for text in (url.query, body):
            for name, values in urllib.parse.parse_qs(text, keep_blank_values=True).items():
                fields[name] = values[-1]
        try:
            self.viewer.submit(self.viewer.validate(fields))
        except ControlError as exc:
            self._error(exc.status, str(exc))
            return
        self._json(200, self.viewer.status())

    def _frame(self, query):
        try:
            after = int(query.get("after", ["0"])[-1])
        except ValueError:
            self._error(400, "after must be a whole number")
            return
        frame = self.viewer.store.wait_after(after, FRAME_WAIT_S)
        if frame is None:
            self._send(204, b"", "application/octet-stream")
            return
        viewer = self.viewer
        body = frame.encoded(viewer.min_confidence, {"kind": viewer.kind})
        self._send(200, body, "application/octet-stream")

    def _snapshot(self, kind):
        frame = self.viewer.store.latest()
        if frame is None:
            self._error(404, "no frame yet")
            return
        depth = frame.filtered_depth(self.viewer.min_confidence)
        name = "korvane_%06d.%s" % (frame.number, kind)
        if kind == "png":
            body, mime = png_bytes(colour_map(depth, frame.range_mm)), "image/png"
        elif kind == "npy":
            body, mime = _npy_bytes(depth), "application/octet-stream"
        else:
            points = pointcloud.points_from_depth(depth, self.viewer.intrinsics, self.viewer.kind)
            body, mime = _ply_bytes(points), "application/octet-stream"
        self._send(200, body, mime,
                   [("Content-Disposition", 'attachment; filename="%s"' % name)])


def _npy_bytes(array):
    import io
    out = io.BytesIO()
    np.save(out, array)
    return out.getvalue()


def _ply_bytes(points):
    import io
    out = io.BytesIO()
    pointcloud.write_ply(out, points)
    return out.getvalue()


class ViewerServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, address, viewer):
        if ":" in address[0]:
            self.address_family = socket.AF_INET6  # --bind ::1 or ::
        super().__init__(address, Handler)
        self.viewer = viewer
        self.assets = {name: _asset(name) for name in ("viewer.html", "viewer.js")}

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer (a closed tab, a dropped network) or stops
        # reading until the time-out is ordinary: its thread ends, nothing to report. Anything
        # else is a fault of the viewer and keeps the standard report on stderr.
        exc = sys.exc_info()[1]
        if not isinstance(exc, (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def serve(viewer, host="127.0.0.1", port=8080, ready=None):
    """Starts the camera and serves until KeyboardInterrupt; `ready(url)` is called once the
    socket listens. The camera is stopped on the way out."""
    server = ViewerServer((host, port), viewer)
    try:
        viewer.start()
        if ready is not None:
            ready("http://%s:%d/" % (host if ":" not in host else "[%s]" % host,
                                     server.server_address[1]))
        server.serve_forever(poll_interval=0.5)
    finally:
        server.server_close()
        viewer.close()


__all__ = ["FrameStore", "Published", "Viewer", "ViewerServer", "serve"]
