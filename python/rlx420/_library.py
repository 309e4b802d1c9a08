"""Finds librlx420, declares every export's C prototype once, and hands out the loaded library."""

from __future__ import annotations

import atexit
import ctypes
import os
import threading
from ctypes import POINTER, c_char, c_char_p, c_int, c_short, c_ubyte, c_uint, c_void_p
from pathlib import Path
from typing import Any, NamedTuple

from . import _messages
from ._errors import DeviceError
from ._names import RLX420_OK


class Export(NamedTuple):
    """One export: its C result and argument types, and whether it stores its result where
    IO_GetDeviceError() reads it."""

    result: Any
    arguments: tuple[Any, ...]
    stores: bool


_WORD = POINTER(c_uint)
_BYTES = POINTER(c_ubyte)
_TEXT = POINTER(c_char)

# Every export of include/rlx420.h but the C++ class CKestrel and the variable nKestrel, which
# ctypes cannot bind as functions.
EXPORTS: dict[str, Export] = {
    "IO_HasScanner": Export(c_int, (c_char_p,), False),
    "IO_CloseDevice": Export(c_int, (), True),
    "IO_GetDeviceError": Export(c_int, (), False),
    "IO_ResetDevice": Export(c_int, (), True),
    "IO_GetDeviceStatus": Export(c_int, (_WORD,), True),
    "IO_GetSensorStatus": Export(c_int, (_WORD,), True),
    "IO_GetCardStatus": Export(c_int, (_WORD,), True),
    "IO_StartSuckCard": Export(c_int, (), False),
    "IO_CancelSuckCard": Export(c_int, (), False),
    "IO_EjectCard": Export(c_int, (), True),
    "IO_ConfiscateCard": Export(c_int, (), True),
    "IO_StartClean": Export(c_int, (), True),
    "IO_CancelClean": Export(c_int, (), True),
    "IO_StartMotor": Export(c_int, (c_uint,), True),
    "IO_StopMotor": Export(c_int, (), True),
    "IO_StartProg": Export(c_int, (), True),
    "IO_ProgData": Export(c_int, (_BYTES, c_uint), True),
    "IO_StopProg": Export(c_int, (), True),
    "IO_GetVersion": Export(c_int, (_TEXT,), True),
    "IO_GetChipID": Export(c_int, (_WORD,), True),
    "IO_Beep": Export(c_int, (c_uint,), True),
    "IO_BeginScan": Export(c_int, (), True),
    "IO_CancelScan": Export(c_int, (), True),
    "IO_CancelCalib": Export(c_int, (), True),
    "IO_EndScan": Export(c_int, (), True),
    "IO_StartCalib": Export(c_int, (), True),
    "IO_SetScanModeK5": Export(c_int, (_WORD,), True),
    "IO_GetScanModeK5": Export(c_int, (_WORD,), True),
    "IO_GetScanDataLength": Export(c_int, (_WORD,), True),
    # Retrieval stores why it stopped itself, though the export does not store its result.
    "IO_GetImageBlockK5": Export(c_short, (_BYTES, _BYTES, c_int, c_int), True),
    "IO_GetMagcardDataLength": Export(c_int, (c_uint, _WORD), True),
    "IO_GetMagcardData": Export(c_int, (c_uint, _BYTES, _WORD), True),
    "IO_GetMagcardRawDataLength": Export(c_int, (c_uint, _WORD), True),
    "IO_GetMagcardRawData": Export(c_int, (c_uint, _BYTES, _WORD), True),
    "IO_InitCalibdata": Export(c_int, (), False),
    "IO_SetCalibdata": Export(c_int, (), False),
    "IO_GetCalibData": Export(c_int, (_BYTES,), False),
    "IO_CalibBmpFile": Export(c_int, (c_char_p,), False),
    "IO_StartRFID": Export(c_int, (), False),
    "IO_StopRFID": Export(c_int, (), False),
    "IO_RequestCard": Export(c_int, (_WORD,), False),
    "IO_HaltCard": Export(c_int, (_BYTES,), False),
    "IO_ReadCard": Export(c_int, (_BYTES, _BYTES, _WORD), False),
    "IO_ReadSNR": Export(c_int, (_BYTES, _BYTES, _WORD), False),
    "IO_GetSAMInfo": Export(c_int, (_TEXT, c_int), False),
    "IO_ReadRFIDInfo": Export(c_int, (_BYTES,), False),
    "BmpToJpeg": Export(c_int, (c_char_p, c_int), False),
    "Dpi600To300": Export(c_int, (_BYTES, _BYTES, c_int, c_int, c_int), False),
    "IO_SetMessageHandler": Export(None, (_messages.MessageHandler, c_void_p), False),
    "IO_SetTraceLog": Export(None, (c_int,), False),
    "IO_GetLibraryVersion": Export(c_char_p, (), False),
    "fnKestrel": Export(c_int, (), False),
}

