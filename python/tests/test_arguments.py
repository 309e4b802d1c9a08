"""Bad arguments are refused before anything reaches the unit."""

from __future__ import annotations

import threading

import pytest

import rlx420
from rlx420 import _library
from rlx420._names import RLX420_E_INVALID

# The library's own rules, which answer from the arguments alone and touch no unit: what a
# card form, a buffer and a unit's name may be is written there once, not in the package.
RULES = ("IO_CardForm", "IO_CardScanCapacity")


class Untouchable:
    """Stands in for the library and records any use but taking its lock and asking its rules
    (an open is let through only to be refused for its name)."""

    def __init__(self, real: _library.Library) -> None:
        self.lock = threading.RLock()
        self.used: list[str] = []
        self.real = real

    def IO_OpenUnit(self, name):  # noqa: N802 - the export's name
        result = self.real.IO_OpenUnit(name)
        if result != RLX420_E_INVALID:
            self.used.append(f"IO_OpenUnit({name!r}) = {result}")
        return result

    def __getattr__(self, name: str):
        if name in RULES:
            return getattr(self.real, name)
        self.used.append(name)
        raise AssertionError(f"{name} reached the library")


@pytest.fixture
def untouchable(monkeypatch):
    library = Untouchable(_library.library())
    monkeypatch.setattr(_library, "_loaded", library)
    yield library
    assert library.used == []


@pytest.fixture
def not_a_directory(tmp_path):
    path = tmp_path / "file"
    path.write_bytes(b"")
    return path


UNIT_CALLS = [
    ("scan", dict(colour="yes"), TypeError),
    ("scan", dict(colour=1), TypeError),
    ("scan", dict(dpi=450), ValueError),
    ("scan", dict(dpi=600.0), TypeError),
    ("scan", dict(dpi=True), TypeError),
    ("scan", dict(lines=0), ValueError),
    ("scan", dict(lines=32768), ValueError),
    ("scan", dict(lines=-1), ValueError),
    ("scan", dict(lines=True), TypeError),
    ("scan", dict(lines=2.5), TypeError),
    ("scan", dict(lines=2345), ValueError),
    ("scan", dict(lines=1, dpi=300), ValueError),
    ("scan", dict(card="bogus"), ValueError),
    ("scan", dict(card=1), TypeError),
    ("scan", dict(card="crop", lines=10), ValueError),
    ("scan", dict(progress=5), TypeError),
    ("scan", dict(timeout=0), ValueError),
    ("scan", dict(timeout=float("nan")), ValueError),
    ("scan", dict(timeout="1"), TypeError),
    ("stripe", dict(raw=1), TypeError),
    ("stripe", dict(raw=None), TypeError),
    ("stripe", dict(timeout=-1), ValueError),
    ("draw", dict(timeout=0), ValueError),
    ("draw", dict(timeout=float("inf")), ValueError),
    ("wait_taken", dict(timeout=-1), ValueError),
    ("beep", dict(parameter=-1), ValueError),
    ("beep", dict(parameter=2**32), ValueError),
    ("beep", dict(parameter="1"), TypeError),
    ("read_identity_card", dict(directory=123), TypeError),
    ("read_identity_card", dict(directory=b"/tmp"), TypeError),
    ("read_identity_card", dict(directory=""), ValueError),
    ("read_identity_card", dict(directory="/tmp\0x"), ValueError),
    ("read_identity_card", dict(directory="/nonexistent/rlx420"), NotADirectoryError),
    ("read_identity_card", dict(directory="not_a_directory"), NotADirectoryError),
    ("program_firmware", dict(data=b""), ValueError),
    ("program_firmware", dict(data="text"), TypeError),
    ("program_firmware", dict(data=None), TypeError),
    ("program_firmware", dict(data=b"x", progress=5), TypeError),
]


def test_scan_and_stripe_take_their_options_by_name_only(untouchable):
    unit = rlx420.Unit(untouchable, "sim")
    with pytest.raises(TypeError):
        unit.scan(True)
    with pytest.raises(TypeError):
        unit.stripe(True)


@pytest.mark.parametrize("method, arguments, error", UNIT_CALLS,
                         ids=[f"{m}-{'-'.join(f'{k}={v!r}' for k, v in a.items())}"
                              for m, a, _ in UNIT_CALLS])
def test_unit_methods_refuse(untouchable, not_a_directory, method, arguments, error):
    if arguments.get("directory") == "not_a_directory":
        arguments = dict(directory=not_a_directory)
    unit = rlx420.Unit(untouchable, "sim")
    with pytest.raises(error):
        getattr(unit, method)(**arguments)


MODULE_CALLS = [
    ("open", dict(unit=5), TypeError),
    ("open", dict(unit="bogus"), ValueError),
    ("open", dict(unit="unix:"), ValueError),
    ("open", dict(unit="usb:12345:1"), ValueError),
    ("open", dict(unit="si\0m"), ValueError),
    ("list_units", dict(unit=5), TypeError),
    ("list_units", dict(unit="si\0m"), ValueError),
    ("to_jpeg", dict(bmp_path=123), TypeError),
    ("to_jpeg", dict(bmp_path=""), ValueError),
    ("to_jpeg", dict(bmp_path="card.jpg"), ValueError),
    ("to_jpeg", dict(bmp_path="card.bmp", quality=0), ValueError),
    ("to_jpeg", dict(bmp_path="card.bmp", quality=101), ValueError),
    ("to_jpeg", dict(bmp_path="card.bmp", quality=True), TypeError),
    ("to_jpeg", dict(bmp_path="card.bmp", quality="90"), TypeError),
]


@pytest.mark.parametrize("function, arguments, error", MODULE_CALLS,
                         ids=[f"{f}-{'-'.join(f'{k}={v!r}' for k, v in a.items())}"
                              for f, a, _ in MODULE_CALLS])
def test_module_functions_refuse(untouchable, function, arguments, error):
    with pytest.raises(error):
        getattr(rlx420, function)(**arguments)
