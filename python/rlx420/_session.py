"""The session's waits as the package runs them: bounded, stopped by Ctrl-C, failures named."""

from __future__ import annotations

import ctypes

from ._errors import DeviceError
from ._interrupt import InterruptGuard
from ._library import Library
from ._names import RLX420_E_NO_CARD, RLX420_E_NOT_TAKEN, RLX420_OK, RLX420_PLACE_INSIDE
from ._types import UnitState


def milliseconds(timeout: float) -> int:
    """A wait in seconds as the session's int milliseconds, never 0 for a positive wait."""
    return max(1, min(int(timeout * 1000 + 0.999), 2**31 - 1))


def interrupt_guard(lib: Library) -> InterruptGuard:
    """Ctrl-C stops the session's blocking calls while it is entered."""
    return InterruptGuard(lib.IO_CardCancel, lib.IO_CardCancelClear)


def draw_failure(lib: Library, result: int, timeout_ms: int) -> DeviceError:
    seconds = f"{timeout_ms / 1000:g} s"
    detail = {RLX420_E_NO_CARD: f"no card came to the unit within {seconds}",
              RLX420_E_NOT_TAKEN: f"the ejected card was still at the slot after {seconds}: "
                                  "take it out first"}.get(result, "")
    return lib.failure("IO_CardDraw", result, detail)


def give_back(lib: Library) -> None:
    """After Ctrl-C: a card drawn in is ejected, as the tool does (a person who stops a program
    wants their card back). A unit that cannot say or cannot eject leaves the KeyboardInterrupt
    to be raised all the same."""
    state = UnitState()
    if lib.IO_GetUnitState(ctypes.byref(state)) == RLX420_OK and state.place == RLX420_PLACE_INSIDE:
        lib.IO_CardEject()


def wait(lib: Library, export: str, timeout_ms: int) -> None:
    """IO_CardDraw() or IO_CardWaitTaken(); Ctrl-C stops it, ejects a card drawn in and raises
    KeyboardInterrupt."""
    with interrupt_guard(lib) as guard:
        result = getattr(lib, export)(timeout_ms)
    if guard.interrupted:
        if export == "IO_CardDraw":
            give_back(lib)
        raise KeyboardInterrupt
    if result == RLX420_OK:
        return
    if export == "IO_CardDraw":
        raise draw_failure(lib, result, timeout_ms)
    detail = (f"the card was still at the slot after {timeout_ms / 1000:g} s"
              if result == RLX420_E_NOT_TAKEN else "")
    raise lib.failure(export, result, detail)
