"""Fixtures: the built library and tool, the tool's own scans, and virtual units to talk to."""

from __future__ import annotations

import os
import shutil
import socket as socketlib
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Iterator

import numpy as np
import pytest
from PIL import Image

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("RLX420_TEST_BUILD_DIR", REPO / "build"))
TOOL = BUILD / "bin" / "rlx420"
DECODER_DIR = BUILD / "tests" / "decoder" / "recording"

# The package from this checkout, over the library from this build, unless told otherwise.
sys.path.insert(0, str(REPO / "python"))
os.environ.setdefault("RLX420_LIBRARY", str(BUILD / "lib" / "librlx420.so"))

# The faces the tool writes for the virtual card, by colour; read before any test forks, so
# every test process has them without scanning again.
TOOL_FACES: dict[bool, tuple[np.ndarray, np.ndarray]] = {}


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "unit_env(**values): environment of the virtual unit")
    if not config.pluginmanager.hasplugin("pytest_forked"):
        raise pytest.UsageError("the tests need pytest-forked (Debian: python3-pytest-forked): "
                                "each in-process virtual unit lives in a test process of its own")


def _tool_faces(colour: bool) -> tuple[np.ndarray, np.ndarray]:
    with tempfile.TemporaryDirectory(prefix="rlx420-tool-") as directory:
        env = dict(os.environ, RLX420_DRIVE_C=directory)
        env.pop("RLX420_UNIT", None)
        arguments = [str(TOOL), "--sim", "scan", "--card", "frame", "-o", directory] + (
            [] if colour else ["--gray"])
        subprocess.run(arguments, cwd=directory, env=env, check=True, capture_output=True,
                       timeout=120)
        faces = []
        for name in ("front.png", "back.png"):
            with Image.open(Path(directory) / name) as image:
                faces.append(np.asarray(image).copy())
        return faces[0], faces[1]


def pytest_collection_finish(session: pytest.Session) -> None:
    if any("tool_faces" in getattr(item, "fixturenames", ()) for item in session.items):
        for colour in (True, False):
            TOOL_FACES[colour] = _tool_faces(colour)


@pytest.fixture
def tool_faces() -> dict[bool, tuple[np.ndarray, np.ndarray]]:
    """Front and back as ``rlx420 --sim scan`` writes them, for colour (True) and gray (False)."""
    return TOOL_FACES


@pytest.fixture(autouse=True)
def drive_c(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """Fixed files (the calibration dump) go to the test's own directory."""
    directory = tmp_path / "drive-c"
    directory.mkdir()
    monkeypatch.setenv("RLX420_DRIVE_C", str(directory))
    monkeypatch.delenv("RLX420_UNIT", raising=False)
    return directory


def _accepts(path: Path) -> bool:
    with socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM) as probe:
        try:
            probe.connect(str(path))
        except OSError:
            return False
    return True


def _serve(env: dict[str, str]) -> Iterator[str]:
    # A short directory of its own: socket paths are limited to about a hundred bytes.
    directory = tempfile.mkdtemp(prefix="rlx420-")
    socket = Path(directory) / "unit.sock"
    server = subprocess.Popen([str(TOOL), "serve", str(socket)], env=dict(os.environ, **env),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        # The socket file appears a moment before the server listens on it: only a connection
        # that is taken shows the unit is there.
        while not _accepts(socket):
            if server.poll() is not None:
                raise RuntimeError(f"rlx420 serve ended: {server.stderr.read().decode()}")
            if time.monotonic() > deadline:
                raise RuntimeError("rlx420 serve did not listen within 30 s")
            time.sleep(0.01)
        yield f"unix:{socket}"
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        server.stderr.close()
        shutil.rmtree(directory, ignore_errors=True)


@pytest.fixture(params=[pytest.param("sim", marks=pytest.mark.forked), "link"])
def unit_address(request: pytest.FixtureRequest,
                 monkeypatch: pytest.MonkeyPatch) -> Iterator[str]:
    """A fresh virtual unit: inside this test's own process (``sim``), or served by
    ``rlx420 serve`` on a socket (``unix:PATH``). A ``unit_env`` mark sets the unit's
    environment (RLX420_SIM_FAULT, RLX420_SIM_CARDS), which it reads when it is made."""
    marker = request.node.get_closest_marker("unit_env")
    env = dict(marker.kwargs) if marker else {}
    if request.param == "sim":
        # The process's virtual unit is made at the first connection, in this forked process.
        for name, value in env.items():
            monkeypatch.setenv(name, value)
        yield "sim"
    else:
        yield from _serve(env)
