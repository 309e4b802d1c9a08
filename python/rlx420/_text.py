"""Text from a card or a unit made safe to show: control characters appear escaped."""

from __future__ import annotations

import unicodedata


def printable(text: str) -> str:
    """The text with every control character (C0, DEL, C1: the ones that start terminal escape
    sequences) written as a Python escape, so that printing it cannot move the cursor, change
    colours or retitle the window.

    >>> print(printable("A\\x1b[2JB\\n"))
    A\\x1b[2JB\\x0a
    """
    return "".join(f"\\x{ord(c):02x}" if unicodedata.category(c) == "Cc" else c for c in text)
