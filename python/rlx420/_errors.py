"""The exceptions the package raises for what the library or the unit reports."""

from __future__ import annotations

__all__ = ["DeviceError", "NoCard"]


class DeviceError(Exception):
    """An export of the library reported a failure.

    Attributes:
        export: the export's name, for example ``"IO_BeginScan"``.
        result: what it returned (the unit's status word or the library's failure code).
        device_error: ``IO_GetDeviceError()`` right after the call, for the exports that store
            their result there (and for image retrieval, which stores why it stopped); ``None``
            for the others.
        detail: what the package makes of it, when it knows more than the numbers say.
    """

    def __init__(self, export: str, result: int, device_error: int | None = None,
                 detail: str = "") -> None:
        self.export = export
        self.result = result
        self.device_error = device_error
        self.detail = detail
        message = f"{export} answered {result}"
        if device_error is not None and device_error != result:
            message += f" (device error {device_error})"
        if detail:
            message += f": {detail}"
        super().__init__(message)


class NoCard(DeviceError):
    """No card was there to work on: none was drawn in, or none answered in the reader's field."""
