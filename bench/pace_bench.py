#!/usr/bin/env python3
"""Cards at the unit's pace: each frontend scans ten cards from a paced virtual unit.

For every frontend and format this prints the wall time, the unit's own time for the same cards
(the motor's draw and eject and every line at the wire's rate: what the virtual unit spends, so
no host can go faster), their ratio, the same without the last card's eject (which runs on after
a frontend is done with the card), the peak memory of the frontend's process and its memory
started with nothing to do, and the bytes it wrote a face. The cards are the virtual unit's real designs over the backdrop, with the sensor's
noise, fed at random from a fixed seed. The unit is served by `rlx420 serve` in a process of its
own, as hardware would be: its drawing of the cards is not the frontend's work. scanimage writes
PNM, so that what is measured is the backend, not scanimage's own PNG encoder.

    python3 bench/pace_bench.py [--build build] [--cards 10] [--pace usb2] [--only NAME] [--read]

With --read every frontend also reads each card's data (zone, bar codes, stripe fields): the
tool with `scan --read`, Python with each scan's read() on a thread of its own while the next
card comes (scanimage reads none, and is left out).

Needs the build's tool, SANE backend and library, Debian's scanimage, numpy for Python, and GNU
time (/usr/bin/time) for the peak memory.
A measurement, not a test: it never fails on a figure.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]

# The virtual unit's pace (sim/Pace.h): USB 2.0 bulk at 40 MB/s, a 400 ms draw, a 300 ms eject.
USB2_BYTES_PER_SECOND = 40e6
DRAW_AND_EJECT_SECONDS = 0.7
EJECT_SECONDS = 0.3
SIDE_PIXELS, CARD_LINES = 1288, 2344
COLOUR_FRAME_BYTES = SIDE_PIXELS * CARD_LINES * 3


def unit_seconds(cards: int, colour: bool, rate: float) -> float:
    """What the unit spends on the cards: both sensors' lines at the rate, and the motor."""
    line_bytes = SIDE_PIXELS * 2 * (3 if colour else 1)
    return cards * (DRAW_AND_EJECT_SECONDS + line_bytes * CARD_LINES / rate)


def run_measured(command: list[str], env: dict[str, str], cwd: Path) -> tuple[float, int, str]:
    """Runs command; returns its wall time, its peak resident memory in bytes, its stderr.

    The peak is GNU time's: a child forked from this script would count the script's own memory
    until its exec, and so could never be seen to need less than it.
    """
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        returncode = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                                     env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        wall = time.monotonic() - start
        err.seek(0)
        stderr = err.read().decode(errors="replace")
        if returncode != 0:
            raise RuntimeError(f"{command[0]} failed ({returncode}): {stderr.strip()}")
        return wall, int(peak.read().split()[-1]) * 1024, stderr


PYTHON_LOOP = """
import sys
sys.path.insert(0, sys.argv[1])
import rlx420
unit_name, colour, cards = sys.argv[2], sys.argv[3] == "1", int(sys.argv[4])
read = len(sys.argv) > 5 and sys.argv[5] == "read"
from concurrent.futures import ThreadPoolExecutor
with rlx420.open(unit_name) as unit, ThreadPoolExecutor(1) as reader:
    pending = None
    for _ in range(cards):
        scan = unit.scan(colour=colour, upright=True, then="eject")
        if pending is not None:
            pending.result()  # one card's data read at a time
        # The reading touches no unit: it runs while the next card is drawn in.
        pending = reader.submit(scan.read) if read else None
        del scan  # a loop that keeps no card but the one it is given
    if pending is not None:
        pending.result()
"""


def started(build: Path, name: str, python: str) -> list[str]:
    """The frontend started with nothing to do: its own memory before any card."""
    if name.startswith("tool"):
        return [str(build / "bin" / "rlx420"), "--version"]
    if name.startswith("scanimage"):
        return ["scanimage", "--version"]
    return [python, "-c", f"import sys; sys.path.insert(0, {str(REPO / 'python')!r}); "
            "import numpy, rlx420"]


