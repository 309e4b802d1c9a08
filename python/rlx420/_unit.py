"""The connection to a unit: open it, drive it, close it."""

from __future__ import annotations

import ctypes
import functools
import os
import re
from typing import Any, Callable, Literal, NamedTuple, Optional, TypeVar, overload

import numpy as np

from . import _checks, _firmware, _identity, _scan, _stripe
from ._library import Library, library
from ._names import (RLX420_CARD_LINES, RLX420_DEVICE_IDLE, RLX420_DEVICE_TYPE,
                     RLX420_MAX_LINES_PER_CALL, RLX420_OPENED, RLX420_SAM_INFO_BYTES,
                     RLX420_VERSION_BYTES)

# The forms RLX420_UNIT takes; anything else the library would only answer with "no unit".
_UNIT_FORMS = re.compile(r"usb|sim|usb:[0-9A-Fa-f]{1,4}:[0-9A-Fa-f]{1,4}|libusb:\d{1,3}:\d{1,3}"
                         r"|unix:.+", re.DOTALL)

_live: Optional["Unit"] = None


class Status(NamedTuple):
    """The unit's three status values; their bits are the unit's own."""

    device: int
    sensor: int
    card: int

    @property
    def idle(self) -> bool:
        """Whether the unit reports itself idle: nothing under way (a draw, a cleaning cycle)."""
        return self.device == RLX420_DEVICE_IDLE


_Method = TypeVar("_Method", bound=Callable[..., Any])


def _on_open_unit(method: _Method) -> _Method:
    """Runs a method with the library to itself, on a unit that is still open."""

    @functools.wraps(method)
    def run(self: "Unit", *args: Any, **kwargs: Any) -> Any:
        with self._lib.lock:
            if self._closed:
                raise ValueError("the unit is closed")
            return method(self, *args, **kwargs)

    return run  # type: ignore[return-value]


