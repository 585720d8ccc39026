"""Raw recordings: the file format the virtual camera replays (docs/virtualcam.md).

A 64-byte little-endian header, then per frame an unsigned 64-bit timestamp (milliseconds)
and the raw frame as int16 samples, row-major, exactly as RawData.getRawData() returns it.

Both ends stream: `RecordingWriter` puts each frame in the file as it comes and writes the
frame count at close; `RecordingReader` reads one frame at a time. A recording cut short
(Ctrl-C, a full disk, a crash) still reads: a frame count of 0, or one larger than the file
holds, means every whole frame in the file; a partial last frame is left out.
"""

import collections
import os
import struct

MAGIC = b"KVRAWREC"
VERSION = 1
HEADER_SIZE = 64
_HEADER = struct.Struct("<8s12I")  # magic, version, header size, then the ten fields below
_STAMP = struct.Struct("<Q")

FIELDS = ("device_type", "width", "height", "sensor_width", "sensor_height", "captures",
          "fps", "range_mm", "bit_width", "frame_count")

RecordedFrame = collections.namedtuple("RecordedFrame", "timestamp raw")
RecordedFrame.__doc__ = "One recorded frame: timestamp in ms and the int16 raw array."


def _write_all(fd, data):
    view = memoryview(data).cast("B")
    while view:
        view = view[os.write(fd, view):]


class RecordingWriter:
    """Writes a recording frame by frame; memory stays at one frame whatever the length.

    The header goes out at once with frame count 0 ("every whole frame the file holds"), so a
    file cut short by a crash still replays; `close` writes the count and the final fields
    and cuts off a frame that was only partly written (an interrupted or failed `write`).
    With overwrite=False an existing file is refused (FileExistsError)."""

    def __init__(self, path, *, device_type=1, width=240, height=720, sensor_width=240,
                 sensor_height=180, captures=4, fps=30, range_mm=4000, bit_width=12,
                 overwrite=True):
        flags = os.O_WRONLY | os.O_CREAT | getattr(os, "O_CLOEXEC", 0)
        flags |= os.O_TRUNC if overwrite else os.O_EXCL
        self._fd = os.open(os.fspath(path), flags, 0o666)
        self._fields = dict(device_type=device_type, width=width, height=height,
                            sensor_width=sensor_width, sensor_height=sensor_height,
                            captures=captures, fps=fps, range_mm=range_mm,
                            bit_width=bit_width, frame_count=0)
        self._frame_bytes = 8 + 2 * width * height
        self.frames = 0
        try:
            self._write_header()
            os.lseek(self._fd, HEADER_SIZE, os.SEEK_SET)
        except BaseException:
            os.close(self._fd)
            raise

    def _write_header(self):
        values = [self._fields[k] for k in FIELDS]
        values[FIELDS.index("range_mm")] &= 0xFFFFFFFF
        head = _HEADER.pack(MAGIC, VERSION, HEADER_SIZE, *values).ljust(HEADER_SIZE, b"\0")
        # pwrite: the header is rewritten in place without moving the end where frames go.
        if os.pwrite(self._fd, head, 0) != len(head):
            raise OSError("short write of the recording header")

    @property
    def fps(self):
        return self._fields["fps"]

    @fps.setter
    def fps(self, value):
        """The frame rate stored in the header at close (1 .. 100)."""
        self._fields["fps"] = int(value)

    @property
    def range_mm(self):
        return self._fields["range_mm"]

    @range_mm.setter
    def range_mm(self, value):
        """The RANGE in force when recorded, mm; rewritten in the header at once."""
        self._fields["range_mm"] = int(value)
        self._write_header()

    def write(self, timestamp_ms, raw):
        """Appends one frame: `raw` is the int16 array of RawData.getRawData()."""
        import numpy as np
        raw = np.ascontiguousarray(raw, dtype="<i2")
        if raw.shape != (self._fields["height"], self._fields["width"]):
            raise ValueError("frame shape %s does not match the recording's %dx%d"
                             % (raw.shape, self._fields["height"], self._fields["width"]))
        start = HEADER_SIZE + self.frames * self._frame_bytes
        try:
            _write_all(self._fd, _STAMP.pack(int(timestamp_ms)))
            _write_all(self._fd, raw)
        except BaseException:
            # A full disk or Ctrl-C in the middle of a frame: drop its part so that the file
            # keeps whole frames and a later write lands where it belongs.
            try:
                os.ftruncate(self._fd, start)
                os.lseek(self._fd, start, os.SEEK_SET)
            except OSError:
                pass
            raise
        self.frames += 1

    @property
    def closed(self):
        return self._fd is None

    def close(self):
        """Writes the frame count and the final header and closes the file. A partial frame
        left by a failed write is cut off first."""
        if self._fd is None:
            return
        fd, self._fd = self._fd, None
        try:
            end = HEADER_SIZE + self.frames * self._frame_bytes
            if os.lseek(fd, 0, os.SEEK_END) != end:
                os.ftruncate(fd, end)
            self._fd = fd
            self._fields["frame_count"] = self.frames
            self._write_header()
        finally:
            self._fd = None
            os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _parse_header(data, file_size, path):
    """(header dict, header size, frame bytes, frames) from the first bytes of a recording."""
    if len(data) < 8 or data[:8] != MAGIC:
        raise ValueError("%s: not a raw recording" % path)
    if len(data) < HEADER_SIZE:
        raise ValueError("%s: recording header truncated" % path)
    fields = _HEADER.unpack_from(data)
    if fields[1] != VERSION:
        raise ValueError("%s: unsupported recording version %d" % (path, fields[1]))
    header_size = fields[2]
    if header_size < HEADER_SIZE or header_size > file_size:
        raise ValueError("%s: bad recording header size" % path)
    header = dict(zip(FIELDS, fields[3:]))
    if header["range_mm"] >= 1 << 31:
        header["range_mm"] -= 1 << 32
    if header["width"] * header["height"] == 0:
        raise ValueError("%s: recording frames hold no samples" % path)
    frame_bytes = 8 + 2 * header["width"] * header["height"]
    available = (file_size - header_size) // frame_bytes
    count = header["frame_count"]
    # A count the file cannot hold is stale (the writer stopped before close): trust the length.
    frames = count if 0 < count <= available else available
    return header, header_size, frame_bytes, frames


