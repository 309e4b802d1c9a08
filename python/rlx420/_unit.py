"""The connection to a unit: open it, drive it, close it."""

from __future__ import annotations

import ctypes
import functools
import os
import tempfile
from pathlib import Path
from typing import Any, Callable, Optional, TypeVar

from . import _checks, _diagnostics, _firmware, _identity, _scan, _session, _stripe
from ._library import Library, library
from ._names import (RLX420_CALIB_BYTES, RLX420_CARD_LINES, RLX420_E_INVALID, RLX420_OK,
                     RLX420_SAM_INFO_BYTES, RLX420_VERSION_BYTES)
from ._status import Status
from ._types import Chip, UnitState

_live: Optional["Unit"] = None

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
    called from several threads: each runs with the library to itself, except :meth:`cancel`,
    which stops the one under way.

    A card goes: :meth:`scan` (or :meth:`draw`), :meth:`stripe`, then :meth:`eject` or
    :meth:`keep`; the next :meth:`scan` first waits until the ejected card is taken, so the
    same card is never scanned twice. Ctrl-C during a wait or a scan stops it at once and gives
    the card back (ejects it; ``then="keep"`` keeps it), then raises KeyboardInterrupt.
    """

    def __init__(self, lib: Library, unit: str) -> None:
        self._lib = lib
        self._unit = unit
        self._closed = False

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

    def _session_call(self, export: str, *args: Any) -> None:
        self._lib.check(export, getattr(self._lib, export)(*args))

    @_on_open_unit
    def status(self) -> Status:
        """The device, sensor and card status values, and what they mean."""
        state = UnitState()
        self._session_call("IO_GetUnitState", ctypes.byref(state))
        return Status.of(state)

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
        return text.value.decode("ascii", errors="replace")

    @_on_open_unit
    def draw(self, timeout: float = 10.0) -> None:
        """Has a card inside: uses one already inside, draws in the one at the slot, or waits up
        to ``timeout`` seconds for one to be laid there (first, for the ejected card to be
        taken).

        Raises:
            NoCard: no card came within ``timeout``.
            DeviceError: the ejected card was not taken (``RLX420_E_NOT_TAKEN``).
            KeyboardInterrupt: Ctrl-C stopped the wait; a card drawn in is ejected.
        """
        timeout = _checks.seconds("timeout", timeout)
        _session.wait(self._lib, "IO_CardDraw", _session.milliseconds(timeout))

    @_on_open_unit
    def scan(self, *, colour: bool = True, dpi: int = 600, lines: int | None = None,
             timeout: float = 10.0, card: str | None = None, crop: bool = False,
             deskew: bool = False, upright: bool = False,
             progress: Callable[[int, int], object] | None = None,
             then: str | None = None, read: bool = False,
             unmasked: bool = False, chip: bool = False,
             chip_directory: str | os.PathLike[str] | None = None) -> _scan.Scan:
        """Has a card inside (as :meth:`draw`) and scans both faces.

        Args:
            colour: colour (H×W×3, RGB) or gray (H×W) images.
            dpi: 600, or 300: row r, pixel c of the 600 dpi image's row 2r, pixel 2c, so a whole
                card is 1172 rows of 644 pixels.
            lines: 600 dpi lines to scan, 1 to 2344 (at least 2 at 300 dpi); None for the whole
                frame.
            timeout: seconds to wait for a card (the scan itself gives up when the unit stops
                delivering lines).
            card: ``"frame"``, every line and pixel the sensors saw; ``"crop"``, the card found
                in the frame and cropped to it; ``"deskew"``, also straightened, at its true
                size; ``"upright"``, also turned to read, faces swapped when it went in face
                down. All but ``"frame"`` take whole frames (``lines`` None). The form is the
                furthest that ``card`` and the three flags below ask for (none: ``"upright"``,
                as in the tool and rlx420d; ``"frame"`` with ``lines``).
            crop: the card found in the frame and cropped to it (``card="crop"``).
            deskew: also straightened, at its true size (``card="deskew"``; implies crop).
            upright: also turned to read (``card="upright"``; implies deskew). A card not found
                raises DeviceError ``RLX420_E_NO_CARD_FOUND``, one cut off by the frame
                ``RLX420_E_PARTIAL_CARD``, something that is no card's rectangle
                ``RLX420_E_NOT_A_CARD``; the result's ``orientation`` says "unknown" when the
                card could not be told which way up, its ``orientation_cue`` what told it.
            progress: called with (rows done, rows in all) as the lines come; whatever it
                raises cancels the scan and is raised again (the card goes where ``then``
                says).
            then: ``"eject"`` or ``"keep"``: once every line is in, the stripe is read into
                the result's ``stripe`` and the card ejected (or kept) while its image is cut,
                so that the next card can come sooner; the card is ejected (or kept) too when
                the scan fails, is cancelled or is stopped by Ctrl-C. None leaves it inside,
                except after Ctrl-C, which ejects it. A card that cannot be moved after a good
                scan raises DeviceError (``RLX420_E_JAMMED`` when stuck) whose ``scan``
                attribute holds the faces all the same; after a failed scan the error's
                ``card_place`` says where the card went.
            read: also read the card's data (zone, bar codes, stripe fields) into the result's
                ``data``, from 600 dpi faces whatever ``dpi`` asks for (the images are halved
                after); see :func:`rlx420.read_card`.
            unmasked: with ``read``, card numbers in full (masked otherwise).
            chip: also read the identity card in the contactless reader's field once the card
                is scanned (implies ``read``): its record goes to ``data.chip`` as a person
                reads it, checked against the printed card in ``data.cross_checks``, and what
                the read came to to ``data.chip_read`` (no chip, no SAM, no decoder or a read
                that failed half way raise nothing: the rest of the card's data is there).
            chip_directory: where the chip's files go (``Picture.wlt``, the decoded photo);
                a new temporary directory, left for the caller, when None.

        Returns:
            A :class:`Scan`: ``front, back = unit.scan()``, uint8 arrays, top row first as a
            viewer of each face sees it. The card stays inside, for :meth:`stripe`,
            :meth:`eject` or :meth:`keep`.

        Raises:
            NoCard: no card came within ``timeout``.
            DeviceError: the scan failed (its ``result_name`` says how, for example
                ``RLX420_E_CALIBRATION`` when the unit's calibration cannot be read).
            KeyboardInterrupt: Ctrl-C stopped the wait or the scan; a card drawn in is ejected
                (kept with ``then="keep"``).
        """
        colour = _checks.boolean("colour", colour)
        dpi = _checks.choice("dpi", dpi, (600, 300))
        crop = _checks.boolean("crop", crop)
        deskew = _checks.boolean("deskew", deskew)
        upright = _checks.boolean("upright", upright)
        if card is not None:
            card = _checks.text("card", card)
        if lines is not None:
            lines = _checks.integer("lines", lines, 2 if dpi == 300 else 1, RLX420_CARD_LINES)
        # One default in every frontend: the upright card, the raw frame when asked for (or
        # for a part of the card, which is a frame's first lines).
        if card is None and not (crop or deskew or upright) and lines is None:
            card = "upright"
        form = _scan.card_form(self._lib, card, crop, deskew, upright)
        timeout = _checks.seconds("timeout", timeout)
        progress = _checks.callback("progress", progress)
        if then is not None:
            then = _checks.name("then", then, ("eject", "keep"))
        read = _checks.boolean("read", read)
        unmasked = _checks.boolean("unmasked", unmasked)
        chip = _checks.boolean("chip", chip)
        where = None
        if chip_directory is not None:
            where = _checks.directory("chip_directory", chip_directory)
        read = read or chip
        scanned = _scan.scan(self._lib, colour, 600 if read else dpi,
                             0 if lines is None else lines, form,
                             _session.milliseconds(timeout), progress, then)
        if not read:
            return scanned
        record = None
        if chip:
            if where is None:
                where = Path(tempfile.mkdtemp(prefix="rlx420-chip-"))
            record = Chip(size=ctypes.sizeof(Chip))
            # The read's own result is in the record, for the card's data to say.
            self._lib.IO_CardReadChip(os.fsencode(where), ctypes.byref(record))
        scanned.data = scanned.read(unmasked=unmasked, chip=record)
        return scanned.halved() if dpi == 300 else scanned

    @_on_open_unit
    def stripe(self, *, raw: bool = False, timeout: float = 10.0) -> _stripe.Stripe:
        """The three tracks of the card's magnetic stripe, having a card inside as :meth:`draw`.

        Args:
            raw: the unit's raw track codes as bytes instead of the tracks' text.
            timeout: seconds to wait for a card.

        Returns:
            A :class:`Stripe`: tracks 1, 2 and 3, each None when the unit holds no data for it
            or could not read it; ``failures`` holds the error of each track that failed.

        Raises:
            NoCard: no card came within ``timeout``.
            DeviceError: no track could be read.
        """
        raw = _checks.boolean("raw", raw)
        timeout = _checks.seconds("timeout", timeout)
        _session.wait(self._lib, "IO_CardDraw", _session.milliseconds(timeout))
        return _stripe.stripe(self._lib, raw)

    @_on_open_unit
    def eject(self) -> None:
        """Ejects the card to the slot; the next :meth:`scan` waits until it is taken."""
        self._session_call("IO_CardEject")

    @_on_open_unit
    def keep(self) -> None:
        """Keeps the card: moves it into the unit's bin."""
        self._session_call("IO_CardKeep")

    @_on_open_unit
    def wait_taken(self, timeout: float = 10.0) -> None:
        """Waits up to ``timeout`` seconds until the slot is empty (the ejected card taken).

        Raises:
            DeviceError: the card was still there (``RLX420_E_NOT_TAKEN``).
            KeyboardInterrupt: Ctrl-C stopped the wait; a card drawn in is ejected.
        """
        timeout = _checks.seconds("timeout", timeout)
        _session.wait(self._lib, "IO_CardWaitTaken", _session.milliseconds(timeout))

    def cancel(self) -> None:
        """Stops the wait or scan under way (from another thread): it raises
        :class:`Cancelled` within a few milliseconds. A cancel while nothing waits stops the
        next wait or scan. Safe at any moment, even on a closed unit."""
        # No lock: the call to stop holds it.
        self._lib.IO_CardCancel()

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
        """Resets the unit: it stops whatever it was doing.

        Raises:
            DeviceError: the unit refused, or did not answer afterwards (the reset's own 0
                cannot tell a lost command from a done one).
        """
        self._lib.check("IO_ResetDevice", self._lib.IO_ResetDevice())
        state = UnitState()
        answered = self._lib.IO_GetUnitState(ctypes.byref(state))
        if answered != RLX420_OK:
            raise self._lib.failure("IO_GetUnitState", answered,
                                    "the unit did not answer after IO_ResetDevice, whose 0 "
                                    "comes for a lost command too")

    @_on_open_unit
    def read_identity_card(self, directory: str | os.PathLike[str]) -> _identity.IdentityCard:
        """Reads the identity card in the contactless reader's field.

        The library stores the card's photo as ``Picture.wlt`` in ``directory`` (another kind
        of card's block as ``info.txt``) and hands it to the issuer's photo decoder, when one
        is installed. The process's current directory is not touched.

        Raises:
            NoCard: no card answered, or the card is not an identity card.
            DeviceError: the card could not be read, or a file not written in ``directory``
                (``RLX420_E_FILE``).
        """
        where = _checks.directory("directory", directory)
        return _identity.read_identity_card(self._lib, where)

    @_on_open_unit
    def calibration(self) -> bytes:
        """The unit's 23188-byte calibration block (the session loads it by itself before the
        first scan of a connection; this reads it again)."""
        block = (ctypes.c_ubyte * RLX420_CALIB_BYTES)()
        self._lib.check("IO_GetCalibData", self._lib.IO_GetCalibData(block),
                        "the unit's calibration could not be read")
        return bytes(block)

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
        unit: ``"usb"`` (the first unit attached), ``"usb:VVVV:PPPP"``, ``"libusb:BBB:DDD"``
            (see :func:`list_units`), ``"sim"`` (the built-in virtual unit) or ``"unix:PATH"``
            (a unit served on a socket); None for the RLX420_UNIT environment variable (USB
            when it is unset).

    Raises:
        ValueError: ``unit`` is none of those forms.
        RuntimeError: a unit is open already in this process.
        DeviceError: no unit could be opened; its ``result_name`` says why:
            ``RLX420_E_NO_UNIT`` (nothing answers to the name), ``RLX420_E_ACCESS`` (this user
            may not open it: the udev rule, or the socket's permissions), ``RLX420_E_BUSY``
            (another program holds it), ``RLX420_E_LAYOUT`` (the device is not laid out as the
            unit is) or ``RLX420_E_IO``. The message adds the library's diagnostics, for
            people.
    """
    global _live
    if unit is not None:
        unit = _checks.text("unit", unit)
    lib = library()
    with lib.lock:
        if _live is not None:
            raise RuntimeError(f"a unit is open already ({_live!r}); the library has one "
                               "connection per process: close it first")
        # For the unit's name in messages only: the library reads RLX420_UNIT itself.
        shown = unit if unit is not None else os.environ.get("RLX420_UNIT") or "usb"
        before = _diagnostics.mark()
        result = lib.IO_OpenUnit(None if unit is None else os.fsencode(unit))
        # The library alone knows the forms a name takes.
        if result == RLX420_E_INVALID:
            raise ValueError(f"unit must be usb, usb:VVVV:PPPP, libusb:BBB:DDD, sim or "
                             f"unix:PATH, not {shown!r}")
        if result != RLX420_OK:
            why = _diagnostics.explanation(before) or "RLX420_DEBUG=1 says why"
            raise lib.failure("IO_OpenUnit", result, f"no unit could be opened at {shown!r}: {why}")
        _live = Unit(lib, shown)
        return _live
