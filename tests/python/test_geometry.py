"""The lens and geometry of the depth images: intrinsics, depth kind, point clouds and PLY
files on the virtual camera's wall, HQVGA (radial depth) and VGA (Z through the SDK)."""
import numpy as np
import pytest

import KorvaneDepthCamera as kdc
from KorvaneDepthCamera import pointcloud

OK = kdc.TOFErrorCode.KorvaneSuccess
HQVGA_WALL = "noise 0\nwall 1500 0.9\n"
VGA_WALL = "model vga\nsize 640 480\nfrequency double\nnoise 0\ngain 2000\nwall 1500 0.9\n"
VGA_GEOMETRY = {(640, 4810): (640, 480, 1)}


def opened(camera, path):
    assert camera.openWithFile(path) == OK, kdc.lastError()
    info = camera.getCameraInfo()
    if info.device_type == kdc.TOFDeviceType.VGA:
        width, height, mode = VGA_GEOMETRY[(info.width, info.height)]
        for ctrl, value in ((kdc.TOFControl.FMT_WIDTH, width),
                            (kdc.TOFControl.FMT_HEIGHT, height), (kdc.TOFControl.MODE, mode)):
            assert camera.setControl(ctrl, value) == OK
    return camera


def last_depth_frame_points(camera, frames):
    """Point cloud and depth of the last of `frames` frames (the SDK answers its first two
    frames with nothing)."""
    assert camera.start(kdc.TOFOutput.DEPTH) == OK
    for n, frame in enumerate(camera.frames(timeout=5000, count=frames)):
        if n == frames - 1:
            return camera.getPointCloud(frame), frame.getDepthData()


@pytest.mark.parametrize("text, kind, fx, centre, frames", [
    (HQVGA_WALL, "radial", 120 / np.tan(np.radians(35)), (119.5, 89.5), 1),
    (VGA_WALL, "z", 528.0, (320.0, 240.0), 3),
], ids=["hqvga", "vga"])
def test_wall_points_have_the_wall_z(camera, scene, tmp_path, text, kind, fx, centre, frames):
    """Guards against a wrong lens or depth kind: every valid point of a wall at 1.5 m has z
    within 0.5 % of 1500 mm, and the PLY file loads back with the same points."""
    opened(camera, scene(text))
    lens = camera.getIntrinsics()
    assert camera.depthKind() == lens.depth_kind == kind
    assert (lens.fx, lens.fy, (lens.cx, lens.cy)) == (pytest.approx(fx), pytest.approx(fx), centre)
    assert lens.source == "virtual-scene" and lens.distortion == (0.0,) * 5
    points, depth = last_depth_frame_points(camera, frames)
    assert len(points) == np.count_nonzero(depth > 0) > 0.95 * depth.size
    assert np.abs(points[:, 2] - 1500).max() <= 7.5
    path = tmp_path / "wall.ply"
    pointcloud.write_ply(str(path), points)
    np.testing.assert_array_equal(pointcloud.read_ply(str(path)), points)


def test_scene_fov_reaches_the_intrinsics(camera, scene):
    """Guards against intrinsics that ignore the scene's field of view."""
    opened(camera, scene("fov 90\n" + HQVGA_WALL))
    assert camera.getIntrinsics().fx == pytest.approx(120.0)
    camera.close()
    opened(camera, scene("fov 90\n" + VGA_WALL, name="vga.txt"))
    assert camera.getIntrinsics().fx == pytest.approx(320.0)


def test_defaults_without_a_lens_and_closed_camera(camera, scene, tmp_path):
    """Guards the fallback for a camera that tells no lens (a replayed recording) and the error
    on a camera that is not open."""
    with pytest.raises(RuntimeError, match="not open"):
        camera.getIntrinsics()
    from KorvaneDepthCamera.recording import RecordingWriter
    rec = tmp_path / "one.bin"
    with RecordingWriter(str(rec), device_type=1, width=240, height=720, sensor_width=240,
                         sensor_height=180, captures=4, fps=30, range_mm=4000,
                         bit_width=12) as out:
        out.write(0, np.zeros((720, 240), dtype=np.int16))
    opened(camera, rec)
    lens = camera.getIntrinsics()
    assert (lens.source, lens.distortion, lens.depth_kind) == ("hqvga-default", None, "radial")
    assert tuple(lens) == pytest.approx(pointcloud.default_intrinsics(1, 240, 180))


def test_confidence_threshold_is_opt_in(camera, scene):
    """Guards the threshold: depth below the confidence is zeroed in the helper's copy and the
    point cloud, never in getDepthData."""
    opened(camera, scene("noise 0\nwall 1500 0.9\nbox -99999 -99999 1000 0 99999 1001 0.05\n"))
    assert camera.start(kdc.TOFOutput.DEPTH) == OK
    with camera.requestFrame(5000) as frame:
        depth, confidence = frame.getDepthData(), frame.getConfidenceData()
        threshold = float(np.median(confidence))  # between the dark slab and the bright wall
        kept = kdc.depthAboveConfidence(frame, threshold)
        points = camera.getPointCloud(frame, min_confidence=threshold)
    assert np.all(depth > 0)
    dark = confidence < threshold
    assert 0 < np.count_nonzero(dark) < depth.size
    assert np.all(kept[dark] == 0) and np.array_equal(kept[~dark], depth[~dark])
    assert len(points) == np.count_nonzero(~dark)
