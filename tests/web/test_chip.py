"""rlx420d and the identity card's chip: POST /api/v1/idcard, a scan's `chip` member and the
automatic mode's, the chip's photo served as the faces are, and what a missing chip or decoder
leaves."""

from __future__ import annotations

import json
import os
import subprocess
import tempfile
from pathlib import Path

from webtest import TOOL, Daemon, WebSocket

BUILD = Path(os.environ.get("RLX420_TEST_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
DECODER = str(BUILD / "tests" / "decoder" / "recording")
HOLDER = {"name": "王小明", "sex": "男性", "nation": "汉族", "birth_date": "1990-03-07",
          "address": "北京市东城区示例路1号", "number": "110101199003070000",
          "authority": "北京市公安局东城分局", "valid_from": "2020-01-01",
          "valid_until": "2040-01-01"}
SAM = "05-01-20260417-4000000123-7"


def chip_check(card: dict) -> dict:
    checks = [c for c in card["cross_checks"] if c["sources"] == ["mrz", "chip"]]
    assert len(checks) == 1, card["cross_checks"]
    return checks[0]


def test_idcard_answers_the_record_the_tool_gives_and_serves_its_photo():
    with Daemon(env={"RLX420_SYSTEM_DIR": DECODER}) as daemon:
        events = WebSocket(daemon)
        events.receive()
        status, card = daemon.json("POST", "/api/v1/idcard", {})
        assert status == 200, card
        assert card["chip_read"] == {"status": "read", "sam": SAM}
        chip = card["chip"]
        assert chip["readable"] == HOLDER and chip["fields"]["sex"] == "1"
        assert chip["photo_decoded"] and chip["photo"] == f"/api/v1/cards/{card['id']}/chip.bmp"
        status, headers, data = daemon.request("GET", chip["photo"])
        assert status == 200 and headers["Content-Type"] == "image/bmp" and data[:2] == b"BM"
        assert events.until("idcard-done")[-1]["card"] == card
        status, again = daemon.json("GET", f"/api/v1/cards/{card['id']}")
        assert status == 200 and again == card
        assert daemon.request("GET", f"/api/v1/cards/{card['id']}/front.png")[0] == 404
        # Nothing of the holder in the service's log.
        assert "王" not in daemon.stderr() and "19900307" not in daemon.stderr()
        events.close()
    with tempfile.TemporaryDirectory() as directory:
        env = dict(os.environ, RLX420_SYSTEM_DIR=DECODER)
        env.pop("RLX420_UNIT", None)
        tool = json.loads(subprocess.run([str(TOOL), "--sim", "idcard", "--json", "-o", directory],
                                         env=env, check=True, capture_output=True,
                                         timeout=60).stdout)
    assert tool["chip"] | {"photo": chip["photo"]} == chip
    assert tool["chip_read"] == card["chip_read"]


def test_a_scan_with_chip_checks_the_holder_against_the_print():
    for holder, agree in (("printed", True), ("other", False)):
        env = {"RLX420_SIM_CARDS": "id", "RLX420_SIM_CHIP": holder, "RLX420_SYSTEM_DIR": DECODER}
        with Daemon(env=env) as daemon:
            events = WebSocket(daemon)
            events.receive()
            status, card = daemon.json("POST", "/api/v1/scan", {"chip": True, "dpi": 300})
            assert status == 200, card
            assert card["scan"]["chip"] and card["scan"]["read"] and card["mrz"]["valid"]
            assert card["chip"]["readable"]["name"] == ("王小明" if agree else "李华")
            check = chip_check(card)
            assert check["agree"] is agree
            assert check["compared"] == ["birth_date", "expiry_date", "sex"]
            seen = [m["event"] for m in events.until("card-done")]
            assert "chip-read" in seen and seen.index("chip-read") < seen.index("card-done")
            events.close()


def test_no_chip_and_no_decoder_are_said_and_the_card_is_given():
    empty = tempfile.mkdtemp(prefix="rlx420d-no-decoder-")
    env = {"RLX420_SIM_CARDS": "id", "RLX420_SIM_CHIP": "none", "RLX420_SYSTEM_DIR": empty}
    with Daemon(env=env) as daemon:
        status, card = daemon.json("POST", "/api/v1/idcard", {})
        assert status == 200 and card["chip"] is None
        assert card["chip_read"] == {"status": "no_chip", "sam": SAM}
        status, card = daemon.json("POST", "/api/v1/scan", {"chip": True})
        assert status == 200 and card["chip"] is None and card["chip_read"]["status"] == "no_chip"
        assert card["mrz"]["valid"] and not any("chip" in c["sources"] for c in card["cross_checks"])
    with Daemon(env={"RLX420_SYSTEM_DIR": empty}) as daemon:
        status, card = daemon.json("POST", "/api/v1/idcard", {})
        assert status == 200 and card["chip_read"]["status"] == "photo_not_decoded"
        assert card["chip"]["photo"] is None and card["chip"]["photo_decoded"] is False
        assert card["chip"]["readable"] == HOLDER
        status, _, body = daemon.request("GET", f"/api/v1/cards/{card['id']}/chip.bmp")
        assert status == 404 and json.loads(body)["error"] == "no_photo"
    os.rmdir(empty)


def test_the_automatic_mode_reads_the_chip_unless_told_not_to():
    with Daemon(env={"RLX420_SIM_CARDS": "id", "RLX420_SYSTEM_DIR": DECODER}) as daemon:
        assert daemon.json("GET", "/api/v1/unit")[1]["auto_scan"]["chip"] is True
        events = WebSocket(daemon)
        events.receive()
        assert daemon.json("POST", "/api/v1/auto", {"enabled": True})[0] == 200
        card = events.until("card-done")[-1]["card"]
        assert card["chip"]["readable"] == HOLDER and chip_check(card)["agree"]
        events.close()
    with Daemon(env={"RLX420_SIM_CARDS": "id"}, settings={"chip": "off"}) as daemon:
        assert daemon.json("GET", "/api/v1/unit")[1]["auto_scan"]["chip"] is False
