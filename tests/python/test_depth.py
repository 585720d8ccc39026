"""End to end on the virtual camera: depth through the module against the scene's truth."""
import math

import numpy as np
import pytest

import KorvaneDepthCamera as kdc

OK = kdc.TOFErrorCode.KorvaneSuccess
WIDTH, HEIGHT, HFOV_DEG = 240, 180, 70.0  # the virtual HQVGA camera's pinhole


def radial(z_mm):
    """True radial distance of every pixel to a fronto-parallel plane at z (mm)."""
    fx = (WIDTH / 2.0) / math.tan(math.radians(HFOV_DEG / 2.0))
    u = (np.arange(WIDTH) - (WIDTH - 1) / 2.0) / fx
    v = (np.arange(HEIGHT) - (HEIGHT - 1) / 2.0) / fx
    return z_mm * np.sqrt(1.0 + u[None, :] ** 2 + v[:, None] ** 2)


def capture(scene_path, range_mm, frames=1):
    cam = kdc.KorvaneCamera()
    try:
        assert cam.openWithFile(scene_path) == OK
        assert cam.setControl(kdc.TOFControl.RANGE, range_mm) == OK
        assert cam.start(kdc.TOFOutput.DEPTH) == OK
        out = []
        for frame in cam.frames(timeout=5000, count=frames):
            out.append((frame.getDepthData(), frame.getAmplitudeData()))
        assert len(out) == frames
        return out
    finally:
        cam.stop()
        cam.close()


# Left half of the view: a plane at `near`; right half: the back wall at `far`.
@pytest.mark.parametrize("range_mm,near,far", [(4000, 1200, 2800), (2000, 600, 1400)])
def test_planes_at_known_distances_within_one_percent(scene, range_mm, near, far):
    """Guards against any mismatch of phase order, modulation frequency or scaling between the
    virtual sensor, the USB back end and the depth decoder, at both ranges."""
    path = scene("noise 0\nwall %d 0.9\nbox -99999 -99999 %d 0 99999 %d 0.9\n" % (far, near, near + 1))
    (depth, _), = capture(path, range_mm)
    truth = np.hstack([radial(near)[:, :WIDTH // 2], radial(far)[:, WIDTH // 2:]])
    error = np.abs(depth - truth) / truth
    error[:, WIDTH // 2 - 1:WIDTH // 2 + 1] = 0  # the edge between the two planes
    assert error.max() < 0.01, "worst pixel %s off by %.2f%%" % (
        np.unravel_index(error.argmax(), error.shape), 100 * error.max())


def test_amplitude_is_proportional_to_reflectivity(scene):
    """Guards against amplitude that ignores reflectivity or is not linear in it."""
    path = scene("noise 0\nambient 0\nwall 1500 0.75\nbox -99999 -99999 1499 0 99999 1500 0.25\n")
    (_, amplitude), = capture(path, 4000)
    rows = slice(80, 100)
    left = amplitude[rows, 100:115].mean()
    right = amplitude[rows, 125:140].mean()
    assert right / left == pytest.approx(3.0, rel=0.02)


def test_noise_statistics(scene, record_property):
    """Guards against noise that biases depth or swamps it; reports the error statistics."""
    path = scene("noise 1\nseed 3\nwall 2000 0.5\n")
    frames = capture(path, 4000, frames=5)
    errors = np.stack([d for d, _ in frames]) - radial(2000)[None]
    mean, std = float(errors.mean()), float(errors.std())
    p95 = float(np.percentile(np.abs(errors), 95))
    record_property("depth_error_mean_mm", mean)
    record_property("depth_error_std_mm", std)
    print("noise on, wall at 2 m, reflectivity 0.5: error mean %.2f mm, std %.2f mm, "
          "95%% within %.2f mm" % (mean, std, p95))
    assert abs(mean) < 10
    assert 0.5 < std < 60
