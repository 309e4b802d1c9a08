"""A card's data read by the library: its machine-readable zone, bar codes and stripe fields,
checked, as dataclasses. Card numbers are masked (first six and last four digits) unless read
with ``unmasked=True``, and never shown in full in a repr."""

from __future__ import annotations

import ctypes
import json
from dataclasses import dataclass, field
from typing import Any, Optional, Sequence

import numpy as np

from ._errors import DeviceError
from ._library import library
from ._names import (RLX420_CUE_NONE, RLX420_OK, RLX420_ORIENTATION_AS_FED,
                     RLX420_TRACK_MAX_BYTES, RLX420_TRACKS)
from ._types import CardData as _CCardData, Chip, Face, ReadRequest, Track


def _masked(number: Optional[str]) -> Optional[str]:
    if number is None or "*" in number:
        return number
    shown = library().IO_MaskCardNumbers(number.encode(), None, 0)
    buffer = ctypes.create_string_buffer(max(shown, 0) + 1)
    library().IO_MaskCardNumbers(number.encode(), buffer, len(buffer))
    return buffer.value.decode()


@dataclass(frozen=True)
class ZoneRepair:
    """A character the zone's check digits corrected; line and column count from 1."""
    line: int
    column: int
    read: str
    taken: str


@dataclass(frozen=True)
class ZoneFields:
    """The zone's fields; None where its layout has none. Dates as YYYY-MM-DD."""
    document_type: Optional[str] = None
    issuer: Optional[str] = None
    document_number: Optional[str] = None
    surname: Optional[str] = None
    given_names: Optional[str] = None
    nationality: Optional[str] = None
    birth_date: Optional[str] = None
    sex: Optional[str] = None
    expiry_date: Optional[str] = None
    optional_data: Optional[str] = None


@dataclass(frozen=True)
class Zone:
    """The machine-readable zone: ``format`` "TD1", "TD2", "FRA" or "DL1"; ``valid`` only when
    every check digit holds (``checks`` names each)."""
    format: str
    face: str
    lines: tuple[str, ...]
    valid: bool
    checks: dict[str, bool]
    fields: ZoneFields
    repairs: tuple[ZoneRepair, ...]


@dataclass(frozen=True)
class AamvaFields:
    """The holder's fields of an AAMVA payload's DL or ID subfile. Dates as YYYY-MM-DD."""
    document_number: Optional[str] = None
    family_name: Optional[str] = None
    given_names: Optional[str] = None
    birth_date: Optional[str] = None
    issue_date: Optional[str] = None
    expiry_date: Optional[str] = None
    sex: Optional[str] = None
    address: Optional[str] = None


@dataclass(frozen=True)
class Aamva:
    """An AAMVA driving-licence or identity-card payload; ``jurisdiction`` holds the
    jurisdiction's own subfiles as (type, text)."""
    version: int
    iin: str
    subfile: str
    fields: AamvaFields
    jurisdiction: tuple[tuple[str, str], ...] = ()


@dataclass(frozen=True)
class Barcode:
    """One symbol: ``format`` as zxing-cpp names it ("PDF417", "QRCode", "Code128", ...)."""
    format: str
    face: str
    text: str
    aamva: Optional[Aamva] = None


@dataclass(frozen=True)
class TrackFields:
    """One stripe track's fields: ``format`` "iso7813" or "aamva". ``card_number`` is masked
    unless the data was read unmasked; its repr always masks it."""
    format: str
    card_number: Optional[str] = field(default=None, repr=False)
    luhn: Optional[bool] = None
    name: Optional[str] = None
    expiry: Optional[str] = None
    service_code: Optional[str] = None
    state: Optional[str] = None
    city: Optional[str] = None
    address: Optional[str] = None
    iin: Optional[str] = None
    document_number: Optional[str] = None
    birth_date: Optional[str] = None

    def __repr__(self) -> str:
        shown = {name: getattr(self, name) for name in self.__dataclass_fields__
                 if getattr(self, name) is not None}
        if "card_number" in shown:
            shown["card_number"] = _masked(self.card_number)
        return "TrackFields(" + ", ".join(f"{k}={v!r}" for k, v in shown.items()) + ")"


