"""The card's data through the package: from a scan (reading at 600 dpi whatever was asked
for) and from arrays, the same fields as the tool's JSON, card numbers masked in reprs."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import rlx420
from conftest import TOOL


def _report(path: Path) -> list[dict]:
    return [json.loads(line) for line in path.read_text().splitlines()]


@pytest.mark.unit_env(RLX420_SIM_CARDS="licence,bank,id")
@pytest.mark.parametrize("dpi", [600, 300])
def test_a_scan_reads_what_the_unit_printed(unit_address, dpi):
    with rlx420.open(unit_address) as unit:
        licence = unit.scan(card="upright", then="eject", read=True, dpi=dpi)
        bank = unit.scan(card="upright", then="eject", read=True, dpi=dpi)
        identity = unit.scan(card="upright", then="eject", read=True, dpi=dpi, unmasked=True)
    assert licence.dpi == dpi
    data = licence.data
    assert isinstance(data, rlx420.CardData)
    assert [b.format for b in data.barcodes] == ["PDF417"]
    aamva = data.barcodes[0].aamva
    assert aamva is not None and aamva.subfile == "DL" and 1 <= aamva.version <= 10
    assert aamva.fields.birth_date is not None and aamva.fields.family_name
    assert data.stripe_fields is not None and data.stripe_fields.track1.format == "aamva"
    assert all(check.agree for check in data.cross_checks)

    track1 = bank.data.stripe_fields.track1
    assert track1.format == "iso7813" and track1.luhn is True
    pan = bank.stripe[1][1:bank.stripe[1].index("=")]
    assert track1.card_number == pan[:6] + "*" * (len(pan) - 10) + pan[-4:]
    assert pan not in repr(bank.data)

    zone = identity.data.zone
    assert zone is not None and zone.format == "TD1" and zone.valid
    assert all(zone.checks.values()) and zone.repairs == ()
    assert len(zone.lines) == 3 and all(len(line) == 30 for line in zone.lines)


def test_read_card_from_arrays_gives_the_tools_fields(tmp_path):
    env = dict(os.environ, RLX420_SIM_CARDS="idfra", RLX420_SIM_REPORT=str(tmp_path / "r.jsonl"),
               RLX420_DRIVE_C=str(tmp_path))
    env.pop("RLX420_UNIT", None)
    subprocess.run([str(TOOL), "--sim", "scan", "-o", str(tmp_path)], env=env, check=True,
                   capture_output=True, timeout=120)
    printed = _report(tmp_path / "r.jsonl")[0]["zone"]
    from PIL import Image
    faces = [np.asarray(Image.open(tmp_path / name)) for name in ("front.png", "back.png")]
    data = rlx420.read_card(faces[0], faces[1])
    tool = json.loads(subprocess.run([str(TOOL), "read", str(tmp_path / "front.png"),
                                      str(tmp_path / "back.png"), "--json"], env=env,
                                     check=True, capture_output=True, timeout=120).stdout)
    assert list(data.zone.lines) == tool["mrz"]["lines"] == printed["lines"]
    assert data.zone.fields.birth_date == tool["mrz"]["fields"]["birth_date"]
    assert data.zone.checks == tool["mrz"]["checks"]
    # The face that holds it alone, in gray, gives the same.
    face = faces[0] if data.zone.face == "front" else faces[1]
    gray = rlx420.read_card(face.mean(axis=2).astype(np.uint8))
    assert gray.zone is not None and gray.zone.lines == data.zone.lines
    assert data.zone.format == "FRA"


def test_a_zone_whose_capitals_are_too_small_gives_the_reason(tmp_path):
    env = dict(os.environ, RLX420_SIM_CARDS="id", RLX420_DRIVE_C=str(tmp_path))
    env.pop("RLX420_UNIT", None)
    subprocess.run([str(TOOL), "--sim", "scan", "-o", str(tmp_path)], env=env, check=True,
                   capture_output=True, timeout=120)
    from PIL import Image
    faces = [np.asarray(Image.open(tmp_path / name).convert("L")).astype(np.float64)
             for name in ("front.png", "back.png")]
    side = rlx420.read_card(faces[0].astype(np.uint8), faces[1].astype(np.uint8)).zone.face
    face = faces[0] if side == "front" else faces[1]
    # Averaged down to about 55 dpi: the zone's capitals some 6 pixels tall.
    step = round(face.shape[1] / (55 * 85.6 / 25.4))
    h, w = face.shape[0] // step * step, face.shape[1] // step * step
    coarse = face[:h, :w].reshape(h // step, step, w // step, step).mean(axis=(1, 3))
    data = rlx420.read_card(np.ascontiguousarray(coarse.round().astype(np.uint8)))
    assert data.zone is None
    assert data.zone_unread is not None and data.zone_unread.reason == "capitals_too_small"
    assert data.zone_unread.capital_pixels < data.zone_unread.least_capital_pixels
    assert data.json["mrz_unread"]["reason"] == "capitals_too_small"


def test_a_card_lying_in_a_larger_photo_is_found_and_measured(tmp_path):
    env = dict(os.environ, RLX420_SIM_CARDS="id", RLX420_SIM_REPORT=str(tmp_path / "r.jsonl"),
               RLX420_DRIVE_C=str(tmp_path))
    env.pop("RLX420_UNIT", None)
    subprocess.run([str(TOOL), "--sim", "scan", "-o", str(tmp_path)], env=env, check=True,
                   capture_output=True, timeout=120)
    printed = _report(tmp_path / "r.jsonl")[0]["zone"]
    from PIL import Image
    faces = [np.asarray(Image.open(tmp_path / name).convert("L")).astype(np.float64)
             for name in ("front.png", "back.png")]
    for face in faces:
        # A third of the scan's 600 dpi, off centre in a frame twice its length on a dark
        # table, no resolution given: as the frame's width it would pass for 400 dpi.
        h, w = face.shape[0] // 3 * 3, face.shape[1] // 3 * 3
        card = face[:h, :w].reshape(h // 3, 3, w // 3, 3).mean(axis=(1, 3))
        frame = np.full((card.shape[0] * 2, card.shape[1] * 2), 50.0)
        frame[100:100 + card.shape[0], 150:150 + card.shape[1]] = card
        data = rlx420.read_card(np.ascontiguousarray(frame.round().astype(np.uint8)))
        if data.zone is not None:
            break
    assert data.zone is not None and list(data.zone.lines) == printed["lines"]
    assert data.zone.valid


def test_track_fields_never_show_a_full_number_in_their_repr():
    data = rlx420.read_card(None, None, stripe=(
        "%B4000123456789017^TEST/CARD^29121010000000000000?", ";4000123456789017=2912101?", None),
        unmasked=True)
    track = data.stripe_fields.track1
    assert track.card_number == "4000123456789017"
    assert "4000123456789017" not in repr(track) and "400012******9017" in repr(track)
    masked = rlx420.read_card(None, None, stripe=(None, ";4000123456789017=2912101?", None))
    assert masked.stripe_fields.track2.card_number == "400012******9017"
    with pytest.raises(ValueError):
        rlx420.read_card(np.zeros((4, 4, 2), np.uint8))


def test_a_stripe_shows_its_card_numbers_masked_in_every_track():
    from rlx420._stripe import Stripe, masked_tracks
    pan = "4000123456789010"
    stripe = Stripe(("%B" + pan + "^RLX/VIRTUAL CARD^2912101?", ";" + pan + "=2912?",
                     ";01" + pan + "99=2912?"), (None, None, None))
    for shown in (repr(stripe), str(stripe), str([stripe])):
        assert pan not in shown and "400012******9010" in shown, shown
    assert stripe[1] == ";" + pan + "=2912?"  # the program still has it whole
    raw = Stripe((None, bytes((ord(c) - 0x30) | 0x10 for c in ";" + pan + "=?"), None),
                 (None, None, None))
    assert masked_tracks(tuple(raw))[1].count(b"*") == len(pan) - 10
