"""The C structures and callback types of the card session and the diagnostics, for ctypes."""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_char, c_char_p, c_double, c_int, c_ubyte, c_uint, c_ulong, c_void_p

from ._names import (RLX420_ID_RECORD_BYTES, RLX420_PATH_BYTES, RLX420_SAM_INFO_BYTES,
                     RLX420_TRACK_MAX_BYTES)

# int (*)(int rowsDone, int rowsTotal, void *user)
ScanProgress = ctypes.CFUNCTYPE(c_int, c_int, c_int, c_void_p)
# void (*)(int severity, const char *category, const char *text, void *user)
LogHandler = ctypes.CFUNCTYPE(None, c_int, c_char_p, c_char_p, c_void_p)


class Track(ctypes.Structure):
    """RLX420Track."""

    _fields_ = [
        ("result", c_int),
        ("length", c_uint),
        ("data", c_ubyte * RLX420_TRACK_MAX_BYTES),
    ]


class ScanRequest(ctypes.Structure):
    """RLX420ScanRequest."""

    _fields_ = [
        ("size", c_uint),
        ("colour", c_int),
        ("dpi", c_int),
        ("lines", c_int),
        ("card", c_int),
        ("front", POINTER(c_ubyte)),
        ("back", POINTER(c_ubyte)),
        ("capacity", c_ulong),
        ("progress", ScanProgress),
        ("user", c_void_p),
        ("then", c_int),
        ("tracks", POINTER(Track)),
    ]


class ScanResult(ctypes.Structure):
    """RLX420ScanResult."""

    _fields_ = [
        ("size", c_uint),
        ("width", c_int),
        ("height", c_int),
        ("bytesPerPixel", c_int),
        ("dpi", c_int),
        ("orientation", c_int),
        ("facesSwapped", c_int),
        ("angleDegrees", c_double),
        ("widthMm", c_double),
        ("heightMm", c_double),
        ("corners", (c_double * 2) * 4),
        ("orientationCue", c_int),
        ("cardPlace", c_int),
        ("moveResult", c_int),
    ]


class UsbUnit(ctypes.Structure):
    """RLX420UsbUnit."""

    _fields_ = [
        ("size", c_uint),
        ("address", c_char * 16),
        ("bus", c_int),
        ("device", c_int),
        ("vendor", c_uint),
        ("product", c_uint),
        ("chosen", c_int),
        ("passedOver", c_int),
    ]


class UnitState(ctypes.Structure):
    """RLX420UnitState."""

    _fields_ = [
        ("device", c_uint),
        ("sensor", c_uint),
        ("card", c_uint),
        ("place", c_int),
        ("busy", c_int),
        ("cardAtSlot", c_int),
        ("cardInPath", c_int),
        ("binFull", c_int),
    ]


class Face(ctypes.Structure):
    """RLX420Face."""

    _fields_ = [
        ("pixels", POINTER(c_ubyte)),
        ("width", c_int),
        ("height", c_int),
        ("bytesPerPixel", c_int),
        ("dpi", c_int),
    ]


class Chip(ctypes.Structure):
    """RLX420Chip."""

    _fields_ = [
        ("size", c_uint),
        ("result", c_int),
        ("identity", c_int),
        ("record", c_ubyte * RLX420_ID_RECORD_BYTES),
        ("samResult", c_int),
        ("sam", c_char * RLX420_SAM_INFO_BYTES),
        ("photo", c_char * RLX420_PATH_BYTES),
    ]


class ReadRequest(ctypes.Structure):
    """RLX420ReadRequest."""

    _fields_ = [
        ("size", c_uint),
        ("front", Face),
        ("back", Face),
        ("tracks", POINTER(Track)),
        ("identity", POINTER(c_ubyte)),
        ("orientation", c_int),
        ("unmasked", c_int),
        ("orientationCue", c_int),
        ("chip", POINTER(Chip)),
    ]


class CardData(ctypes.Structure):
    """RLX420CardData."""

    _fields_ = [
        ("size", c_uint),
        ("zoneFound", c_int),
        ("zoneValid", c_int),
        ("zoneFormat", ctypes.c_char * 8),
        ("zoneFace", c_int),
        ("zoneLineCount", c_int),
        ("zoneLines", (ctypes.c_char * 48) * 3),
        ("barcodeCount", c_int),
        ("aamvaFound", c_int),
        ("stripeParsed", c_int),
        ("sourcesDisagree", c_int),
        ("json", ctypes.c_void_p),
        ("jsonLength", c_ulong),
    ]

