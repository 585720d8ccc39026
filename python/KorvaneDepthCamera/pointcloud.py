"""Depth images to points: the lens each device type assumes, and a binary PLY writer.

What a depth value is depends on the device type:

- HQVGA computes depth itself: the **radial** distance along each pixel's ray, in mm.
- VGA depth comes from the processing SDK, which with its default configuration delivers **Z**,
  the distance along the optical axis, in mm.

Without calibration the SDK assumes a pinhole with fx = fy = 528 px and its centre at
(width / 2, height / 2); the HQVGA camera's pinhole is the virtual camera's: a 70 degree
horizontal field of view over 240 columns, centre (119.5, 89.5). A pixel (u, v) looks along
((u - cx) / fx, (v - cy) / fy, 1).
"""

import math

HQVGA_FOCAL = 120.0 / math.tan(math.radians(35.0))
SDK_FOCAL = 528.0


def depth_kind(device_type):
    """'radial' for the HQVGA camera, 'z' for the VGA camera (the SDK's default output)."""
    return "radial" if int(device_type) == 1 else "z"


def default_intrinsics(device_type, width, height):
    """(fx, fy, cx, cy) in pixels of the lens the stack assumes for a device type and depth size."""
    if int(device_type) == 1:
        return (HQVGA_FOCAL, HQVGA_FOCAL, (width - 1) / 2.0, (height - 1) / 2.0)
    return (SDK_FOCAL, SDK_FOCAL, width / 2.0, height / 2.0)


def parse_intrinsics(text):
    """'fx,fy,cx,cy' to a tuple of four floats; ValueError names what is wrong."""
    parts = text.split(",")
    if len(parts) != 4:
        raise ValueError("intrinsics need four numbers fx,fy,cx,cy, got %r" % text)
    values = tuple(float(p) for p in parts)
    if not all(math.isfinite(v) for v in values) or values[0] <= 0 or values[1] <= 0:
        raise ValueError("intrinsics need positive finite focal lengths, got %r" % text)
    return values


def apply_min_confidence(depth, confidence, min_confidence):
    """A copy of `depth` with 0 wherever `confidence` is below `min_confidence` (or not a
    number); the arrays must have the same shape."""
    import numpy as np
    depth = np.array(depth, dtype=np.float32, copy=True)
    confidence = np.asarray(confidence)
    if confidence.shape != depth.shape:
        raise ValueError("confidence %s and depth %s differ in shape"
                         % (confidence.shape, depth.shape))
    depth[~(confidence >= float(min_confidence))] = 0.0
    return depth


def _rays(shape, intrinsics):
    import numpy as np
    fx, fy, cx, cy = intrinsics
    height, width = shape
    x = ((np.arange(width, dtype=np.float64) - cx) / fx)[None, :]
    y = ((np.arange(height, dtype=np.float64) - cy) / fy)[:, None]
    return x, y


def z_from_radial(depth, intrinsics):
    """Radial distances (mm) to Z along the optical axis (mm); zeros stay zero."""
    import numpy as np
    x, y = _rays(depth.shape, intrinsics)
    return (depth / np.sqrt(1.0 + x * x + y * y)).astype(np.float32)


def points_from_depth(depth, intrinsics, kind="z"):
    """An N x 3 float32 array of (x, y, z) in mm, one row per valid pixel (finite, above 0), in
    row-major pixel order. `kind` says what the depth is: 'z' or 'radial'."""
    import numpy as np
    if kind not in ("z", "radial"):
        raise ValueError("depth kind must be 'z' or 'radial', got %r" % (kind,))
    depth = np.asarray(depth, dtype=np.float64)
    x, y = _rays(depth.shape, intrinsics)
    z = depth / np.sqrt(1.0 + x * x + y * y) if kind == "radial" else depth
    valid = np.isfinite(z) & (z > 0)
    xs = np.broadcast_to(x, depth.shape)[valid]
    ys = np.broadcast_to(y, depth.shape)[valid]
    zs = z[valid]
    return np.stack([xs * zs, ys * zs, zs], axis=1).astype(np.float32)


def write_ply(path, points):
    """Writes an N x 3 array of points (mm) as a binary little-endian PLY of float x, y, z, to
    a path or to a binary file object."""
    import numpy as np
    points = np.ascontiguousarray(points, dtype="<f4").reshape(-1, 3)
    header = ("ply\nformat binary_little_endian 1.0\ncomment units mm\n"
              "element vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
              "end_header\n" % len(points))
    if hasattr(path, "write"):
        path.write(header.encode("ascii"))
        path.write(points.tobytes())
        return
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(points.tobytes())


def read_ply(path):
    """Reads a PLY written by write_ply back into an N x 3 float32 array."""
    import numpy as np
    with open(path, "rb") as f:
        data = f.read()
    end = data.find(b"end_header\n")
    if not data.startswith(b"ply\n") or end < 0:
        raise ValueError("%s: not a PLY file" % path)
    count = None
    for line in data[:end].decode("ascii").splitlines():
        if line.startswith("element vertex "):
            count = int(line.split()[2])
    if count is None:
        raise ValueError("%s: no vertex count" % path)
    body = data[end + len(b"end_header\n"):]
    if len(body) != 12 * count:
        raise ValueError("%s: %d bytes of vertices for %d points" % (path, len(body), count))
    return np.frombuffer(body, dtype="<f4").reshape(count, 3).copy()


__all__ = ["HQVGA_FOCAL", "SDK_FOCAL", "apply_min_confidence", "depth_kind", "default_intrinsics", "parse_intrinsics",
           "z_from_radial", "points_from_depth", "write_ply", "read_ply"]