@dataclass(frozen=True)
class StripeFields:
    """Tracks 1 and 2 taken apart (None where a track held neither layout); track 3 as it
    stands (masked like a card number unless read unmasked)."""
    track1: Optional[TrackFields] = None
    track2: Optional[TrackFields] = None
    track3: Optional[str] = field(default=None, repr=False)


@dataclass(frozen=True)
class CrossCheck:
    """Two sources ("mrz", "barcode", "stripe", "chip") and the fields both give."""
    sources: tuple[str, str]
    agree: bool
    compared: tuple[str, ...]
    differ: tuple[str, ...]


@dataclass(frozen=True)
class ChipRecord:
    """The identity card's chip record. ``fields`` as the chip holds them (sex and nation as
    codes, dates as YYYYMMDD), ``readable`` as a person reads them (sex and nation by their
    names in the national code tables, dates as YYYY-MM-DD), ``latin`` the romanised names of
    sex and nation. The texts come from the card: escape them (:func:`rlx420.printable`) before
    they reach a terminal."""
    fields: dict[str, str]
    readable: dict[str, str]
    latin: dict[str, Optional[str]]
    sam: Optional[str]
    photo: Optional[str]
    """The decoded photo's file, or None (no decoder, or it made none)."""
    photo_decoded: bool


@dataclass(frozen=True)
class ChipRead:
    """What the chip's read came to: ``status`` one of "read", "photo_not_decoded",
    "photo_not_stored", "no_chip", "not_an_identity_card", "failed"; ``sam`` the SAM's
    identity, None when no SAM answered."""
    status: str
    sam: Optional[str]


@dataclass(frozen=True)
class ZoneUnread:
    """Why a zone found on a face was not read: ``reason`` "capitals_too_small" (its
    capitals ``capital_pixels`` tall in the image, fewer than ``least_capital_pixels``)."""
    reason: str
    face: str
    capital_pixels: float
    least_capital_pixels: float


@dataclass(frozen=True)
class CardData:
    """Everything read from a card (the same fields as ``rlx420 read --json``)."""
    zone: Optional[Zone]
    barcodes: tuple[Barcode, ...]
    stripe_fields: Optional[StripeFields]
    cross_checks: tuple[CrossCheck, ...]
    orientation_cue: Optional[str]
    chip: Optional[ChipRecord] = None
    """With ``chip=True``: the chip's record, when an identity card answered."""
    chip_read: Optional[ChipRead] = None
    """With ``chip=True``: what the chip's read came to; None when it was not asked for."""
    json: dict[str, Any] = field(default_factory=dict, repr=False, compare=False)
    """The library's JSON of the card, as ``rlx420 scan --read --json`` gives it."""
    zone_unread: Optional[ZoneUnread] = None
    """Why no zone was read where one was found (its capitals too small); else None."""


def _fields(cls: Any, values: dict[str, Any]) -> Any:
    return cls(**{name: values.get(name) for name in cls.__dataclass_fields__})


def _track(values: Optional[dict[str, Any]]) -> Optional[TrackFields]:
    return None if values is None else _fields(TrackFields, values)


def from_json(data: dict[str, Any]) -> CardData:
    """The library's JSON as dataclasses."""
    zone = None
    if data.get("mrz") is not None:
        z = data["mrz"]
        zone = Zone(z["format"], z["face"], tuple(z["lines"]), z["valid"], dict(z["checks"]),
                    _fields(ZoneFields, z["fields"]),
                    tuple(ZoneRepair(r["line"], r["column"], r["read"], r["taken"])
                          for r in z["repairs"]))
    barcodes = []
    for b in data.get("barcodes", []):
        aamva = None
        if b.get("aamva") is not None:
            a = b["aamva"]
            aamva = Aamva(a["version"], a["iin"], a["subfile"], _fields(AamvaFields, a["fields"]),
                          tuple((s["type"], s["text"]) for s in a.get("jurisdiction", [])))
        barcodes.append(Barcode(b["format"], b["face"], b["text"], aamva))
    stripe = None
    if data.get("stripe_fields") is not None:
        s = data["stripe_fields"]
        stripe = StripeFields(_track(s.get("track1")), _track(s.get("track2")),
                              s["track3"]["text"] if s.get("track3") else None)
    checks = tuple(CrossCheck(tuple(c["sources"]), c["agree"], tuple(c["compared"]),
                              tuple(c["differ"])) for c in data.get("cross_checks", []))
    chip = None
    if data.get("chip") is not None:
        c = data["chip"]
        chip = ChipRecord(dict(c["fields"]), dict(c["readable"]), dict(c["latin"]), c["sam"],
                          c["photo"], c["photo_decoded"])
    chip_read = None
    if data.get("chip_read") is not None:
        chip_read = ChipRead(data["chip_read"]["status"], data["chip_read"]["sam"])
    unread = data.get("mrz_unread")
    return CardData(zone, tuple(barcodes), stripe, checks, data.get("orientation_cue"), chip,
                    chip_read, data,
                    _fields(ZoneUnread, unread) if unread is not None else None)


