"""One card, one behaviour: the tool, scanimage and the Python package give the same answers."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("RLX420_TEST_BUILD_DIR", REPO / "build"))
TOOL = BUILD / "bin" / "rlx420"
LIBRARY = BUILD / "lib" / "librlx420.so"
SANE_BACKENDS = BUILD / "lib" / "sane"
SCANIMAGE = os.environ.get("SCANIMAGE", "scanimage")

# Real cards fed over the backdrop, the same seed for every frontend: each starts its own
# virtual unit, which deals the same cards.
PILE = {"RLX420_SIM_CARDS": "id,small,portrait", "RLX420_SIM_SEED": "2026",
        "RLX420_SIM_FEED": "random"}
CALIBRATION_LOST = {"RLX420_SIM_FAULT": "fail-in:aa550202"}


def environment(tmp: Path, extra: dict[str, str]) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith("RLX420_")}
    env.update(RLX420_DRIVE_C=str(tmp), RLX420_LIBRARY=str(LIBRARY))
    env.update(PILE)
    env.update(extra)
    return env


def tool(tmp: Path, arguments: list[str], extra: dict[str, str] | None = None,
         **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([str(TOOL), "--sim", *arguments], env=environment(tmp, extra or {}),
                          capture_output=True, timeout=300, **kwargs)


def tool_cards(tmp: Path, colour: bool, dpi: int, count: int) -> list[tuple[np.ndarray, ...]]:
    out = tmp / "tool"
    run = tool(tmp, ["scan", "--card", "frame", "-o", str(out), "--dpi", str(dpi),
                     "--count", str(count),
                     "--name", "%f-%d", "--format", "png"] + ([] if colour else ["--gray"]))
    assert run.returncode == 0, run.stderr.decode()
    return [tuple(np.asarray(Image.open(out / f"{face}-{n}.png")) for face in ("front", "back"))
            for n in range(1, count + 1)]


def read_pnm(path: Path) -> np.ndarray:
    data = path.read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace() or data[at:at + 1] == b"#":
            if data[at:at + 1] == b"#":  # a comment runs to the end of its line
                at = data.index(b"\n", at)
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[at + 1:], dtype=np.uint8)
    return pixels.reshape((height, width, 3) if magic == b"P6" else (height, width))


def sane_env(tmp: Path, extra: dict[str, str], conf: str = "sim\ncard-wait 1\n") -> dict[str, str]:
    config = tmp / "sane"
    config.mkdir(exist_ok=True)
    (config / "dll.conf").write_text("rlx420\n")
    (config / "rlx420.conf").write_text(conf)
    env = environment(tmp, extra)
    env.update(SANE_CONFIG_DIR=f"{config}:", LD_LIBRARY_PATH=str(SANE_BACKENDS))
    return env


def scanimage(tmp: Path, arguments: list[str], extra: dict[str, str] | None = None,
              **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([SCANIMAGE, "-d", "rlx420:sim", *arguments], cwd=tmp,
                          env=sane_env(tmp, extra or {}), capture_output=True, timeout=300,
                          **kwargs)


def sane_cards(tmp: Path, colour: bool, dpi: int, count: int) -> list[tuple[np.ndarray, ...]]:
    run = scanimage(tmp, ["--source", "ADF Duplex", "--mode", "Color" if colour else "Gray",
                          "--resolution", str(dpi), "--format=pnm", "--batch=face%d.pnm",
                          f"--batch-count={2 * count}"])
    assert run.returncode == 0, run.stderr.decode()
    faces = [read_pnm(tmp / f"face{n}.pnm") for n in range(1, 2 * count + 1)]
    return [(faces[2 * n], faces[2 * n + 1]) for n in range(count)]


PYTHON_SCRIPT = """
import sys, numpy as np
sys.path.insert(0, sys.argv[1])
import rlx420
colour, dpi, count, out = sys.argv[2] == "1", int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
with rlx420.open("sim") as unit:
    for n in range(1, count + 1):
        front, back = unit.scan(colour=colour, dpi=dpi, card="frame")
        np.save(f"{out}/front-{n}.npy", front)
        np.save(f"{out}/back-{n}.npy", back)
        unit.eject()
