"""The USB devices an open would consider: IO_ListUsbUnits()' lines as records."""

from __future__ import annotations

import ctypes
import re
from typing import NamedTuple

from . import _diagnostics
from ._errors import DeviceError
from ._library import library
from ._text import printable

# "libusb:001:004 04b4:8613 unit, chosen" or "... passed over: REASON"
_LINE = re.compile(r"(?P<address>\S+) (?P<usb_id>[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}) "
                   r"(?:(?P<unit>unit)(?P<chosen>, chosen)?|passed over: (?P<reason>.*))")


class UsbUnit(NamedTuple):
    """One USB device with the unit's ID (or the ID RLX420_UNIT names)."""

    address: str
    """``libusb:BBB:DDD``: the name that opens this device (``rlx420.open(address)``)."""
    usb_id: str
    """``VVVV:PPPP``."""
    chosen: bool
    """The device an open of ``"usb"`` would take."""
    passed_over: str | None
    """Why an open would not take it (its endpoints are not the unit's, or RLX420_UNIT names
    another device); None for a unit."""


def parse(text: str) -> list[UsbUnit]:
    units = []
    for line in text.splitlines():
        match = _LINE.fullmatch(line)
        if match is None:
            # A line of a newer library's making: shown whole rather than dropped.
            units.append(UsbUnit(printable(line), "", False, "not understood"))
            continue
        units.append(UsbUnit(match["address"], match["usb_id"].lower(),
                             match["chosen"] is not None, match["reason"]))
    return units


def list_units() -> list[UsbUnit]:
    """The USB devices with the unit's ID, in bus and device order, and which one an open takes.
    Only descriptors are read: an open connection is not disturbed.

    Raises:
        DeviceError: RLX420_UNIT names no unit, or USB cannot be searched.
    """
    lib = library()
    with lib.lock:
        size = 1024
        while True:
            text = ctypes.create_string_buffer(size)
            before = _diagnostics.mark()
            length = lib.IO_ListUsbUnits(text, size)
            if length < 0:
                why = _diagnostics.explanation(before) or "RLX420_DEBUG=1 says why"
                raise DeviceError("IO_ListUsbUnits", length, None,
                                  f"RLX420_UNIT names no unit, or USB cannot be searched ({why})")
            # The bus may change between calls; ask again until the whole text fitted.
            if length < size:
                return parse(text.value.decode("utf-8", errors="replace"))
            size = length + 1
