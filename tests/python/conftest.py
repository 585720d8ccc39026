import pytest

import KorvaneDepthCamera as kdc


@pytest.fixture
def scene(tmp_path):
    """Writes a scene description and returns its path."""

    def write(text, name="scene.txt"):
        path = tmp_path / name
        path.write_text(text)
        return str(path)

    return write


@pytest.fixture
def camera():
    """An unstarted camera, stopped and closed after the test."""
    cam = kdc.KorvaneCamera()
    yield cam
    cam.stop()
    cam.close()


@pytest.fixture(autouse=True)
def _in_a_scratch_directory(tmp_path, monkeypatch):
    # The VGA camera writes its default configuration files into the current directory at every
    # start; keep them out of the checkout.
    monkeypatch.chdir(tmp_path)


@pytest.fixture(autouse=True)
def _unthrottled(monkeypatch):
    # Tests never wait for real frame times unless they ask to.
    monkeypatch.setenv("KORVANE_VIRTUALCAM_REALTIME", "0")
    monkeypatch.delenv("KORVANE_VIRTUALCAM_NOISE", raising=False)