_SONAMES = ("librlx420.so.1", "librlx420.so")


class Library:
    """The loaded librlx420 with every export declared; each export is an attribute.

    The library must be called from one thread at a time: callers hold ``lock`` around every
    sequence of calls that belongs together.
    """

    def __init__(self, handle: ctypes.CDLL) -> None:
        self.handle = handle
        self.path = handle._name
        self.lock = threading.RLock()
        for name, export in EXPORTS.items():
            try:
                function = getattr(handle, name)
            except AttributeError:
                raise OSError(f"{self.path} lacks the export {name}: not a librlx420 "
                              "this package can drive") from None
            function.restype = export.result
            function.argtypes = export.arguments
            setattr(self, name, function)

    def device_error(self, export: str) -> int | None:
        """IO_GetDeviceError() when the export stores its result there, else None."""
        return int(self.IO_GetDeviceError()) if EXPORTS[export].stores else None

    def failure(self, export: str, result: int, detail: str = "") -> DeviceError:
        """The error for a call of the export that answered result; taken at once, before
        another call changes IO_GetDeviceError()."""
        return DeviceError(export, result, self.device_error(export), detail)

    def check(self, export: str, result: int, detail: str = "", expected: int = RLX420_OK) -> None:
        """Raises the error for a call of the export that did not answer expected."""
        if result != expected:
            raise self.failure(export, result, detail)


def _installed_directory() -> Path | None:
    # Written by the project's install: where the library lies, relative to this package.
    try:
        from ._location import LIBRARY_DIRECTORY  # type: ignore[import-not-found]
    except ImportError:
        return None
    return (Path(__file__).parent / LIBRARY_DIRECTORY).resolve()


def _candidates() -> list[str]:
    explicit = os.environ.get("RLX420_LIBRARY")
    if explicit:
        # A library named on purpose is the only one tried: falling back to another would hide
        # that the wanted one did not load.
        return [explicit]
    names: list[str] = []
    installed = _installed_directory()
    if installed is not None:
        names += [str(installed / soname) for soname in _SONAMES]
    return names + list(_SONAMES)


_loaded: Library | None = None
_loading = threading.Lock()


def library() -> Library:
    """The library, loaded on first use with the message handler installed.

    Raises:
        OSError: no librlx420 could be loaded (RLX420_LIBRARY, beside the installed package, or
            by the system's loader).
    """
    global _loaded
    with _loading:
        if _loaded is None:
            failures = []
            for candidate in _candidates():
                try:
                    handle = ctypes.CDLL(candidate)
                except OSError as error:
                    failures.append(f"{candidate}: {error}")
                    continue
                _loaded = Library(handle)
                break
            else:
                raise OSError("librlx420 could not be loaded (set RLX420_LIBRARY to its path): "
                              + "; ".join(failures))
            _loaded.IO_SetMessageHandler(_messages.HANDLER, None)
            atexit.register(_restore_default_messages, _loaded)
        return _loaded


def _restore_default_messages(lib: Library) -> None:
    # The library may still report something while the interpreter is being torn down, when
    # calling back into Python is no longer safe.
    lib.IO_SetMessageHandler(_messages.MessageHandler(), None)
