"""Depth images as pictures: the colour ramp the korvane tool and the viewer share, and PNG
encoders (8-bit RGB, 16-bit grey) that need nothing beyond numpy and zlib.

The work is whole-array numpy and zlib, which releases the interpreter lock while it
compresses, so a writer thread encodes beside the thread that takes frames from the camera."""

import struct
import zlib

# Ramp resolution: depth is mapped to one of this many steps over 0 .. max_mm (an 8-bit
# channel changes by at most one level between neighbouring steps).
_STEPS = 1024
_LUT = None


def _ramp():
    """The colour of each step (_STEPS rows) and black for invalid pixels (the last row)."""
    global _LUT
    if _LUT is None:
        import numpy as np
        t = np.arange(_STEPS, dtype=np.float64) / (_STEPS - 1)
        rgb = np.stack([np.clip(1.5 - np.abs(4.0 * t - k), 0, 1) for k in (1.0, 2.0, 3.0)],
                       axis=-1)
        _LUT = np.vstack([(rgb * 255).astype(np.uint8), np.zeros((1, 3), np.uint8)])
    return _LUT


def colour_map(depth, max_mm):
    """Depth (mm) to 8-bit RGB: near red, far blue (a jet-like ramp over 0 .. max_mm); invalid
    pixels (0, negative or not a number) black. The viewer's page draws the same ramp."""
    import numpy as np
    depth = np.asarray(depth, dtype=np.float32)
    steps = depth * np.float32((_STEPS - 1) / float(max_mm))
    # fmax/fmin turn NaN into the bound, so that the cast below sees only numbers.
    np.fmax(steps, 0, out=steps)
    np.fmin(steps, _STEPS - 1, out=steps)
    steps += np.float32(0.5)
    index = steps.astype(np.uint16)
    np.copyto(index, _STEPS, where=~(depth > 0))
    return _ramp().take(index, axis=0)


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _png(rows, width, height, bit_depth, colour_type, level):
    """A PNG of `rows` (height x row bytes, uint8), each row given filter type 0."""
    import numpy as np
    raw = np.zeros((height, rows.shape[1] + 1), np.uint8)
    raw[:, 1:] = rows
    return b"".join((b"\x89PNG\r\n\x1a\n",
                     _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth,
                                                 colour_type, 0, 0, 0)),
                     _chunk(b"IDAT", zlib.compress(raw, level)),
                     _chunk(b"IEND", b"")))


def png_bytes(rgb, level=6):
    """An 8-bit RGB image (height x width x 3 uint8) as the bytes of a PNG file; `level` is
    zlib's (1 fastest .. 9 smallest)."""
    import numpy as np
    rgb = np.ascontiguousarray(rgb, dtype=np.uint8)
    height, width, _ = rgb.shape
    return _png(rgb.reshape(height, width * 3), width, height, 8, 2, level)


def png16_bytes(grey, level=6):
    """A 16-bit greyscale image (height x width, values 0 .. 65535) as the bytes of a PNG
    file, samples big-endian as PNG stores them."""
    import numpy as np
    grey = np.ascontiguousarray(grey, dtype=">u2")
    height, width = grey.shape
    return _png(grey.view(np.uint8).reshape(height, width * 2), width, height, 16, 0, level)


def depth_mm16(depth):
    """Depth (mm, float) as uint16 millimetres, the form RGB-D tools read (depth scale 1000
    per metre): rounded; invalid pixels (0, negative, not a number) and depth beyond 65535 mm
    0."""
    import numpy as np
    depth = np.asarray(depth, dtype=np.float32)
    valid = (depth > 0) & (depth < 65535.5)
    return np.where(valid, np.rint(np.where(valid, depth, 0)), 0).astype(np.uint16)


def write_png(path, rgb):
    """Writes an 8-bit RGB image as a PNG file."""
    with open(path, "wb") as f:
        f.write(png_bytes(rgb))


__all__ = ["colour_map", "depth_mm16", "png16_bytes", "png_bytes", "write_png"]