def _face(image: Optional[np.ndarray], dpi: int) -> tuple[Face, Optional[np.ndarray]]:
    if image is None:
        return Face(), None
    array = np.ascontiguousarray(image, dtype=np.uint8)
    if array.ndim == 2:
        bytes_per_pixel = 1
    elif array.ndim == 3 and array.shape[2] == 3:
        bytes_per_pixel = 3
    else:
        raise ValueError(f"a face is an H×W (gray) or H×W×3 (RGB) array, not {array.shape}")
    pointer = array.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))
    return Face(pointer, array.shape[1], array.shape[0], bytes_per_pixel, dpi), array


def read_card(front: Optional[np.ndarray], back: Optional[np.ndarray] = None, *,
              stripe: Optional[Sequence[Optional[str]]] = None, dpi: int = 0,
              orientation: int = RLX420_ORIENTATION_AS_FED, unmasked: bool = False,
              orientation_cue: int = RLX420_CUE_NONE,
              chip: Optional[Chip] = None) -> CardData:
    """Reads a card's data from its faces (uint8 arrays, H×W gray or H×W×3 RGB, top row first)
    and its stripe's three tracks (text, None for a track not read).

    Args:
        front, back: the faces; either may be None.
        stripe: tracks 1, 2 and 3, as :meth:`Unit.stripe` gives them, or None.
        dpi: 600 or 300, or an image file's own (50 to 2400); 0 to tell it from the card's
            length (85.6 mm): a card lying in a larger photo on a darker ground is found and cut
            out, an image of the card alone is measured as one.
        unmasked: card numbers in full; masked to their first six and last four digits
            otherwise.
        orientation_cue: the scan's ``RLX420_CUE_*``: the data's ``orientation_cue`` is that
            cue when it names one, else the one the reading found.
        chip: what the library's chip read gave (``unit.scan(chip=True)`` passes it).

    Raises:
        ValueError: a face is not such an array, or dpi is neither 0 nor 50 to 2400.
        DeviceError: the library could not read it (out of memory).
    """
    if dpi != 0 and not (isinstance(dpi, (int, np.integer)) and 50 <= dpi <= 2400):
        raise ValueError(f"dpi must be 0 or 50 to 2400, not {dpi!r}")
    lib = library()
    front_face, front_array = _face(front, dpi)
    back_face, back_array = _face(back, dpi)
    request = ReadRequest(size=ctypes.sizeof(ReadRequest), front=front_face, back=back_face,
                          orientation=orientation, unmasked=int(bool(unmasked)),
                          orientationCue=orientation_cue)
    if chip is not None:
        request.chip = ctypes.pointer(chip)
    tracks = None
    if stripe is not None:
        tracks = (Track * RLX420_TRACKS)()
        for number, text in enumerate(list(stripe)[:RLX420_TRACKS]):
            if text is None:
                tracks[number].result = -1
                continue
            data = text.encode("ascii", errors="replace")[:RLX420_TRACK_MAX_BYTES]
            tracks[number].result = RLX420_OK
            tracks[number].length = len(data)
            ctypes.memmove(tracks[number].data, data, len(data))
        request.tracks = tracks
    result = _CCardData(size=ctypes.sizeof(_CCardData))
    # No lock: reading touches no unit, so it may run while the next card is drawn in.
    status = lib.IO_ReadCardData(ctypes.byref(request), ctypes.byref(result))
    try:
        if status != RLX420_OK or not result.json:
            raise DeviceError("IO_ReadCardData", status, None, "the card's data could not be read")
        text = ctypes.string_at(result.json, result.jsonLength).decode("utf-8", errors="replace")
    finally:
        lib.IO_FreeCardData(ctypes.byref(result))
    del front_array, back_array
    return from_json(json.loads(text))
