"""The three tracks of the card's magnetic stripe, as text or as the unit's raw codes."""

from __future__ import annotations

import ctypes

from ._errors import DeviceError
from ._library import Library
from ._names import RLX420_REPLY_HEAD_BYTES

TRACKS = (1, 2, 3)
# Far beyond any track (a few hundred characters at most): a larger length is a unit gone
# wrong, and reading it would only make the host allocate whatever the unit claims.
_MOST_TRACK_BYTES = 65536


def read_track(lib: Library, track: int, raw: bool) -> bytes | None:
    length_export = "IO_GetMagcardRawDataLength" if raw else "IO_GetMagcardDataLength"
    data_export = "IO_GetMagcardRawData" if raw else "IO_GetMagcardData"
    length = ctypes.c_uint(0)
    result = getattr(lib, length_export)(track, ctypes.byref(length))
    lib.check(length_export, result, f"track {track}")
    if length.value == 0:
        return None
    if length.value > _MOST_TRACK_BYTES:
        raise DeviceError(length_export, result, None,
                          f"track {track}: the unit claims {length.value} bytes")
    reply = (ctypes.c_ubyte * (RLX420_REPLY_HEAD_BYTES + length.value))()
    lib.check(data_export, getattr(lib, data_export)(track, reply, ctypes.byref(length)),
              f"track {track}")
    return bytes(reply[RLX420_REPLY_HEAD_BYTES:])


def stripe(lib: Library, raw: bool) -> tuple[str | bytes | None, ...]:
    tracks = (read_track(lib, track, raw) for track in TRACKS)
    if raw:
        return tuple(tracks)
    # Stripe characters are ASCII; a misread shows as a replacement character, not an error.
    return tuple(None if t is None else t.decode("ascii", errors="replace") for t in tracks)
