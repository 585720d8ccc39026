"""Depth images as colour pictures: the colour ramp the korvane tool and the viewer share, and
a PNG encoder that needs nothing beyond zlib."""

import struct
import zlib


def colour_map(depth, max_mm):
    """Depth (mm) to 8-bit RGB: near red, far blue (a jet-like ramp over 0 .. max_mm); invalid
    pixels (0, negative or not a number) black. The viewer's page draws the same ramp."""
    import numpy as np
    t = np.clip(depth / float(max_mm), 0.0, 1.0)
    r = np.clip(1.5 - np.abs(4.0 * t - 1.0), 0, 1)
    g = np.clip(1.5 - np.abs(4.0 * t - 2.0), 0, 1)
    b = np.clip(1.5 - np.abs(4.0 * t - 3.0), 0, 1)
    rgb = (np.stack([r, g, b], axis=-1) * 255).astype(np.uint8)
    rgb[~(depth > 0)] = 0
    return rgb


def png_bytes(rgb):
    """An 8-bit RGB image (height x width x 3 uint8) as the bytes of a PNG file."""
    height, width, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return b"".join((b"\x89PNG\r\n\x1a\n",
                     chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)),
                     chunk(b"IDAT", zlib.compress(raw, 6)),
                     chunk(b"IEND", b"")))


def write_png(path, rgb):
    """Writes an 8-bit RGB image as a PNG file."""
    with open(path, "wb") as f:
        f.write(png_bytes(rgb))


__all__ = ["colour_map", "png_bytes", "write_png"]
