"""The identity card in the reader's field: its holder's details, decoded, and its photo file."""

from __future__ import annotations

import contextlib
import ctypes
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Iterator

from ._errors import DeviceError, NoCard
from ._library import Library
from ._names import (RLX420_ID_RECORD_BYTES, RLX420_IDCARD_DECODE_FAILED,
                     RLX420_IDCARD_NO_CARD, RLX420_OK)

# The fixed-width text fields of an identity card's record, in UCS-2 characters, after the two
# 16-bit length words (text bytes, photo bytes) that open it.
_FIELDS_AT = 4
_FIELDS = (("name", 15), ("sex", 1), ("nation", 2), ("birth_date", 8), ("address", 35),
           ("number", 18), ("authority", 15), ("valid_from", 8), ("valid_until", 8))
PHOTO_FILE = "Picture.wlt"


@dataclass(frozen=True)
class IdentityCard:
    """An identity card's record, read from the contactless reader.

    The text fields are as the card holds them, trailing blanks dropped: ``sex`` and ``nation``
    are the issuer's codes, dates are YYYYMMDD.
    """

    name: str
    sex: str
    nation: str
    birth_date: str
    address: str
    number: str
    authority: str
    valid_from: str
    valid_until: str
    photo: Path
    """The card's photo, in the card's own format, as the library stored it."""
    photo_decoded: bool
    """Whether the issuer's photo decoder was there and made a bitmap of the photo."""
    record: bytes
    """The whole 1284-byte record."""


def decode_fields(record: bytes) -> dict[str, str]:
    fields = {}
    at = _FIELDS_AT
    for name, chars in _FIELDS:
        raw = record[at:at + 2 * chars]
        # A lone surrogate half has no character of its own; it shows as a replacement.
        fields[name] = raw.decode("utf-16-le", errors="replace").rstrip(" \0")
        at += 2 * chars
    return fields


@contextlib.contextmanager
def _working_directory(directory: Path) -> Iterator[None]:
    before = os.getcwd()
    os.chdir(directory)
    try:
        yield
    finally:
        os.chdir(before)


def read_identity_card(lib: Library, directory: Path) -> IdentityCard:
    record = (ctypes.c_ubyte * RLX420_ID_RECORD_BYTES)()
    # The library writes the photo into the current directory, and nowhere else.
    with _working_directory(directory):
        result = lib.IO_ReadRFIDInfo(record)
    if result == RLX420_IDCARD_NO_CARD:
        raise NoCard("IO_ReadRFIDInfo", result, None, "no card answered in the reader's field")
    if result not in (RLX420_OK, RLX420_IDCARD_DECODE_FAILED):
        raise DeviceError("IO_ReadRFIDInfo", result)
    data = bytes(record)
    # Another kind of card is read without a word written to the record.
    if not any(data):
        raise NoCard("IO_ReadRFIDInfo", result, None,
                     "the card in the reader's field is not an identity card")
    return IdentityCard(**decode_fields(data), photo=directory / PHOTO_FILE,
                        photo_decoded=result == RLX420_OK, record=data)
