"""The identity card in the reader's field: its holder's details, decoded, and its photo file."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from pathlib import Path

from ._errors import NoCard
from ._library import Library
from ._names import (RLX420_E_DECODER, RLX420_ID_ADDRESS, RLX420_ID_AUTHORITY,
                     RLX420_ID_BIRTH_DATE, RLX420_ID_NAME, RLX420_ID_NATION, RLX420_ID_NUMBER,
                     RLX420_ID_RECORD_BYTES, RLX420_ID_SEX, RLX420_ID_VALID_FROM,
                     RLX420_ID_VALID_UNTIL, RLX420_OK)
from ._text import printable

# The record's text fields by the library's field numbers; the attribute is the library's field
# name with "_" for the blank.
FIELDS = {"name": RLX420_ID_NAME, "sex": RLX420_ID_SEX, "nation": RLX420_ID_NATION,
          "birth_date": RLX420_ID_BIRTH_DATE, "address": RLX420_ID_ADDRESS,
          "number": RLX420_ID_NUMBER, "authority": RLX420_ID_AUTHORITY,
          "valid_from": RLX420_ID_VALID_FROM, "valid_until": RLX420_ID_VALID_UNTIL}
PHOTO_FILE = "Picture.wlt"
OTHER_CARD_FILE = "info.txt"


@dataclass(frozen=True)
class IdentityCard:
    """An identity card's record, read from the contactless reader.

    The text fields are as the card holds them, trailing blanks dropped: ``sex`` and ``nation``
    are the issuer's codes, dates are YYYYMMDD. They come from the card, so they may hold
    control characters: ``str(card)`` shows them escaped (:func:`rlx420.printable`), and so
    should anything else that puts them on a terminal.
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

    def __str__(self) -> str:
        lines = [f"{field.replace('_', ' ')}: {printable(getattr(self, field))}"
                 for field in FIELDS]
        lines.append(f"photo: {printable(str(self.photo))}"
                     + ("" if self.photo_decoded else " (not decoded)"))
        return "\n".join(lines)


def _text(lib: Library, record: ctypes.Array, field: int) -> str:
    size = 256
    while True:
        buffer = ctypes.create_string_buffer(size)
        length = lib.IO_IdentityText(record, field, buffer, size)
        if length < 0:
            raise lib.failure("IO_IdentityText", length, f"field {field}")
        if length < size:
            return buffer.value.decode("utf-8", errors="replace")
        size = length + 1


def read_identity_card(lib: Library, directory: Path) -> IdentityCard:
    record = (ctypes.c_ubyte * RLX420_ID_RECORD_BYTES)()
    result = lib.IO_CardReadIdentity(os.fsencode(directory), record)
    if result not in (RLX420_OK, RLX420_E_DECODER):
        raise lib.failure("IO_CardReadIdentity", result, str(directory))
    data = bytes(record)
    # Another kind of card leaves the record untouched and its block in info.txt.
    if not any(data):
        raise NoCard("IO_CardReadIdentity", result, None,
                     f"the card in the reader's field is not an identity card (its block went "
                     f"to {directory / OTHER_CARD_FILE})")
    texts = {name: _text(lib, record, field) for name, field in FIELDS.items()}
    return IdentityCard(**texts, photo=directory / PHOTO_FILE,
                        photo_decoded=result == RLX420_OK, record=data)
