"""A scan through the plain exports as the header's recipe has it, to hold the session against."""

from __future__ import annotations

import ctypes
import time

import numpy as np

from rlx420._library import library

# Header values, written out: the recipe is checked, not the package's copies.
SIDE_PIXELS = 1288
CARD_LINES = 2344
COLOUR_LINE_BYTES, GRAY_LINE_BYTES = 7728, 2576
MODE_COLOUR, MODE_GRAY_GAIN3 = 16, 7
VARIANT_A, VARIANT_B = 0, 1
CHUNK_LINES = 256


def _pointer(array: np.ndarray):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))


def plain_scan(colour: bool) -> tuple[np.ndarray, np.ndarray]:
    """Front and back, top row first, RGB, of the card inside an open unit."""
    lib = library()
    block = (ctypes.c_ubyte * 23188)()
    assert lib.IO_GetCalibData(block) == 0
    mode = MODE_COLOUR if colour else MODE_GRAY_GAIN3
    assert lib.IO_SetScanModeK5((ctypes.c_uint * 5)(1, mode, 16, mode, 16)) == 0
    assert lib.IO_BeginScan() == 0
    shape = (CARD_LINES, SIDE_PIXELS, 3) if colour else (CARD_LINES, SIDE_PIXELS)
    up, down = np.zeros(shape, np.uint8), np.zeros(shape, np.uint8)
    line_bytes = COLOUR_LINE_BYTES if colour else GRAY_LINE_BYTES
    done = 0
    while done < CARD_LINES:
        count = min(CHUNK_LINES, CARD_LINES - done)
        ready = ctypes.c_uint(0)
        deadline = time.monotonic() + 10
        while ready.value < count * line_bytes:
            assert lib.IO_GetScanDataLength(ctypes.byref(ready)) == 0
            assert time.monotonic() < deadline, "the unit stopped delivering lines"
        # Bottom-up buffers, filled from their end.
        first = CARD_LINES - done - count
        got = lib.IO_GetImageBlockK5(_pointer(up[first:]), _pointer(down[first:]), count,
                                     VARIANT_A if colour else VARIANT_B)
        assert got == count
        done += count
    assert lib.IO_EndScan() == 0
    # Rows top first; colour pixels arrive blue, green, red.
    if colour:
        return up[::-1, :, ::-1].copy(), down[::-1, :, ::-1].copy()
    return up[::-1].copy(), down[::-1].copy()
