"""Programs the unit with a firmware image, in the pieces one command carries."""

from __future__ import annotations

import ctypes
from typing import Callable, Optional

from ._library import Library
from ._names import RLX420_PROG_DATA_MAX_BYTES

Progress = Optional[Callable[[int, int], object]]


def program(lib: Library, image: memoryview, progress: Progress) -> None:
    total = len(image)
    lib.check("IO_StartProg", lib.IO_StartProg())
    try:
        for at in range(0, total, RLX420_PROG_DATA_MAX_BYTES):
            piece = image[at:at + RLX420_PROG_DATA_MAX_BYTES]
            buffer = (ctypes.c_ubyte * len(piece)).from_buffer_copy(piece)
            lib.check("IO_ProgData", lib.IO_ProgData(buffer, len(piece)),
                      f"at byte {at} of {total}")
            if progress is not None:
                progress(at + len(piece), total)
    except BaseException:
        # Leaves the unit's programming state; the failure already raised is the one to report.
        lib.IO_StopProg()
        raise
    lib.check("IO_StopProg", lib.IO_StopProg(), "the unit rejected the image")
