"""Routes the messages the library would show in a box to Python's logging."""

from __future__ import annotations

import ctypes
import logging

LOGGER = logging.getLogger("rlx420")

MessageHandler = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)


def _to_logging(text: bytes | None, caption: bytes | None, _user: int | None) -> None:
    # An exception cannot travel back through the library; ctypes would only print it.
    try:
        message = (text or b"").decode("utf-8", errors="replace")
        if caption:
            message = f"{caption.decode('utf-8', errors='replace')}: {message}"
        LOGGER.warning("%s", message)
    except Exception:  # noqa: BLE001
        pass


# The library keeps only the bare function pointer: this object must outlive every call into it,
# so it lives as long as the module.
HANDLER = MessageHandler(_to_logging)
