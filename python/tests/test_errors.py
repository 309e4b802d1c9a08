"""Failures raise DeviceError or NoCard with what the library said, and leave the way open."""

from __future__ import annotations

import ctypes
import logging
import os
import socket
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import rlx420


_SERVERS: list[socket.socket] = []


def _unopenable(tmp_path: Path, kind: str) -> str:
    """A socket name that cannot be opened for the reason \p kind names."""
    path = tmp_path / f"{kind}.sock"
    if kind in ("locked", "refusing"):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(str(path))
        if kind == "locked":
            server.listen()
            os.chmod(path, 0)
            _SERVERS.append(server)
        else:
            # Bound and never listened on: every connect is refused.
            server.close()
    return f"unix:{path}"


def _as_nobody(call):
    """Calls \p call with this thread's file accesses checked as nobody's, when root (root
    passes every permission check; a user does not)."""
    if os.geteuid() != 0:
        return call()
    libc = ctypes.CDLL(None, use_errno=True)
    previous = libc.setfsuid(65534)
    try:
        return call()
    finally:
        libc.setfsuid(previous)


# The exception's name is the library's result: a reworded diagnostic changes none of them.
@pytest.mark.forked
@pytest.mark.parametrize("kind, name", [("missing", "RLX420_E_NO_UNIT"),
                                        ("locked", "RLX420_E_ACCESS"),
                                        ("refusing", "RLX420_E_IO")])
def test_a_unit_that_cannot_be_opened_is_named_by_the_librarys_result(tmp_path, kind, name,
                                                                       caplog):
    address = _unopenable(tmp_path, kind)
    caplog.set_level(logging.DEBUG, logger="rlx420.diagnostics")
    with pytest.raises(rlx420.DeviceError) as failure:
        if kind == "locked":
            _as_nobody(lambda: rlx420.open(address))
        else:
            rlx420.open(address)
    error = failure.value
    assert (error.export, error.result_name) == ("IO_OpenUnit", name)
    assert error.result_text and error.result_text in str(error)
    # For people, the message carries the library's own last words about it, whatever they are.
    said = [record.getMessage().split(": ", 1)[1] for record in caplog.records
            if record.name == "rlx420.diagnostics"]
    assert any(text in str(error) for text in said), (said, str(error))
    # Nothing stays open: the next open is not refused.
    with rlx420.open("sim") as unit:
        assert unit.status().idle


def test_a_name_of_no_form_the_library_takes_is_a_value_error():
    for name in ("floppy", "usb:12345:1", "libusb:1:256", "unix:"):
        with pytest.raises(ValueError, match="unit must be"):
            rlx420.open(name)


def test_rlx420_debug_prints_the_diagnostics_as_the_library_would(tmp_path):
    script = ("import rlx420\n"
              f"try: rlx420.open('unix:{tmp_path / 'nobody.sock'}')\n"
              "except rlx420.DeviceError: pass\n")
    env = dict(os.environ, RLX420_DEBUG="1", PYTHONPATH=str(Path(rlx420.__file__).parents[1]))
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    # The library's line about the socket, as the library prints it ("rlx420 CATEGORY: ..."),
    # once: the package's handler takes the library's place, it does not add to it.
    lines = [line for line in run.stderr.splitlines() if str(tmp_path / "nobody.sock") in line]
    assert len(lines) == 1 and lines[0].startswith("rlx420 link: "), run.stderr


def test_without_a_card_scan_and_stripe_raise_no_card(unit_address):
    with rlx420.open(unit_address) as unit:
        unit.stripe()  # draws the card in
        unit.keep()
        assert unit.status().place == rlx420.Place.KEPT
        with pytest.raises(rlx420.NoCard) as scan:
            unit.scan(timeout=0.3)
        with pytest.raises(rlx420.NoCard):
            unit.stripe(timeout=0.3)
        # The draw was withdrawn: the unit does not sit waiting for a card.
        assert unit.status().idle
    assert (scan.value.export, scan.value.result_name) == ("IO_CardDraw", "RLX420_E_NO_CARD")
    assert "0.3 s" in str(scan.value)


@pytest.mark.unit_env(RLX420_SIM_FAULT="fail-in:0xAA550202")
def test_a_calibration_that_cannot_be_read_gives_no_image(unit_address):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as failure:
            unit.scan()
        assert (failure.value.export, failure.value.result_name) == ("IO_CardScan",
                                                                     "RLX420_E_CALIBRATION")
        assert "calibration" in str(failure.value)
        # The fault fired once: the next scan loads the calibration and images the card.
        front, _ = unit.scan(lines=4)
    assert front.shape == (4, 1288, 3) and front.std() > 0


# The scan's then holds after a failure too: the session ejects the card and says so.
@pytest.mark.unit_env(RLX420_SIM_FAULT="fail-in:0xAA550202")
@pytest.mark.parametrize("then, place", [("eject", rlx420.Place.AT_SLOT),
                                         (None, rlx420.Place.INSIDE)], ids=["eject", "stay"])
def test_a_failed_scan_leaves_the_card_where_then_says(unit_address, then, place):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as failure:
            unit.scan(then=then)
        assert failure.value.result_name == "RLX420_E_CALIBRATION"
        assert failure.value.card_place is place
        assert unit.status().place == place


@pytest.mark.unit_env(RLX420_SIM_FAULT="fail-in:0xAA550602")
def test_a_card_that_cannot_be_moved_after_its_scan_still_hands_over_its_faces(unit_address):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as failure:
            unit.scan(lines=4, then="eject")
    assert (failure.value.export, failure.value.result_name) == ("IO_CardScan", "RLX420_E_UNIT")
    scan = failure.value.scan
    assert scan is not None and scan.front.shape == (4, 1288, 3) and scan.front.std() > 0
    assert scan.stripe is not None


@pytest.mark.unit_env(RLX420_SIM_FAULT="disconnect:0xAA550506:2")
def test_a_unit_gone_mid_scan_raises_and_the_next_open_scans(unit_address):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as failure:
            unit.scan()
    assert failure.value.export == "IO_CardScan"
    assert failure.value.result_name == "RLX420_E_UNIT"
    assert failure.value.device_error not in (None, 0)
    with rlx420.open(unit_address) as unit:
        whole = unit.scan()
        again = unit.scan()
    np.testing.assert_array_equal(whole.front, again.front)
    assert whole.front.std() > 10


def test_one_unit_at_a_time_and_none_after_close(unit_address):
    unit = rlx420.open(unit_address)
    try:
        with pytest.raises(RuntimeError, match="open already"):
            rlx420.open(unit_address)
    finally:
        unit.close()
    unit.close()
    assert unit.closed
    with pytest.raises(ValueError, match="closed"):
        unit.status()
    with rlx420.open(unit_address) as again:
        assert again.status().idle


@pytest.mark.parametrize("result, kind", [(-103, rlx420.NoCard), (-105, rlx420.Cancelled),
                                          (-106, rlx420.DeviceError)])
def test_session_failures_carry_the_results_name_and_text(result, kind):
    from rlx420._library import library
    lib = library()
    error = lib.failure("IO_CardDraw", result, "detail")
    assert type(error) is kind
    assert error.result_name == lib.IO_ResultName(result).decode()
    assert error.result_text == lib.IO_ResultText(result).decode() != ""
    assert str(error).startswith(f"IO_CardDraw answered {result} ({error.result_name}: ")
    assert str(error).endswith(": detail")
