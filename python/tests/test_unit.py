"""The unit's stripe, identity card, state, identity, calibration and firmware via the package."""

from __future__ import annotations

import ctypes
import logging
import os
import struct
from pathlib import Path

import pytest
from PIL import Image

import rlx420
from rlx420 import _types, _units
from rlx420._library import library

from conftest import DECODER_DIR

TRACKS = ("%B4000123456789010^RLX/VIRTUAL CARD^29121010000000000000?",
          ";4000123456789010=29121010000000000?",
          ";011234567890123456789012345678901234567890=1234?")


def test_stripe_gives_the_three_tracks_as_text_and_as_raw_codes(unit_address):
    with rlx420.open(unit_address) as unit:
        text = unit.stripe()
        raw = unit.stripe(raw=True)
        # The stripe was read with the card drawn in.
        assert unit.status().place == rlx420.Place.INSIDE
    assert text == TRACKS and text.complete and text.failures == (None, None, None)
    assert [len(track) for track in raw] == [len(track) for track in TRACKS]
    # Track 2 in 4-bit codes with odd parity: ';' 0x0B, '4' 0x04, '0' 0x10, '1' 0x01.
    assert raw[1][:5] == bytes([0x0B, 0x04, 0x10, 0x10, 0x10])


# The second track's data read fails; the first and third are read all the same.
@pytest.mark.unit_env(RLX420_SIM_FAULT="fail-in:0xAA550508:1")
def test_a_track_that_fails_is_reported_for_that_track_alone(unit_address):
    with rlx420.open(unit_address) as unit:
        tracks = unit.stripe()
    assert tracks == (TRACKS[0], None, TRACKS[2])
    assert not tracks.complete
    assert tracks.failures[0] is None and tracks.failures[2] is None
    failure = tracks.failures[1]
    assert failure.export == "IO_CardReadStripe" and "track 2" in str(failure)
    assert failure.result != 0


@pytest.mark.parametrize("decoder, decoded", [(True, True), (False, False)],
                         ids=["decoder", "no-decoder"])
def test_identity_card_fields_are_decoded_and_its_photo_stored(unit_address, tmp_path,
                                                               monkeypatch, decoder, decoded):
    monkeypatch.setenv("RLX420_SYSTEM_DIR", str(DECODER_DIR if decoder else tmp_path))
    photos = tmp_path / "photos"
    photos.mkdir()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    with rlx420.open(unit_address) as unit:
        card = unit.read_identity_card(photos)
    # Into the directory named, without a change of the process's directory.
    assert os.getcwd() == str(elsewhere) and list(elsewhere.iterdir()) == []
    assert (card.name, card.sex, card.nation) == ("王小明", "1", "01")
    assert card.birth_date == "19900307"
    assert card.address == "北京市东城区示例路1号"
    assert card.number == "110101199003070000"
    assert card.authority == "北京市公安局东城分局"
    assert (card.valid_from, card.valid_until) == ("20200101", "20400101")
    assert card.photo == photos / "Picture.wlt"
    assert card.photo.read_bytes() == card.record[260:] and card.photo.read_bytes()[:3] == b"WLf"
    assert card.photo_decoded is decoded
    assert len(card.record) == 1284
    assert str(card).splitlines()[0] == "name: 王小明"


def test_identity_text_reaches_a_terminal_with_its_control_characters_escaped():
    fields = dict(name="A\x1b]0;owned\x07B", sex="1", nation="01", birth_date="19900307",
                  address="\x9b2J", number="1", authority="x", valid_from="2020",
                  valid_until="2040")
    card = rlx420.IdentityCard(**fields, photo=Path("Picture.wlt"), photo_decoded=True,
                               record=b"")
    shown = str(card)
    assert "name: A\\x1b]0;owned\\x07B" in shown.splitlines()
    assert "address: \\x9b2J" in shown.splitlines()
    assert not any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in shown.replace("\n", ""))


def test_the_library_names_the_identity_fields_as_the_card_has_them():
    from rlx420._identity import FIELDS
    from rlx420._library import library
    names = {library().IO_IdentityFieldName(number).decode().replace(" ", "_"): number
             for number in range(9)}
    assert names == FIELDS
    assert library().IO_IdentityFieldName(9) is None


def test_identity_texts_of_the_unit(unit_address):
    with rlx420.open(unit_address) as unit:
        assert unit.version == "RLX-420TW V2.07 2026-11-02 (virtual unit)"
        assert unit.chip_id == 0x420A5A01
        assert unit.sam() == "05-01-20260417-4000000123-7"
        assert unit.status().idle


def test_the_state_names_where_the_card_is_and_what_the_unit_does(unit_address):
    with rlx420.open(unit_address) as unit:
        at_slot = unit.status()
        unit.draw()
        inside = unit.status()
        unit.eject()
        unit.clean()
        cleaning = unit.status()
    assert (at_slot.place, at_slot.card_at_slot, at_slot.busy) == (rlx420.Place.AT_SLOT, True,
                                                                   rlx420.Busy(0))
    assert (inside.place, inside.card_in_path, inside.card_at_slot) == (rlx420.Place.INSIDE,
                                                                       True, False)
    assert rlx420.Busy.CLEANING in cleaning.busy and not cleaning.idle
    assert not any(state.bin_full for state in (at_slot, inside, cleaning))


