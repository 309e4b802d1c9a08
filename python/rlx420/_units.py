"""The USB devices an open would consider: IO_ListUnits()' records."""

from __future__ import annotations

import ctypes
import enum
import os
from typing import NamedTuple

from . import _checks
from ._library import Library, library
from ._names import (RLX420_E_INVALID, RLX420_PASSED_OVER_CONFIGURATION,
                     RLX420_PASSED_OVER_ENDPOINTS, RLX420_PASSED_OVER_NO_INTERFACE,
                     RLX420_PASSED_OVER_NONE, RLX420_PASSED_OVER_NOT_NAMED)
from ._types import UsbUnit as _Record


class PassedOver(enum.IntEnum):
    """Why a device with the unit's ID is not taken for the unit."""

    CONFIGURATION = RLX420_PASSED_OVER_CONFIGURATION
    """Its configuration descriptor could not be read."""
    NO_INTERFACE = RLX420_PASSED_OVER_NO_INTERFACE
    """It has no interface 0."""
    ENDPOINTS = RLX420_PASSED_OVER_ENDPOINTS
    """Its endpoints are not the unit's."""
    NOT_NAMED = RLX420_PASSED_OVER_NOT_NAMED
    """The name given (or RLX420_UNIT) names another device."""


class UsbUnit(NamedTuple):
    """One USB device with the unit's ID (or the ID the name given names)."""

    address: str
    """``libusb:BBB:DDD``: the name that opens this device (``rlx420.open(address)``)."""
    usb_id: str
    """``vvvv:pppp``."""
    chosen: bool
    """The device an open of the same name would take."""
    passed_over: PassedOver | int | None
    """Why an open would not take it (a plain number for a reason of a newer library); None
    for a unit."""
    why: str | None
    """The library's sentence for ``passed_over``; None for a unit."""


def _unit(lib: Library, record: _Record) -> UsbUnit:
    passed = None if record.passedOver == RLX420_PASSED_OVER_NONE else int(record.passedOver)
    reason: PassedOver | int | None = passed
    if passed is not None and passed in PassedOver._value2member_map_:
        reason = PassedOver(passed)
    why = None
    if passed is not None:
        why = (lib.IO_PassedOverText(passed) or b"").decode("utf-8", errors="replace")
    return UsbUnit(record.address.decode("ascii", errors="replace"),
                   f"{record.vendor:04x}:{record.product:04x}", bool(record.chosen), reason,
                   why)


def list_units(unit: str | None = None) -> list[UsbUnit]:
    """The USB devices an open of ``unit`` would consider, in bus and device order, and which
    one it takes. Only descriptors are read: an open connection is not disturbed.

    Args:
        unit: a name as :func:`open` takes it; None for the RLX420_UNIT environment variable.
            A name of the virtual unit or of a socket judges as ``"usb"`` does.

    Raises:
        TypeError: ``unit`` is not a string.
        ValueError: ``unit`` names no unit.
        DeviceError: USB cannot be searched (``RLX420_E_IO``).
    """
    name = None if unit is None else os.fsencode(_checks.text("unit", unit))
    lib = library()
    with lib.lock:
        size = 8
        # The bus may change between calls; ask again until every record fitted.
        while True:
            records = (_Record * size)()
            records[0].size = ctypes.sizeof(_Record)
            count = lib.IO_ListUnits(name, records, size)
            if count == RLX420_E_INVALID:
                raise ValueError(f"{unit!r} names no unit (usb, usb:VVVV:PPPP, libusb:BBB:DDD, "
                                 "sim or unix:PATH)")
            if count < 0:
                raise lib.failure("IO_ListUnits", count, "USB cannot be searched")
            if count <= size:
                return [_unit(lib, records[i]) for i in range(count)]
            size = count
