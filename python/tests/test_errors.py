"""Failures raise DeviceError or NoCard with what the library said, and leave the way open."""

from __future__ import annotations

import numpy as np
import pytest

import rlx420


def test_no_unit_at_the_address_raises_and_opens_nothing(tmp_path):
    with pytest.raises(rlx420.DeviceError) as failure:
        rlx420.open(f"unix:{tmp_path / 'nobody.sock'}")
    assert (failure.value.export, failure.value.result) == ("IO_HasScanner", 0)
    assert "nobody.sock" in str(failure.value)


def test_without_a_card_scan_and_stripe_raise_no_card(unit_address):
    with rlx420.open(unit_address) as unit:
        unit.stripe()  # draws the card in
        unit.keep()
        with pytest.raises(rlx420.NoCard):
            unit.scan(timeout=0.3)
        with pytest.raises(rlx420.NoCard):
            unit.stripe(timeout=0.3)
        # The draw was cancelled: the unit does not sit waiting for a card.
        assert unit.status().idle


@pytest.mark.unit_env(RLX420_SIM_FAULT="disconnect:0xAA550506:2")
def test_a_unit_gone_mid_scan_raises_and_the_next_open_scans(unit_address, tool_faces):
    with rlx420.open(unit_address) as unit:
        with pytest.raises(rlx420.DeviceError) as failure:
            unit.scan()
    # The second block's command was never taken: retrieval stops with -2, the read's 1 stored.
    assert (failure.value.export, failure.value.result) == ("IO_GetImageBlockK5", -2)
    assert failure.value.device_error == 1
    with rlx420.open(unit_address) as unit:
        front, back = unit.scan()
    np.testing.assert_array_equal(front, tool_faces[True][0])
    np.testing.assert_array_equal(back, tool_faces[True][1])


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
