"""A scan of both faces of the card: draw it in, fetch the lines, hand out the two images."""

from __future__ import annotations

import ctypes
import time
from typing import Callable

import numpy as np

from ._errors import DeviceError, NoCard
from ._images import halve, pointer, viewer_order
from ._library import Library
from ._names import (RLX420_CALIB_BYTES, RLX420_COLOUR_LINE_BYTES, RLX420_DEVICE_IDLE,
                     RLX420_GRAY_LINE_BYTES, RLX420_IMAGE_MODE_COLOUR,
                     RLX420_IMAGE_MODE_GRAY_GAIN3, RLX420_IMAGE_PARAM_DEFAULT, RLX420_OK,
                     RLX420_SCAN_CONTROL_DEFAULT, RLX420_SCAN_MODE_WORDS, RLX420_SIDE_PIXELS,
                     RLX420_VARIANT_A, RLX420_VARIANT_B)

# Polling faster than this gains nothing against a card moving through the unit.
_POLL_SECONDS = 0.02
# Lines fetched per retrieval call: a unit that delivers lines while the card moves is read as
# they come, and a multiple of four keeps every transfer whole.
_CHUNK_LINES = 256


def load_calibration(lib: Library) -> bytes:
    """The unit's calibration block; the library corrects later scans with it."""
    block = (ctypes.c_ubyte * RLX420_CALIB_BYTES)()
    lib.check("IO_GetCalibData", lib.IO_GetCalibData(block),
              "the unit's calibration could not be read")
    return bytes(block)


def _poll(condition: Callable[[], bool], timeout: float) -> bool:
    """Asks condition until it holds (True) or until timeout seconds have passed (False)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(_POLL_SECONDS)
    return True


def draw_card(lib: Library, timeout: float) -> None:
    """Draws a card in and waits until the unit is idle again.

    A refused draw is not an error here: a card already inside is refused too, and the command
    that needs the card says whether one is there.
    """
    lib.IO_StartSuckCard()
    status = ctypes.c_uint(RLX420_DEVICE_IDLE)

    def idle() -> bool:
        lib.check("IO_GetDeviceStatus", lib.IO_GetDeviceStatus(ctypes.byref(status)))
        return status.value == RLX420_DEVICE_IDLE

    if not _poll(idle, timeout):
        # Otherwise the unit would swallow a card offered long after the host gave up.
        lib.IO_CancelSuckCard()
        raise NoCard("IO_StartSuckCard", RLX420_OK, None,
                     f"no card was drawn in within {timeout:g} s "
                     f"(device status 0x{status.value:08x})")


def _wait_for_lines(lib: Library, wanted_bytes: int, timeout: float) -> None:
    ready = ctypes.c_uint(0)

    def enough() -> bool:
        result = lib.IO_GetScanDataLength(ctypes.byref(ready))
        if result != RLX420_OK:
            failure = lib.failure("IO_GetScanDataLength", result)
            lib.IO_CancelScan()
            raise failure
        return ready.value >= wanted_bytes

    if not _poll(enough, timeout):
        lib.IO_CancelScan()
        raise DeviceError("IO_GetScanDataLength", RLX420_OK, None,
                          f"the unit held {ready.value} of {wanted_bytes} bytes after "
                          f"{timeout:g} s")


def _fetch(lib: Library, lines: int, colour: bool, timeout: float) -> tuple[np.ndarray, np.ndarray]:
    shape = (lines, RLX420_SIDE_PIXELS, 3) if colour else (lines, RLX420_SIDE_PIXELS)
    up = np.zeros(shape, dtype=np.uint8)
    down = np.zeros(shape, dtype=np.uint8)
    line_bytes = RLX420_COLOUR_LINE_BYTES if colour else RLX420_GRAY_LINE_BYTES
    # Gray and colour lines mirror opposite sides for the same variant; these give both faces as
    # a viewer sees them.
    variant = RLX420_VARIANT_A if colour else RLX420_VARIANT_B
    delivered = 0
    while delivered < lines:
        count = min(_CHUNK_LINES, lines - delivered)
        _wait_for_lines(lib, count * line_bytes, timeout)
        # The library fills a region from its end; the buffers are bottom-up, so the lines of
        # this call belong just above the ones already delivered.
        first_row = lines - delivered - count
        up_rows, down_rows = up[first_row:], down[first_row:]
        # On a failure the library has cancelled the scan itself.
        lib.check("IO_GetImageBlockK5",
                  lib.IO_GetImageBlockK5(pointer(up_rows), pointer(down_rows), count, variant),
                  f"after {delivered} of {lines} lines", expected=count)
        delivered += count
    return up, down


def scan(lib: Library, colour: bool, dpi: int, lines: int,
         timeout: float) -> tuple[np.ndarray, np.ndarray]:
    draw_card(lib, timeout)
    mode = RLX420_IMAGE_MODE_COLOUR if colour else RLX420_IMAGE_MODE_GRAY_GAIN3
    record = (ctypes.c_uint * RLX420_SCAN_MODE_WORDS)(
        RLX420_SCAN_CONTROL_DEFAULT, mode, RLX420_IMAGE_PARAM_DEFAULT, mode,
        RLX420_IMAGE_PARAM_DEFAULT)
    lib.check("IO_SetScanModeK5", lib.IO_SetScanModeK5(record))
    lib.check("IO_BeginScan", lib.IO_BeginScan())
    up, down = _fetch(lib, lines, colour, timeout)
    lib.check("IO_EndScan", lib.IO_EndScan())
    front, back = viewer_order(up), viewer_order(down)
    if dpi == 300:
        return halve(lib, front), halve(lib, back)
    return front, back
