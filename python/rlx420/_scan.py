"""A scan of both faces of the card through the card session, straight into two numpy arrays."""

from __future__ import annotations

import ctypes
from typing import Callable, Optional

import numpy as np

from ._errors import DeviceError
from ._interrupt import InterruptGuard
from ._session import draw_failure, give_back, interrupt_guard
from ._library import Library
from ._names import (RLX420_CARD_FRAME, RLX420_CUE_BARCODE, RLX420_CUE_MRZ, RLX420_CUE_STRIPE,
                     RLX420_CUE_TEXT, RLX420_E_CANCELLED, RLX420_E_INVALID, RLX420_OK,
                     RLX420_ORIENTATION_AS_FED, RLX420_ORIENTATION_UPRIGHT, RLX420_THEN_EJECT,
                     RLX420_THEN_KEEP, RLX420_THEN_STAY, RLX420_TRACKS)
from ._status import Place
from ._carddata import CardData, read_card
from ._stripe import Stripe, from_tracks
from ._types import Chip, ScanProgress, ScanRequest, ScanResult, Track

Progress = Optional[Callable[[int, int], object]]

THENS = {None: RLX420_THEN_STAY, "eject": RLX420_THEN_EJECT, "keep": RLX420_THEN_KEEP}


_CUES = {RLX420_CUE_STRIPE: "stripe", RLX420_CUE_MRZ: "mrz", RLX420_CUE_BARCODE: "barcode",
         RLX420_CUE_TEXT: "text"}


class Scan(tuple):  # type: ignore[type-arg]
    """The front and the back as numpy arrays, top row first as a viewer of each face sees it,
    RGB (H×W×3) or gray (H×W); unpack it as ``front, back = unit.scan()``. The attributes say
    what the scan delivered."""

    front: np.ndarray
    back: np.ndarray
    dpi: int
    """600 or 300."""
    orientation: str
    """``"as fed"``, ``"upright"`` (turned to read) or ``"unknown"`` (straightened, not turned:
    the cues disagreed)."""
    orientation_cue: str | None
    """What decided the way up: ``"stripe"``, ``"mrz"``, ``"barcode"``, ``"text"``, or None
    (not turned, or not known)."""
    faces_swapped: bool
    """The card went in face down; front and back still hold its front and back."""
    angle_degrees: float
    """The card's skew as found (0 for a frame)."""
    width_mm: float
    height_mm: float
    """The image's size on the card, millimetres."""
    stripe: Stripe | None
    """With ``then``: the card's stripe, read before the card left; otherwise None."""
    data: CardData | None
    """With ``read=True``: the card's data, read from its 600 dpi faces; otherwise None."""

    def __new__(cls, front: np.ndarray, back: np.ndarray, result: ScanResult,
                stripe: Stripe | None = None) -> "Scan":
        scan = super().__new__(cls, (front, back))
        scan.stripe = stripe
        scan.data = None
        scan._orientation = result.orientation
        scan._result = ScanResult.from_buffer_copy(result)
        scan.front, scan.back = front, back
        scan.dpi = result.dpi
        scan.orientation = {RLX420_ORIENTATION_AS_FED: "as fed",
                            RLX420_ORIENTATION_UPRIGHT: "upright"}.get(result.orientation,
                                                                       "unknown")
        scan.orientation_cue = _CUES.get(result.orientationCue)
        scan.faces_swapped = bool(result.facesSwapped)
        scan.angle_degrees = result.angleDegrees
        scan.width_mm, scan.height_mm = result.widthMm, result.heightMm
        return scan

    def read(self, *, unmasked: bool = False, chip: Optional[Chip] = None) -> CardData:
        """Reads the card's data from these faces (and the stripe, when the scan read it):
        see :func:`rlx420.read_card`. Read from 600 dpi faces: the finest codes are lost at
        300 dpi (``unit.scan(read=True)`` reads at 600 whatever the dpi asked for)."""
        tracks = None
        if self.stripe is not None:
            tracks = [t if isinstance(t, str) else None for t in self.stripe]
        return read_card(self.front, self.back, stripe=tracks, dpi=self.dpi,
                         orientation=self._orientation, unmasked=unmasked,
                         orientation_cue=self._result.orientationCue, chip=chip)

    def halved(self) -> "Scan":
        """The scan at 300 dpi by the session's rule: row r, pixel c of row 2r, pixel 2c."""
        result = ScanResult.from_buffer_copy(self._result)
        result.width = (self.front.shape[1] + 1) // 2
        result.height = (self.front.shape[0] + 1) // 2
        result.dpi = 300
        for corner in result.corners:
            corner[0] /= 2
            corner[1] /= 2
        half = Scan(np.ascontiguousarray(self.front[::2, ::2]),
                    np.ascontiguousarray(self.back[::2, ::2]), result, self.stripe)
        half.data = self.data
        return half


