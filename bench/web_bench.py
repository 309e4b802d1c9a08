#!/usr/bin/env python3
"""rlx420d at the unit's pace: a pile of cards from a virtual unit served at USB 2.0's pace
(`rlx420 serve`, a process of its own, as hardware would be), scanned by the service in its
automatic mode and watched by a subscriber of its events, as a kiosk page watches them.

Prints, per card, the time from the card's last line (the scan-progress event whose rows reach
the total) to the event with its result (card-done), as the subscriber receives both; the time
from card-done until both its JPEG faces are fetched, as a page fetches them; and the
pile's wall time through the service (from automatic mode on to the last card taken) against
the unit's own time for the same cards (bench/pace_bench.py's figure: draw, lines, eject), with
the ratio, and the same without the last card's eject.

    python3 bench/web_bench.py [--build build] [--cards 10] [--pace usb2] [--gray] [--read]

A measurement, not a test: it never fails on a figure.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "bench"))
sys.path.insert(0, str(REPO / "tests" / "web"))

from pace_bench import EJECT_SECONDS, USB2_BYTES_PER_SECOND, unit_seconds  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--cards", type=int, default=10)
    parser.add_argument("--pace", default="usb2")
    parser.add_argument("--gray", action="store_true")
    parser.add_argument("--read", action="store_true", help="read each card's data too")
    args = parser.parse_args()
    os.environ["RLX420_TEST_BUILD_DIR"] = str(Path(args.build).resolve())
    from webtest import TOOL, Daemon, WebSocket  # noqa: E402 - after the build is named

    rate = USB2_BYTES_PER_SECOND if args.pace == "usb2" else float(args.pace)
    with tempfile.TemporaryDirectory(prefix="rlx420d-bench-") as tmp:
        path = Path(tmp) / "unit.sock"
        env = dict(os.environ, RLX420_SIM_CARDS=str(args.cards), RLX420_SIM_PACE=args.pace)
        server = subprocess.Popen([str(TOOL), "serve", str(path)], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while not path.exists():
                time.sleep(0.01)
            with Daemon(unit=f"unix:{path}") as daemon:
                events = WebSocket(daemon)
                events.receive()
                scan = {"colour": not args.gray, "card": "upright", "then": "eject", "read": args.read}
                start = time.monotonic()
                assert daemon.json("POST", "/api/v1/auto", {"enabled": True, "scan": scan})[0] == 200
                latencies, last_line, last_done, taken, failed, seen = [], None, None, 0, [], []
                fetches = []
                while taken < args.cards:
                    try:
                        message = events.receive(60)
                    except TimeoutError:
                        raise RuntimeError(f"no event for a minute after {seen[-5:]}; the unit: "
                                           f"{daemon.json('GET', '/api/v1/unit')}") from None
                    seen.append(message["event"] if message else None)
                    now = time.monotonic()
                    if message is None:
                        raise RuntimeError("the service closed the events socket")
                    kind = message["event"]
                    if kind == "scan-progress" and message["rows"] == message["total"]:
                        last_line = now
                    elif kind == "card-done":
                        latencies.append(now - last_line)
                        last_done = now
                        for face in ("front", "back"):
                            assert daemon.request("GET", message["card"]["faces"][face]["jpeg"])[0] == 200
                        fetches.append(time.monotonic() - now)
                    elif kind == "scan-failed":
                        # The card is ejected all the same, and the pile goes on.
                        failed.append(message["error"]["error"])
                        last_done = now
                    elif kind == "card-taken":
                        taken += 1
                wall = time.monotonic() - start
                rss = daemon.rss_kib()
                events.close()
        finally:
            server.terminate()
            server.wait()
    unit = unit_seconds(args.cards, not args.gray, rate)
    ms = [1000 * x for x in latencies]
    print(f"rlx420d, {args.cards} cards, {'gray' if args.gray else 'colour'} upright"
          f"{', read' if args.read else ''}, pace {args.pace}")
    print(f"  last line -> card-done event: median {statistics.median(ms):.1f} ms, "
          f"max {max(ms):.1f} ms, min {min(ms):.1f} ms")
    fetched = [1000 * x for x in fetches]
    print(f"  card-done -> both JPEG faces fetched: median {statistics.median(fetched):.1f} ms, "
          f"max {max(fetched):.1f} ms")
    print(f"  wall {wall:.2f} s, unit {unit:.2f} s, ratio {wall / unit:.3f}")
    until_done = last_done - start
    print(f"  to the last card-done {until_done:.2f} s, unit without the last eject "
          f"{unit - EJECT_SECONDS:.2f} s, ratio {until_done / (unit - EJECT_SECONDS):.3f}")
    print(f"  service memory at the end {rss / 1024:.0f} MiB")
    if failed:
        print(f"  cards that did not scan: {len(failed)} ({', '.join(failed)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
