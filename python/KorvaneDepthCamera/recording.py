"""Raw recordings: the file format the virtual camera replays (docs/virtualcam.md).

A 64-byte little-endian header, then per frame an unsigned 64-bit timestamp (milliseconds)
and the raw frame as int16 samples, row-major, exactly as RawData.getRawData() returns it.
"""

import struct

MAGIC = b"KVRAWREC"
VERSION = 1
HEADER_SIZE = 64
_HEADER = struct.Struct("<8s12I")  # magic, version, header size, then the ten fields below

FIELDS = ("device_type", "width", "height", "sensor_width", "sensor_height", "captures",
          "fps", "range_mm", "bit_width", "frame_count")


class RecordingWriter:
    """Writes a recording; the frame count in the header is filled in on close."""

    def __init__(self, path, *, device_type=1, width=240, height=720, sensor_width=240,
                 sensor_height=180, captures=4, fps=30, range_mm=4000, bit_width=12):
        self._file = open(path, "wb")
        self._fields = dict(device_type=device_type, width=width, height=height,
                            sensor_width=sensor_width, sensor_height=sensor_height,
                            captures=captures, fps=fps, range_mm=range_mm,
                            bit_width=bit_width, frame_count=0)
        self.frames = 0
        self._write_header()

    def _write_header(self):
        values = [self._fields[k] for k in FIELDS]
        values[FIELDS.index("range_mm")] &= 0xFFFFFFFF
        head = _HEADER.pack(MAGIC, VERSION, HEADER_SIZE, *values)
        self._file.seek(0)
        self._file.write(head.ljust(HEADER_SIZE, b"\0"))

    @property
    def fps(self):
        return self._fields["fps"]

    @fps.setter
    def fps(self, value):
        """The frame rate stored in the header at close (1 .. 100)."""
        self._fields["fps"] = int(value)

    def write(self, timestamp_ms, raw):
        """Appends one frame: `raw` is the int16 array of RawData.getRawData()."""
        import numpy as np
        raw = np.ascontiguousarray(raw, dtype="<i2")
        if raw.shape != (self._fields["height"], self._fields["width"]):
            raise ValueError("frame shape %s does not match the recording's %dx%d"
                             % (raw.shape, self._fields["height"], self._fields["width"]))
        self._file.write(struct.pack("<Q", int(timestamp_ms)))
        self._file.write(raw.tobytes())
        self.frames += 1

    def close(self):
        if self._file.closed:
            return
        self._fields["frame_count"] = self.frames
        self._write_header()
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def read_recording(path, frames=True):
    """Returns (header dict, list of (timestamp_ms, int16 array)); with frames=False only the
    header is read and the list is empty."""
    import numpy as np
    with open(path, "rb") as f:
        data = f.read() if frames else f.read(HEADER_SIZE)
    if len(data) < HEADER_SIZE or data[:8] != MAGIC:
        raise ValueError("%s: not a raw recording" % path)
    fields = _HEADER.unpack_from(data)
    if fields[1] != VERSION:
        raise ValueError("%s: unsupported recording version %d" % (path, fields[1]))
    header = dict(zip(FIELDS, fields[3:]))
    if header["range_mm"] >= 1 << 31:
        header["range_mm"] -= 1 << 32
    if not frames:
        return header, []
    size = header["width"] * header["height"]
    step = 8 + 2 * size
    available = (len(data) - fields[2]) // step
    count = header["frame_count"] or available
    if count > available:
        raise ValueError("%s: truncated (%d of %d frames)" % (path, available, count))
    frames = []
    for i in range(count):
        at = fields[2] + i * step
        ts = struct.unpack_from("<Q", data, at)[0]
        raw = np.frombuffer(data, dtype="<i2", count=size, offset=at + 8)
        frames.append((ts, raw.reshape(header["height"], header["width"]).copy()))
    return header, frames