class _Progress:
    """The C progress handler: calls the host's function, and turns anything it raises (a
    KeyboardInterrupt included, which Python raises inside the handler since it runs on the
    scanning thread) into a cancel of the scan, to be raised again once the scan returned."""

    def __init__(self, progress: Progress) -> None:
        self.progress = progress
        self.raised: BaseException | None = None
        self.guard: InterruptGuard | None = None
        self.handler = ScanProgress(self._call)

    def _call(self, rows_done: int, rows_total: int, _user: int | None) -> int:
        try:
            if self.raised is None and self.progress is not None:
                self.progress(rows_done, rows_total)
        except BaseException as error:  # noqa: BLE001 - raised again after the scan
            self.raised = error
        # A Ctrl-C noted while the host's function ran stops the scan here and now.
        stop = self.raised is not None or (self.guard is not None and self.guard.interrupted)
        return 1 if stop else 0


def card_form(lib: Library, card: str | None, crop: bool, deskew: bool, upright: bool) -> int:
    """The library's card form for a scan's choices: the furthest step they ask for."""
    form = lib.IO_CardForm(None if card is None else card.encode(), crop, deskew, upright)
    if form == RLX420_E_INVALID:
        raise ValueError(f"card must be 'frame', 'crop', 'deskew' or 'upright', not {card!r}")
    return int(form)


def capacity(lib: Library, request: ScanRequest) -> int:
    """The bytes each of the request's buffers needs, as the library works them out."""
    size = ctypes.c_ulong(0)
    if lib.IO_CardScanCapacity(ctypes.byref(request), ctypes.byref(size)) != RLX420_OK:
        # The one request the library refuses that the package's checks let through.
        raise ValueError("lines must be None for a card form other than 'frame': the card is "
                         "found in the whole frame")
    return size.value


def _place(value: int) -> Place:
    return Place(value) if value in Place._value2member_map_ else Place.UNKNOWN


def _face(buffer: np.ndarray, result: ScanResult) -> np.ndarray:
    shape: tuple[int, ...] = (result.height, result.width)
    if result.bytesPerPixel == 3:
        shape += (3,)
    # A view of the rows the session wrote, not a copy.
    return buffer[:int(np.prod(shape))].reshape(shape)


def scan(lib: Library, colour: bool, dpi: int, lines: int, card: int, timeout_ms: int,
         progress: Progress, then: str | None = None) -> Scan:
    hook = _Progress(progress)
    request = ScanRequest(size=ctypes.sizeof(ScanRequest), colour=int(colour), dpi=dpi,
                          lines=lines, card=card, progress=hook.handler, user=None,
                          then=THENS[then])
    room = capacity(lib, request)
    # Allocated once, written by the session in place: the arrays handed out are views of these.
    front = np.empty(room, dtype=np.uint8)
    back = np.empty(room, dtype=np.uint8)
    bytes_pointer = ctypes.POINTER(ctypes.c_ubyte)
    request.front = front.ctypes.data_as(bytes_pointer)
    request.back = back.ctypes.data_as(bytes_pointer)
    request.capacity = room
    # Read by the session before the card moves, since it cannot be read once the card left.
    tracks = (Track * RLX420_TRACKS)() if then is not None else None
    if tracks is not None:
        request.tracks = tracks
    result = ScanResult(size=ctypes.sizeof(ScanResult))
    scanned = None
    with interrupt_guard(lib) as guard:
        hook.guard = guard
        drawn = lib.IO_CardDraw(timeout_ms)
        # A Ctrl-C just after the draw stops the scan at its first rows: the session then
        # leaves the card as the request's then asks, as for any failed scan.
        if drawn == RLX420_OK:
            scanned = lib.IO_CardScan(ctypes.byref(request), ctypes.byref(result))
    if guard.interrupted or isinstance(hook.raised, KeyboardInterrupt):
        # The session moved the card as then asked; without then it is given back, unless kept.
        if then is None:
            give_back(lib)
        raise KeyboardInterrupt
    if drawn != RLX420_OK:
        raise draw_failure(lib, drawn, timeout_ms)
    if scanned == RLX420_E_CANCELLED and hook.raised is not None:
        raise hook.raised
    if result.width * result.height * result.bytesPerPixel > room:
        raise DeviceError("IO_CardScan", scanned, None,
                          f"it reported {result.width} x {result.height} x "
                          f"{result.bytesPerPixel} bytes, more than the {room} it was given")
    # The session describes an image only when it delivered one (after a failed move, too).
    delivered = result.width != 0
    faces = Scan(_face(front, result), _face(back, result), result,
                 from_tracks(lib, tracks, False, strict=False) if tracks is not None
                 else None) if delivered else None
    if scanned != RLX420_OK:
        error = lib.failure("IO_CardScan", scanned)
        # The card could not be moved, but its faces were delivered: they go with the error.
        error.scan = faces
        error.card_place = _place(result.cardPlace)
        raise error
    assert faces is not None
    return faces