class RecordingReader:
    """Reads a recording frame by frame: memory stays at one frame whatever the length.

    `header` is the header's fields (dict); len() is the number of frames; reader[i] (negative
    indices count from the end) and iteration give RecordedFrame(timestamp, raw) tuples with
    the int16 array of RawData.getRawData(). A recording cut short gives its whole frames."""

    def __init__(self, path):
        self.path = os.fspath(path)
        self._file = open(self.path, "rb")
        try:
            size = os.fstat(self._file.fileno()).st_size
            (self.header, self._offset, self._frame_bytes,
             self._frames) = _parse_header(self._file.read(HEADER_SIZE), size, self.path)
        except BaseException:
            self._file.close()
            raise

    def __len__(self):
        return self._frames

    def __getitem__(self, index):
        import numpy as np
        if not isinstance(index, int):
            raise TypeError("recording frames are indexed by int, not %s" % type(index).__name__)
        if index < 0:
            index += self._frames
        if not 0 <= index < self._frames:
            raise IndexError("frame %d of a recording of %d" % (index, self._frames))
        self._file.seek(self._offset + index * self._frame_bytes)
        stamp = self._file.read(8)
        shape = (self.header["height"], self.header["width"])
        raw = np.fromfile(self._file, dtype="<i2", count=shape[0] * shape[1])
        if len(stamp) < 8 or raw.size < shape[0] * shape[1]:
            raise ValueError("%s: frame %d ends early (the file shrank)" % (self.path, index))
        return RecordedFrame(_STAMP.unpack(stamp)[0], raw.reshape(shape))

    def __iter__(self):
        for i in range(self._frames):
            yield self[i]

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def read_recording(path, frames=True):
    """Returns (header dict, list of (timestamp_ms, int16 array)); with frames=False only the
    header is read and the list is empty. The whole recording is in memory: iterate a
    RecordingReader instead for long ones."""
    with RecordingReader(path) as reader:
        return reader.header, (list(reader) if frames else [])