class Unit:
    """An open connection to a unit, made by :func:`open`; close it when done (or use it as a
    context manager). Every method raises :class:`DeviceError` when the library or the unit
    reports a failure, and ValueError once the unit is closed. The methods of one unit may be
    called from several threads: each runs with the library to itself."""

    def __init__(self, lib: Library, unit: str) -> None:
        self._lib = lib
        self._unit = unit
        self._closed = False
        self._calibrated = False

    def __enter__(self) -> "Unit":
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<rlx420.Unit {self._unit!r}{' closed' if self._closed else ''}>"

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has run."""
        return self._closed

    def close(self) -> None:
        """Closes the connection; a second close does nothing."""
        global _live
        with self._lib.lock:
            if self._closed:
                return
            self._lib.IO_CloseDevice()
            self._closed = True
            if _live is self:
                _live = None

    def _word(self, export: str) -> int:
        value = ctypes.c_uint(0)
        self._lib.check(export, getattr(self._lib, export)(ctypes.byref(value)))
        return value.value

    @_on_open_unit
    def status(self) -> Status:
        """The device, sensor and card status values."""
        return Status(self._word("IO_GetDeviceStatus"), self._word("IO_GetSensorStatus"),
                      self._word("IO_GetCardStatus"))

    @property
    @_on_open_unit
    def version(self) -> str:
        """The unit's firmware version text."""
        # One byte more than the library writes: the unit's text need not end in a zero.
        text = ctypes.create_string_buffer(RLX420_VERSION_BYTES + 1)
        self._lib.check("IO_GetVersion", self._lib.IO_GetVersion(text))
        # Each byte as a character: the unit's text has no declared encoding.
        return text.value.decode("latin-1")

    @property
    @_on_open_unit
    def chip_id(self) -> int:
        """The unit's chip identity word."""
        return self._word("IO_GetChipID")

    @_on_open_unit
    def sam(self) -> str:
        """The identity of the contactless reader's secure access module, as one line of text."""
        text = ctypes.create_string_buffer(RLX420_SAM_INFO_BYTES)
        self._lib.check("IO_GetSAMInfo", self._lib.IO_GetSAMInfo(text, 0))
        return text.value.decode("ascii")

    @_on_open_unit
    def eject(self) -> None:
        """Ejects the card to the slot."""
        self._lib.check("IO_EjectCard", self._lib.IO_EjectCard())

    @_on_open_unit
    def keep(self) -> None:
        """Keeps the card: moves it into the unit's bin."""
        self._lib.check("IO_ConfiscateCard", self._lib.IO_ConfiscateCard())

    @_on_open_unit
    def clean(self) -> None:
        """Starts a cleaning cycle; :meth:`status` shows the unit busy until it ends."""
        self._lib.check("IO_StartClean", self._lib.IO_StartClean())

    @_on_open_unit
    def beep(self, parameter: int = 1) -> None:
        """Sounds the beeper; ``parameter`` goes to the unit unchanged (its meaning is the
        unit's)."""
        parameter = _checks.integer("parameter", parameter, 0, 0xFFFFFFFF)
        self._lib.check("IO_Beep", self._lib.IO_Beep(parameter))

    @_on_open_unit
    def reset(self) -> None:
        """Resets the unit: it stops whatever it was doing."""
        self._lib.check("IO_ResetDevice", self._lib.IO_ResetDevice())

    @_on_open_unit
    def scan(self, colour: bool = True, dpi: int = 600, lines: int | None = None,
             timeout: float = 10.0) -> tuple[np.ndarray, np.ndarray]:
        """Draws the card in (unless it is inside already) and scans both faces.

        Args:
            colour: colour (H×W×3, RGB) or gray (H×W) images.
            dpi: 600, or 300 for images halved in both directions (every second pixel of every
                second row; the last row and column are dropped, as the library does not fill
                them).
            lines: scan lines to fetch, 1 to 32767 (at least 4 at 300 dpi); None for a whole
                card.
            timeout: seconds to wait for a card to be drawn in, and for each part of the scan.

        Returns:
            The front (up side) and the back (down side), uint8 arrays, top row first. The card
            stays inside, for :meth:`stripe`, :meth:`eject` or :meth:`keep`.

        Raises:
            NoCard: no card was drawn in within ``timeout``.
        """
        colour = _checks.boolean("colour", colour)
        dpi = _checks.choice("dpi", dpi, (600, 300))
        lines = RLX420_CARD_LINES if lines is None else _checks.integer(
            "lines", lines, 4 if dpi == 300 else 1, RLX420_MAX_LINES_PER_CALL)
        timeout = _checks.seconds("timeout", timeout)
        # The unit's own calibration corrects the lines; the connection starts without it.
        if not self._calibrated:
            _scan.load_calibration(self._lib)
            self._calibrated = True
        return _scan.scan(self._lib, colour, dpi, lines, timeout)

    @overload
    def stripe(self, raw: Literal[False] = ..., timeout: float = ...) -> tuple[
        str | None, str | None, str | None]: ...

    @overload
    def stripe(self, raw: Literal[True], timeout: float = ...) -> tuple[
        bytes | None, bytes | None, bytes | None]: ...

    @_on_open_unit
    def stripe(self, raw: bool = False, timeout: float = 10.0) -> tuple[Any, Any, Any]:
        """The three tracks of the card's magnetic stripe, drawing the card in if need be.

        Args:
            raw: the unit's raw track codes as bytes instead of the tracks' text.
            timeout: seconds to wait for a card to be drawn in.

        Returns:
            Tracks 1, 2 and 3, each None when the unit holds no data for it.

        Raises:
            NoCard: no card was drawn in within ``timeout``.
        """
        raw = _checks.boolean("raw", raw)
        timeout = _checks.seconds("timeout", timeout)
        _scan.draw_card(self._lib, timeout)
        return _stripe.stripe(self._lib, raw)  # type: ignore[return-value]

    @_on_open_unit
    def read_identity_card(self, directory: str | os.PathLike[str]) -> _identity.IdentityCard:
        """Reads the identity card in the contactless reader's field.

        The library stores the card's photo as ``Picture.wlt`` in ``directory`` (it writes to
        the current directory, so the process's current directory changes for the call) and
        hands it to the issuer's photo decoder, when one is installed.

        Raises:
            NoCard: no card answered, or the card is not an identity card.
        """
        where = _checks.directory("directory", directory)
        return _identity.read_identity_card(self._lib, where)

    @_on_open_unit
    def calibration(self) -> bytes:
        """The unit's 23188-byte calibration block (the library corrects later scans with it)."""
        block = _scan.load_calibration(self._lib)
        self._calibrated = True
        return block

    @_on_open_unit
    def program_firmware(self, data: bytes | bytearray | memoryview,
                         progress: Callable[[int, int], object] | None = None) -> None:
        """Programs the unit with a firmware image.

        Args:
            data: the whole image.
            progress: called with (bytes sent, total bytes) after each piece.

        Raises:
            DeviceError: the unit refused a step; the programming session is ended.
        """
        image = _checks.data("data", data)
        progress = _checks.callback("progress", progress)
        _firmware.program(self._lib, image, progress)


def open(unit: str | None = None) -> Unit:  # noqa: A001 - the package's entry point
    """Opens the connection to a unit; there can be one per process.

    Args:
        unit: ``"usb"``, ``"usb:VVVV:PPPP"``, ``"libusb:BBB:DDD"``, ``"sim"`` (the built-in
            virtual unit) or ``"unix:PATH"`` (a unit served on a socket); None for the
            RLX420_UNIT environment variable (USB when it is unset).

    Raises:
        ValueError: ``unit`` is none of those forms.
        RuntimeError: a unit is open already in this process.
        DeviceError: no unit could be opened.
    """
    global _live
    if unit is not None:
        unit = _checks.text("unit", unit)
        if not _UNIT_FORMS.fullmatch(unit):
            raise ValueError(f"unit must be usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim or "
                             f"unix:PATH, not {unit!r}")
    lib = library()
    with lib.lock:
        if _live is not None:
            raise RuntimeError(f"a unit is open already ({_live!r}); the library has one "
                               "connection per process: close it first")
        chosen = unit if unit is not None else os.environ.get("RLX420_UNIT") or "usb"
        previous = os.environ.get("RLX420_UNIT")
        # The library reads RLX420_UNIT when it opens the connection, and only then.
        os.environ["RLX420_UNIT"] = chosen
        try:
            opened = lib.IO_HasScanner(RLX420_DEVICE_TYPE.encode())
        finally:
            if previous is None:
                del os.environ["RLX420_UNIT"]
            else:
                os.environ["RLX420_UNIT"] = previous
        lib.check("IO_HasScanner", opened,
                  f"no unit could be opened at {chosen!r} (RLX420_DEBUG=1 says why)",
                  expected=RLX420_OPENED)
        _live = Unit(lib, chosen)
        return _live
