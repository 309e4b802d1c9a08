"""The exceptions the package raises for what the library or the unit reports."""

from __future__ import annotations

__all__ = ["Cancelled", "DeviceError", "NoCard"]


class DeviceError(Exception):
    """An export of the library reported a failure.

    Attributes:
        export: the export's name, for example ``"IO_CardScan"``.
        result: what it returned (a session result ``RLX420_E_*``, the unit's status word or a
            plain export's failure code).
        result_name: the result's symbolic name from ``IO_ResultName()``, for example
            ``"RLX420_E_CALIBRATION"``; None for an export whose results have meanings of their
            own (``BmpToJpeg``).
        result_text: ``IO_ResultText()``'s sentence for the result, or None likewise.
        device_error: ``IO_GetDeviceError()`` right after the call: the failed unit command's
            own result for a session export that answered ``RLX420_E_UNIT``, and the stored
            result of the plain exports that store one; None otherwise.
        detail: what the package makes of it, when it knows more than the numbers say.
        scan: for a scan that delivered its faces but could not move the card afterwards
            (``then``), the :class:`Scan` all the same; None otherwise.
        card_place: for a failed scan, where the session left the card (a :class:`Place`:
            ``AT_SLOT`` when ``then="eject"`` ejected it, ``INSIDE`` when it stayed); None for
            other calls.
    """

    scan: object = None
    card_place: object = None

    def __init__(self, export: str, result: int, device_error: int | None = None,
                 detail: str = "", result_name: str | None = None,
                 result_text: str | None = None) -> None:
        self.export = export
        self.result = result
        self.device_error = device_error
        self.detail = detail
        self.result_name = result_name
        self.result_text = result_text
        message = f"{export} answered {result}"
        if result_name:
            message += f" ({result_name}: {result_text})" if result_text else f" ({result_name})"
        if device_error is not None and device_error != result:
            message += f", device error {device_error}"
        if detail:
            message += f": {detail}"
        super().__init__(message)


class NoCard(DeviceError):
    """No card was there to work on: none came to the unit within the wait, or none answered in
    the reader's field."""


class Cancelled(DeviceError):
    """:meth:`Unit.cancel` stopped the call (from another thread), or a progress callback
    raised; a scan so stopped leaves the card inside."""
