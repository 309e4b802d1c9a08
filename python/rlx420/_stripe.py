"""The three tracks of the card's magnetic stripe, each with its own result."""

from __future__ import annotations

import ctypes
import logging

from ._errors import DeviceError
from ._library import Library, library
from ._names import RLX420_E_UNIT, RLX420_OK, RLX420_TRACKS
from ._types import Track

_LOGGER = logging.getLogger("rlx420")


class Stripe(tuple):  # type: ignore[type-arg]
    """Tracks 1, 2 and 3: text (or the unit's raw codes as bytes), or None for a track the unit
    holds no data for or could not read. ``failures`` says which tracks failed and why."""

    failures: tuple[DeviceError | None, DeviceError | None, DeviceError | None]
    """Per track, None when it was read, else the error for that track alone."""

    def __new__(cls, tracks: tuple[object, ...],
                failures: tuple[DeviceError | None, ...]) -> "Stripe":
        stripe = super().__new__(cls, tracks)
        stripe.failures = failures  # type: ignore[assignment]
        return stripe

    @property
    def complete(self) -> bool:
        """Whether every track was read (holding data or not)."""
        return all(failure is None for failure in self.failures)

    def __repr__(self) -> str:
        # Shown (print(), logs, tracebacks) with card numbers masked, the tracks together as
        # the tool shows them; the tracks themselves stay whole for the program.
        return repr(tuple(masked_tracks(tuple(self))))

    __str__ = __repr__


def _characters(track: object, number: int) -> str:
    if isinstance(track, bytes):
        # Raw codes: 6 bits on track 1, 4 on the others, under a parity bit.
        return "".join(chr((b & 0x3F) + 0x20) if number == 0 else chr((b & 0x0F) + 0x30)
                       for b in track)
    return str(track)


def masked_tracks(tracks: tuple[object, ...]) -> list[object]:
    """The tracks with the digits of card numbers hidden by the library's one rule, masked
    together (one a line) so that a number one track shows is hidden in the others too."""
    texts = ["" if t is None else _characters(t, n) for n, t in enumerate(tracks)]
    # One track a line, zero-terminated, a byte a character: a track's zero bytes, line ends
    # and anything beyond ASCII become a character that is neither a digit nor a separator.
    joined = "".join("".join(c if " " <= c < "\x7f" or c in "\r\t" else "\x7f" for c in t) + "\n"
                     for t in texts).encode("ascii")
    lib = library()
    length = lib.IO_MaskCardNumbers(joined, None, 0)
    buffer = ctypes.create_string_buffer(max(length, 0) + 1)
    masked = (buffer.raw[:length] if length == len(joined) and
              lib.IO_MaskCardNumbers(joined, buffer, len(buffer)) == length else None)
    shown: list[object] = []
    at = 0
    for track, text in zip(tracks, texts):
        # Should the library fail, nothing of the track is shown.
        hide = [masked is None or (masked[at + i] == ord("*") and joined[at + i] != ord("*"))
                for i in range(len(text))]
        at += len(text) + 1
        if track is None:
            shown.append(None)
        elif isinstance(track, bytes):
            shown.append(bytes(ord("*") if h else b for h, b in zip(hide, track)))
        else:
            shown.append("".join("*" if h else c for h, c in zip(hide, text)))
    return shown


def _value(track: Track, raw: bool) -> str | bytes | None:
    if track.length == 0:
        return None
    data = bytes(track.data[:min(track.length, len(track.data))])
    # Stripe characters are ASCII; a misread shows as a replacement character, not an error.
    return data if raw else data.decode("ascii", errors="replace")


def stripe(lib: Library, raw: bool) -> Stripe:
    tracks = (Track * RLX420_TRACKS)()
    result = lib.IO_CardReadStripe(int(raw), tracks)
    if result not in (RLX420_OK, RLX420_E_UNIT):
        raise lib.failure("IO_CardReadStripe", result)
    return from_tracks(lib, tracks, raw)


def from_tracks(lib: Library, tracks: ctypes.Array[Track], raw: bool,
                strict: bool = True) -> Stripe:
    """The tracks the library read, as a Stripe; when strict, DeviceError when none could
    be read."""
    values: list[str | bytes | None] = []
    failures: list[DeviceError | None] = []
    for number, track in enumerate(tracks, start=1):
        if track.result == RLX420_OK:
            values.append(_value(track, raw))
            failures.append(None)
            continue
        failure = DeviceError("IO_CardReadStripe", track.result, None, f"track {number}",
                              lib.result_name(track.result), lib.result_text(track.result))
        _LOGGER.warning("%s", failure)
        values.append(None)
        failures.append(failure)
    if strict and all(failures):
        # Nothing read at all is a failure of the read, not a card without a stripe.
        first = failures[0]
        assert first is not None
        reasons = "; ".join(f"track {number}: {failure.result_name} ({failure.result})"
                            for number, failure in enumerate(failures, start=1) if failure)
        raise DeviceError("IO_CardReadStripe", first.result, None,
                          f"no track could be read: {reasons}", first.result_name,
                          first.result_text)
    return Stripe(tuple(values), tuple(failures))