def frontends(build: Path, unit: str, cards: int, python: str,
              read: bool = False) -> dict[str, tuple[bool, list[str], str]]:
    """Name: (colour, command, the files it writes, as a glob)."""
    tool = str(build / "bin" / "rlx420")
    table = {}
    for fmt in ("png", "jpeg"):
        for colour in (True, False):
            name = f"tool {fmt} {'colour' if colour else 'gray'}"
            table[name] = (colour, [tool, "--unit", unit, "scan", "--count", str(cards),
                                    "--format", fmt, "-o", "out", "--force"] +
                           ([] if colour else ["--gray"]) + (["--read"] if read else []),
                           f"out/*.{'jpg' if fmt == 'jpeg' else fmt}")
    if not read:
        table["scanimage duplex colour"] = (
            True, ["scanimage", "-d", f"rlx420:{unit}", "--source", "ADF Duplex", "--mode",
                   "Color", "--format=pnm", "--batch=out/face%d.pnm",
                   f"--batch-count={2 * cards}"],
            "out/*.pnm")
    table["python colour"] = (True, [python, "-c", PYTHON_LOOP, str(REPO / "python"), unit,
                                     "1", str(cards)] + (["read"] if read else []), "")
    return table


class ServedUnit:
    """A paced virtual unit dealing a fresh pile, served by `rlx420 serve` until closed."""

    def __init__(self, build: Path, tmp: Path, env: dict[str, str]) -> None:
        self.path = tmp / "unit.sock"
        self.process = subprocess.Popen([str(build / "bin" / "rlx420"), "serve", str(self.path)],
                                        env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not self.path.exists():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError("rlx420 serve did not start")
            time.sleep(0.05)

    def close(self) -> None:
        self.process.terminate()
        self.process.wait(timeout=10)


def environment(build: Path, tmp: Path, cards: int, pace: str) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if not k.startswith("RLX420_")}
    config = tmp / "sane"
    config.mkdir(exist_ok=True)
    (config / "dll.conf").write_text("rlx420\n")
    (config / "rlx420.conf").write_text(f"unix:{tmp / 'unit.sock'}\ncard-wait 5\n")
    env.update(RLX420_SIM_PACE=pace, RLX420_SIM_CARDS=str(cards), RLX420_SIM_SEED="2026",
               RLX420_SIM_FEED="random", RLX420_DRIVE_C=str(tmp),
               RLX420_LIBRARY=str(build / "lib" / "librlx420.so"),
               SANE_CONFIG_DIR=f"{config}:", LD_LIBRARY_PATH=str(build / "lib" / "sane"))
    return env


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=REPO / "build")
    parser.add_argument("--cards", type=int, default=10)
    parser.add_argument("--pace", default="usb2", help="usb2, or bytes per second")
    parser.add_argument("--only", help="run only the frontends whose name holds this")
    parser.add_argument("--read", action="store_true",
                        help="read each card's data too (tool scan --read, Python's read())")
    parser.add_argument("--python", default="/usr/bin/python3",
                        help="the Python with numpy that runs the package (Debian's)")
    args = parser.parse_args()
    rate = USB2_BYTES_PER_SECOND if args.pace == "usb2" else float(args.pace)
    budget = 2 * COLOUR_FRAME_BYTES + 10 * 2**20
    print(f"{args.cards} cards at {rate / 1e6:.0f} MB/s; memory budget {budget / 2**20:.1f} MiB")
    # The last card's eject runs on after a frontend is done with it: "ratio*" leaves it out of
    # the unit's time, the stricter figure.
    print(f"{'frontend':26} {'wall s':>7} {'unit s':>7} {'ratio':>6} {'ratio*':>6} "
          f"{'peak MiB':>9} {'start MiB':>9} {'KiB/face':>9}")
    for name in frontends(args.build, "", args.cards, args.python, args.read):
        if args.only and args.only not in name:
            continue
        with tempfile.TemporaryDirectory(prefix="rlx420-pace-") as tmp_name:
            tmp = Path(tmp_name)
            (tmp / "out").mkdir()
            env = environment(args.build, tmp, args.cards, args.pace)
            colour, command, written = frontends(args.build, f"unix:{tmp / 'unit.sock'}",
                                                 args.cards, args.python, args.read)[name]
            try:
                _, start, _ = run_measured(started(args.build, name, args.python), env, tmp)
                unit = ServedUnit(args.build, tmp, env)
                try:
                    wall, peak, _ = run_measured(command, env, tmp)
                finally:
                    unit.close()
            except (RuntimeError, FileNotFoundError) as error:
                print(f"{name:26} not measured: {error}")
                continue
            files = list(tmp.glob(written)) if written else []
            per_face = sum(f.stat().st_size for f in files) / len(files) / 1024 if files else 0
        own = unit_seconds(args.cards, colour, rate)
        strict = own - EJECT_SECONDS
        print(f"{name:26} {wall:7.2f} {own:7.2f} {wall / own:6.3f} {wall / strict:6.3f} "
              f"{peak / 2**20:9.1f} {start / 2**20:9.1f} {per_face:9.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