"""


def python(tmp: Path, colour: bool, dpi: int, count: int,
           extra: dict[str, str] | None = None) -> subprocess.CompletedProcess:
    # A process of its own: the package's in-process virtual unit is made once per process.
    return subprocess.run([sys.executable, "-c", PYTHON_SCRIPT, str(REPO / "python"),
                           "1" if colour else "0", str(dpi), str(count), str(tmp)],
                          env=environment(tmp, extra or {}), capture_output=True, timeout=300)


def python_cards(tmp: Path, colour: bool, dpi: int, count: int) -> list[tuple[np.ndarray, ...]]:
    run = python(tmp, colour, dpi, count)
    assert run.returncode == 0, run.stderr.decode()
    return [tuple(np.load(tmp / f"{face}-{n}.npy") for face in ("front", "back"))
            for n in range(1, count + 1)]


FRONTENDS = {"tool": tool_cards, "scanimage": sane_cards, "python": python_cards}


@pytest.mark.parametrize("colour", [True, False], ids=["colour", "gray"])
@pytest.mark.parametrize("dpi", [600, 300])
def test_the_same_card_gives_identical_pixels_in_every_frontend(colour: bool, dpi: int) -> None:
    cards = {}
    for name, scan in FRONTENDS.items():
        with tempfile.TemporaryDirectory(prefix=f"rlx420-{name}-") as tmp:
            cards[name] = scan(Path(tmp), colour, dpi, 1)[0]
    width, height = (1288, 2344) if dpi == 600 else (644, 1172)
    for face in (0, 1):
        reference = cards["tool"][face]
        assert reference.shape[:2] == (height, width)
        assert reference.ndim == (3 if colour else 2)
        for name in ("scanimage", "python"):
            np.testing.assert_array_equal(cards[name][face], reference, err_msg=f"{name} {face}")


# The identity card turns by its stripe band, the staff pass by its text.
@pytest.mark.parametrize("design, cue, shape", [("id", "stripe", (1275, 2022)),
                                                ("portrait", "text", (2022, 1275))])
def test_the_same_upright_card_in_every_frontend(design: str, cue: str, shape) -> None:
    pile = {"RLX420_SIM_CARDS": design}
    with tempfile.TemporaryDirectory(prefix="rlx420-tool-") as tmp:
        out = Path(tmp) / "out"
        run = tool(Path(tmp), ["scan", "--upright", "-o", str(out), "--format", "png", "--json"],
                   pile)
        assert run.returncode == 0, run.stderr.decode()
        card = json.loads(run.stdout)["cards"][0]
        assert (card["orientation"], card["orientation_cue"]) == ("upright", cue)
        faces = [np.asarray(Image.open(out / f"{face}.png")) for face in ("front", "back")]
    script = ("import sys, numpy as np; sys.path.insert(0, sys.argv[1]); import rlx420\n"
              "with rlx420.open('sim') as u:\n"
              "    s = u.scan(upright=True); print(s.orientation, s.orientation_cue)\n"
              "    np.save(sys.argv[2] + '/f.npy', s[0]); np.save(sys.argv[2] + '/b.npy', s[1])")
    with tempfile.TemporaryDirectory(prefix="rlx420-python-") as tmp:
        run = subprocess.run([sys.executable, "-c", script, str(REPO / "python"), tmp],
                             env=environment(Path(tmp), pile), capture_output=True, timeout=300)
        assert run.returncode == 0, run.stderr.decode()
        assert run.stdout.decode().split() == ["upright", cue]
        front, back = np.load(Path(tmp) / "f.npy"), np.load(Path(tmp) / "b.npy")
    with tempfile.TemporaryDirectory(prefix="rlx420-sane-") as tmp:
        run = scanimage(Path(tmp), ["--source", "ADF Duplex", "--mode", "Color", "--swrotate=yes",
                                    "--format=pnm", "--batch=face%d.pnm", "--batch-count=2"],
                        pile)
        assert run.returncode == 0, run.stderr.decode()
        sane_faces = [read_pnm(Path(tmp) / f"face{n}.pnm") for n in (1, 2)]
    # An ID-1 card at its true size, as it reads.
    assert front.shape[:2] == shape
    np.testing.assert_array_equal(front, faces[0])
    np.testing.assert_array_equal(back, faces[1])
    np.testing.assert_array_equal(sane_faces[0], faces[0])
    np.testing.assert_array_equal(sane_faces[1], faces[1])


def test_a_pile_of_three_comes_out_as_three_distinct_cards_in_order_everywhere() -> None:
    piles = {}
    for name, scan in FRONTENDS.items():
        with tempfile.TemporaryDirectory(prefix=f"rlx420-{name}-") as tmp:
            piles[name] = scan(Path(tmp), True, 300, 3)
    fronts = [card[0] for card in piles["tool"]]
    for a in range(3):
        for b in range(a + 1, 3):
            assert not np.array_equal(fronts[a], fronts[b]), f"cards {a + 1} and {b + 1}"
    for name in ("scanimage", "python"):
        for n in range(3):
            for face in (0, 1):
                np.testing.assert_array_equal(piles[name][n][face], piles["tool"][n][face],
                                              err_msg=f"{name} card {n + 1} face {face}")


def test_a_calibration_that_cannot_be_read_is_an_error_in_every_frontend(tmp_path: Path) -> None:
    run = tool(tmp_path, ["scan", "-o", str(tmp_path / "out")], CALIBRATION_LOST)
    assert run.returncode == 1, run.stderr.decode()
    assert not list((tmp_path / "out").glob("*.png"))

    run = scanimage(tmp_path, ["--format=pnm", "-o", "frame.pnm"], CALIBRATION_LOST)
    assert run.returncode != 0
    assert b"Error during device I/O" in run.stderr, run.stderr.decode()

    run = python(tmp_path, True, 600, 1, CALIBRATION_LOST)
    assert run.returncode == 1
    assert b"DeviceError" in run.stderr and b"RLX420_E_CALIBRATION" in run.stderr, \
        run.stderr.decode()


def served_unit(tmp: Path, extra: dict[str, str]) -> tuple[subprocess.Popen, str]:
    socket = tmp / "unit.sock"
    server = subprocess.Popen([str(TOOL), "serve", str(socket)], env=environment(tmp, extra),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not socket.exists():
        assert server.poll() is None and time.monotonic() < deadline, "rlx420 serve did not start"
        time.sleep(0.01)
    time.sleep(0.2)
    return server, f"unix:{socket}"


def card_place(tmp: Path, unit: str) -> int:
    script = ("import sys; sys.path.insert(0, sys.argv[1]); import rlx420\n"
              "with rlx420.open(sys.argv[2]) as u: print(u.status().place)")
    run = subprocess.run([sys.executable, "-c", script, str(REPO / "python"), unit],
                         env=environment(tmp, {}), capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr.decode()
    return int(run.stdout)


def interrupt_when_scanning(process: subprocess.Popen, started: float) -> None:
    # The paced unit takes seconds for a card; a second in, the scan is under way.
    time.sleep(max(0.0, started + 1.5 - time.monotonic()))
    process.send_signal(signal.SIGINT)


@pytest.mark.parametrize("frontend", ["tool", "scanimage", "python"])
def test_a_cancel_mid_scan_leaves_nothing_and_the_card_ejected(tmp_path: Path,
                                                               frontend: str) -> None:
    # A paced unit served on a socket: slow enough to be stopped mid-card, and its state can be
    # read afterwards.
    server, unit = served_unit(tmp_path, {"RLX420_SIM_PACE": "4000000", "RLX420_SIM_CARDS": "id"})
    out = tmp_path / "out"
    out.mkdir()
    try:
        env = environment(tmp_path, {})
        if frontend == "tool":
            command = [str(TOOL), "--unit", unit, "scan", "-o", str(out)]
        elif frontend == "scanimage":
            env = sane_env(tmp_path, {}, f"{unit}\ncard-wait 1\n")
            command = [SCANIMAGE, "-d", f"rlx420:{unit}", "--format=pnm", "-o",
                       str(out / "frame.pnm")]
        else:
            # The package leaves the card inside unless asked (then); asked, the session
            # ejects it after a cancel as for the other two.
            command = [sys.executable, "-c",
                       "import sys; sys.path.insert(0, sys.argv[1]); import rlx420\n"
                       "with rlx420.open(sys.argv[2]) as u: u.scan(then='eject')",
                       str(REPO / "python"), unit]
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, cwd=out, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        interrupt_when_scanning(process, started)
        _, stderr = process.communicate(timeout=120)
        assert process.returncode != 0, stderr.decode()
        assert not [p for p in out.iterdir()], [p.name for p in out.iterdir()]
        assert card_place(tmp_path, unit) in (1, 0), "the card was not ejected"  # at the slot, or taken
    finally:
        server.terminate()
        server.wait(timeout=30)
