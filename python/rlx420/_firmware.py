"""Programs the unit with a firmware image, in the pieces one command carries."""

from __future__ import annotations

import ctypes
from typing import Callable, Optional

from ._errors import DeviceError
from ._library import Library
from ._names import RLX420_OK, RLX420_PROG_DATA_MAX_BYTES

Progress = Optional[Callable[[int, int], object]]


def program(lib: Library, image: memoryview, progress: Progress) -> None:
    total = len(image)
    result = lib.IO_StartProg()
    if result != RLX420_OK:
        raise DeviceError("IO_StartProg", result, lib.device_error("IO_StartProg"))
    try:
        for at in range(0, total, RLX420_PROG_DATA_MAX_BYTES):
            piece = image[at:at + RLX420_PROG_DATA_MAX_BYTES]
            buffer = (ctypes.c_ubyte * len(piece)).from_buffer_copy(piece)
            result = lib.IO_ProgData(buffer, len(piece))
            if result != RLX420_OK:
                raise DeviceError("IO_ProgData", result, lib.device_error("IO_ProgData"),
                                  f"at byte {at} of {total}")
            if progress is not None:
                progress(at + len(piece), total)
    except BaseException:
        # Leaves the unit's programming state; the failure already raised is the one to report.
        lib.IO_StopProg()
        raise
    result = lib.IO_StopProg()
    if result != RLX420_OK:
        raise DeviceError("IO_StopProg", result, lib.device_error("IO_StopProg"),
                          "the unit rejected the image")
