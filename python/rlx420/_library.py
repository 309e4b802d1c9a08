"""Finds librlx420, declares every export's C prototype once, and hands out the loaded library."""

from __future__ import annotations

import atexit
import ctypes
import os
import threading
from ctypes import (POINTER, c_char, c_char_p, c_int, c_short, c_ubyte, c_uint, c_ulong,
                    c_void_p)
from pathlib import Path
from typing import Any, NamedTuple

from . import _diagnostics, _messages
from ._errors import Cancelled, DeviceError, NoCard
from ._names import RLX420_E_CANCELLED, RLX420_E_NO_CARD, RLX420_E_UNIT, RLX420_OK
from ._types import (CardData, Chip, LogHandler, ReadRequest, ScanRequest, ScanResult, Track,
                     UnitState, UsbUnit)


class Export(NamedTuple):
    """One export: its C result and argument types, whether it stores its result where
    IO_GetDeviceError() reads it, and whether its results are the ones IO_ResultName() names
    (the session's, and the plain exports' status words and fixed failures)."""

    result: Any
    arguments: tuple[Any, ...]
    stores: bool
    named: bool = True
    session: bool = False


def _session(*arguments: Any) -> Export:
    # A session export stores nothing itself; after RLX420_E_UNIT, IO_GetDeviceError() holds the
    # failed command's own result.
    return Export(c_int, arguments, False, True, True)


_WORD = POINTER(c_uint)
_BYTES = POINTER(c_ubyte)
_TEXT = POINTER(c_char)

# Every export of include/rlx420.h but the C++ class CKestrel and the variable nKestrel, which
# ctypes cannot bind as functions.
EXPORTS: dict[str, Export] = {
    "IO_HasScanner": Export(c_int, (c_char_p,), False, named=False),
    "IO_CloseDevice": Export(c_int, (), True, named=False),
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
    # 1 also for a status other than RLX420_OK, which IO_ResultName() would call a transfer.
    "IO_GetSAMInfo": Export(c_int, (_TEXT, c_int), False, named=False),
    "IO_ReadRFIDInfo": Export(c_int, (_BYTES,), False, named=False),
    "BmpToJpeg": Export(c_int, (c_char_p, c_int), False, named=False),
    "Dpi600To300": Export(c_int, (_BYTES, _BYTES, c_int, c_int, c_int), False, named=False),
    "IO_SetMessageHandler": Export(None, (_messages.MessageHandler, c_void_p), False),
    "IO_SetLogHandler": Export(None, (LogHandler, c_void_p), False),
    "IO_SetTraceLog": Export(None, (c_int,), False),
    "IO_GetLibraryVersion": Export(c_char_p, (), False),
    "IO_ListUsbUnits": Export(c_int, (_TEXT, c_uint), False, named=False),
    "IO_ResultName": Export(c_char_p, (c_int,), False),
    "IO_ResultText": Export(c_char_p, (c_int,), False),
    "IO_OpenUnit": _session(c_char_p),
    "IO_ListUnits": _session(c_char_p, POINTER(UsbUnit), c_uint),
    "IO_PassedOverText": Export(c_char_p, (c_int,), False),
    "IO_CardForm": _session(c_char_p, c_int, c_int, c_int),
    "IO_CardScanCapacity": _session(POINTER(ScanRequest), POINTER(c_ulong)),
    "IO_GetUnitState": _session(POINTER(UnitState)),
    "IO_CardDraw": _session(c_int),
    "IO_CardScan": _session(POINTER(ScanRequest), POINTER(ScanResult)),
    "IO_CardScanBegin": _session(POINTER(ScanRequest), POINTER(ScanResult)),
    "IO_CardScanNext": _session(_BYTES, _BYTES, c_int, POINTER(c_int)),
    "IO_CardScanEnd": _session(),
    "IO_CardReadStripe": _session(c_int, POINTER(Track)),
    "IO_CardEject": _session(),
    "IO_CardKeep": _session(),
    "IO_CardWaitTaken": _session(c_int),
    "IO_CardCancel": Export(None, (), False),
    "IO_CardCancelClear": Export(None, (), False),
    "IO_CardReadIdentity": _session(c_char_p, _BYTES),
    "IO_CardReadChip": _session(c_char_p, POINTER(Chip)),
    "IO_IdentityText": Export(c_int, (_BYTES, c_int, c_char_p, c_uint), False),
    "IO_IdentityFieldName": Export(c_char_p, (c_int,), False),
    "IO_ReadCardData": Export(c_int, (POINTER(ReadRequest), POINTER(CardData)), False),
    "IO_FreeCardData": Export(None, (POINTER(CardData),), False),
    "IO_MaskCardNumbers": Export(c_int, (c_char_p, c_char_p, c_uint), False),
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

    def device_error(self, export: str, result: int) -> int | None:
        """IO_GetDeviceError() when the export's result left something there, else None."""
        declared = EXPORTS[export]
        if declared.stores or (declared.session and result == RLX420_E_UNIT):
            return int(self.IO_GetDeviceError())
        return None

    def result_name(self, result: int) -> str:
        return (self.IO_ResultName(result) or b"").decode("ascii", errors="replace")

    def result_text(self, result: int) -> str:
        return (self.IO_ResultText(result) or b"").decode("utf-8", errors="replace")

    def failure(self, export: str, result: int, detail: str = "") -> DeviceError:
        """The error for a call of the export that answered result; taken at once, before
        another call changes IO_GetDeviceError()."""
        declared = EXPORTS[export]
        kind = DeviceError
        if declared.session:
            kind = {RLX420_E_NO_CARD: NoCard, RLX420_E_CANCELLED: Cancelled}.get(result,
                                                                                DeviceError)
        name = self.result_name(result) if declared.named else None
        text = self.result_text(result) if declared.named else None
        return kind(export, result, self.device_error(export, result), detail, name, text)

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
            _loaded.IO_SetLogHandler(_diagnostics.HANDLER, None)
            atexit.register(_restore_default_handlers, _loaded)
        return _loaded


def _restore_default_handlers(lib: Library) -> None:
    # The library may still report something while the interpreter is being torn down (the
    # virtual unit's threads, too), when calling back into Python is no longer safe.
    lib.IO_SetLogHandler(LogHandler(), None)
    lib.IO_SetMessageHandler(_messages.MessageHandler(), None)
