"""Routes the library's diagnostics to Python's logging and keeps the latest, to say why."""

from __future__ import annotations

import collections
import itertools
import logging
import os
import sys
from typing import NamedTuple

from ._names import RLX420_LOG_DEBUG, RLX420_LOG_ERROR, RLX420_LOG_INFO, RLX420_LOG_WARNING
from ._text import printable
from ._types import LogHandler

# A child of the package's logger: configuring ``rlx420`` takes these too.
LOGGER = logging.getLogger("rlx420.diagnostics")

_LEVELS = {RLX420_LOG_ERROR: logging.ERROR, RLX420_LOG_WARNING: logging.WARNING,
           RLX420_LOG_INFO: logging.INFO, RLX420_LOG_DEBUG: logging.DEBUG}
_SEVERITY_WORDS = {RLX420_LOG_ERROR: " error", RLX420_LOG_WARNING: " warning"}


class Diagnostic(NamedTuple):
    serial: int
    severity: int
    category: str
    text: str

    def __str__(self) -> str:
        return f"{self.category}{_SEVERITY_WORDS.get(self.severity, '')}: {self.text}"


# Enough to hold what one open or command explains; older lines are of no use to a failure now.
_recent: collections.deque[Diagnostic] = collections.deque(maxlen=64)
# next() on a count is atomic under the interpreter lock, so lines from several threads get
# distinct serials.
_serials = itertools.count(1)
_last_serial = 0


def mark() -> int:
    """A mark before a call, for :func:`since`."""
    return _last_serial


def since(serial: int) -> list[Diagnostic]:
    """The diagnostics delivered after the mark, oldest first."""
    return [line for line in list(_recent) if line.serial > serial]


def explanation(serial: int) -> str:
    """The last error and the last explanation (debug line) delivered after the mark, the
    reason a call failed in the library's own words; empty when there was none."""
    lines = since(serial)
    chosen = []
    for severity in (RLX420_LOG_ERROR, RLX420_LOG_DEBUG):
        last = next((line for line in reversed(lines) if line.severity == severity), None)
        if last is not None:
            chosen.append(last)
    return "; ".join(str(line) for line in sorted(chosen))


def _deliver(severity: int, category: bytes | None, text: bytes | None, _user: int | None) -> None:
    # May run on the virtual unit's threads; an exception cannot travel back through the
    # library, so none may leave.
    global _last_serial
    try:
        line = Diagnostic(next(_serials), severity,
                          printable((category or b"").decode("utf-8", errors="replace")),
                          printable((text or b"").decode("utf-8", errors="replace")))
        _recent.append(line)
        _last_serial = max(_last_serial, line.serial)
        LOGGER.log(_LEVELS.get(severity, logging.DEBUG), "%s: %s", line.category, line.text,
                   extra={"rlx420_severity": severity})
    except Exception:  # noqa: BLE001
        pass


class _AsTheLibraryWould(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        word = _SEVERITY_WORDS.get(getattr(record, "rlx420_severity", 0), "")
        category, _, text = record.getMessage().partition(": ")
        return f"rlx420 {category}{word}: {text}"


def _configure() -> None:
    # Without a handler of the host's, the library is silent unless RLX420_DEBUG asks for its
    # diagnostics on standard error; the package keeps that promise: a host that configures
    # logging gets them there, and RLX420_DEBUG still prints them as the library would.
    LOGGER.addHandler(logging.NullHandler())
    threshold = os.environ.get("RLX420_DEBUG", "")
    if threshold not in ("", "0"):
        # The library has already applied the threshold to what it delivers.
        LOGGER.setLevel(logging.DEBUG)
        to_stderr = logging.StreamHandler(sys.stderr)
        to_stderr.setFormatter(_AsTheLibraryWould())
        LOGGER.addHandler(to_stderr)


_configure()

# The library keeps only the bare function pointer: this object must outlive every call into it,
# so it lives as long as the module.
HANDLER = LogHandler(_deliver)