def test_housekeeping_moves_the_card_and_reports_what_the_unit_refuses(unit_address):
    with rlx420.open(unit_address) as unit:
        unit.stripe()  # draws the card in
        # The rollers are never cleaned with a customer's card inside.
        with pytest.raises(rlx420.DeviceError) as refused:
            unit.clean()
        assert refused.value.export == "IO_StartClean"
        assert refused.value.device_error == refused.value.result != 0
        unit.eject()
        assert unit.status().place == rlx420.Place.AT_SLOT
        unit.clean()
        assert not unit.status().idle
        unit.reset()
        assert unit.status().idle
        unit.beep(3)


# The reset is never taken: IO_ResetDevice answers 0 all the same.
@pytest.mark.unit_env(RLX420_SIM_FAULT="disconnect:0xAA550001")
def test_a_reset_the_unit_never_answered_is_an_error(unit_address):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as failure:
            unit.reset()
    assert failure.value.export == "IO_GetUnitState"
    assert "after IO_ResetDevice" in str(failure.value)


def test_list_units_turns_each_record_into_a_unit():
    def record(address, vendor, chosen, passed_over):
        r = _types.UsbUnit(size=ctypes.sizeof(_types.UsbUnit), address=address, vendor=vendor,
                           product=0x8613, chosen=chosen, passedOver=passed_over)
        return _units._unit(library(), r)

    assert record(b"libusb:001:004", 0x04B4, 1, 0) == \
        rlx420.UsbUnit("libusb:001:004", "04b4:8613", True, None, None)
    endpoints = record(b"libusb:002:003", 0x04B4, 0, 3)
    assert endpoints.passed_over is rlx420.PassedOver.ENDPOINTS
    assert endpoints.why == library().IO_PassedOverText(3).decode()
    # A reason of a newer library has no name here, but it is passed over all the same.
    newer = record(b"libusb:002:004", 0x04B4, 0, 77)
    assert newer.passed_over == 77 and newer.why == "passed over"


def test_list_units_refuses_a_unit_name_that_names_none(monkeypatch):
    with pytest.raises(ValueError, match="'bogus' names no unit"):
        rlx420.list_units("bogus")
    monkeypatch.setenv("RLX420_UNIT", "bogus")
    with pytest.raises(ValueError):
        rlx420.list_units()


def test_calibration_block_and_a_failed_dump_reported_through_logging(unit_address, drive_c,
                                                                      caplog):
    with rlx420.open(unit_address) as unit:
        block = unit.calibration()
        assert len(block) == 23188
        assert (drive_c / "calibrate.txt").read_bytes()[:23184] == block[:23184]
        # A drive directory that is a file: the dump cannot be written, and the library says so.
        blocked = drive_c / "not-a-directory"
        blocked.write_bytes(b"")
        caplog.set_level(logging.WARNING, logger="rlx420")
        with pytest.MonkeyPatch.context() as patch:
            patch.setenv("RLX420_DRIVE_C", str(blocked))
            assert unit.calibration() == block
    messages = [r.getMessage() for r in caplog.records if r.name == "rlx420"]
    assert len(messages) == 1 and messages[0].startswith("DLL: ")
    assert "calibrate.txt" in messages[0]


def firmware_image(chip_id: int, version: str, code: bytes) -> bytes:
    body = b"RLXF" + struct.pack("<I", chip_id) + version.encode() + b"\0" + code
    return body + struct.pack("<I", sum(body) & 0xFFFFFFFF)


def test_firmware_is_sent_in_pieces_and_the_unit_runs_it(unit_address):
    image = firmware_image(0x1234ABCD, "RLX-420TW V3.00 test", bytes(range(256)) * 8)
    reports = []
    with rlx420.open(unit_address) as unit:
        unit.program_firmware(image, progress=lambda sent, total: reports.append((sent, total)))
        assert unit.version == "RLX-420TW V3.00 test"
        assert unit.chip_id == 0x1234ABCD
    assert len(image) == 2081
    assert reports == [(584, 2081), (1168, 2081), (1752, 2081), (2081, 2081)]


def test_a_rejected_firmware_image_raises_and_ends_the_session(unit_address):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as rejected:
            unit.program_firmware(b"not a firmware image")
        assert rejected.value.export == "IO_StopProg"
        assert unit.status().idle
        assert unit.version == "RLX-420TW V2.07 2026-11-02 (virtual unit)"


def test_to_jpeg_writes_a_jpeg_beside_the_bitmap(tmp_path):
    bitmap = tmp_path / "card.bmp"
    Image.new("RGB", (64, 40), (200, 30, 90)).save(bitmap)
    jpeg = rlx420.to_jpeg(bitmap, 80)
    assert jpeg == tmp_path / "card.jpg"
    with Image.open(jpeg) as converted:
        assert converted.format == "JPEG" and converted.size == (64, 40)


@pytest.mark.parametrize("bitmap_exists, library_dir, result", [
    (False, None, -2),
    (True, "empty", -1),
], ids=["no-bitmap", "no-jpeg-library"])
def test_to_jpeg_failures_name_the_reason(tmp_path, monkeypatch, bitmap_exists, library_dir,
                                          result):
    bitmap = tmp_path / "card.bmp"
    if bitmap_exists:
        Image.new("L", (8, 8)).save(bitmap)
    if library_dir:
        monkeypatch.setenv("RLX420_SYSTEM_DIR", str(tmp_path))
    with pytest.raises(rlx420.DeviceError) as failure:
        rlx420.to_jpeg(bitmap)
    assert (failure.value.export, failure.value.result) == ("BmpToJpeg", result)
    assert not (tmp_path / "card.jpg").exists()
