"""The package's copies of the header's names, exports and structures hold the header's values."""

from __future__ import annotations

import ctypes
import re

import pytest

from conftest import REPO
from rlx420 import _library, _names, _types

HEADER = (REPO / "include" / "rlx420.h").read_text()


def _without_comments(text: str) -> str:
    return re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)


def header_defines() -> dict[str, object]:
    defines: dict[str, object] = {}
    pending = re.findall(r"^#define (RLX420_\w+) (.+?)\s*$", _without_comments(HEADER),
                         re.MULTILINE)
    # Numbers (with a u suffix) and products of other names; a macro may use one defined further
    # down, as C allows, so the names are resolved until no more resolve.
    while pending:
        unresolved = []
        for name, value in pending:
            value = value.strip()
            if value.startswith('"'):
                defines[name] = value.strip('"')
                continue
            expression = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)u\b", r"\1", value)
            expression = re.sub(r"\bRLX420_\w+\b",
                                lambda m: repr(defines.get(m.group(0), "unknown")), expression)
            if re.fullmatch(r"[\s()\-*+.0-9A-Fa-fx]+", expression):
                defines[name] = eval(expression)  # noqa: S307 - digits and operators alone
            elif "'unknown'" in expression:
                unresolved.append((name, value))
        if len(unresolved) == len(pending):
            break
        pending = unresolved
    return defines


def session_section() -> str:
    start = HEADER.index("\\defgroup rlx420_session")
    return HEADER[start:HEADER.index("@}", start)]


def test_every_copied_name_has_the_headers_value():
    defines = header_defines()
    copies = {name: value for name, value in vars(_names).items() if name.startswith("RLX420_")}
    assert copies
    assert {name: defines.get(name) for name in copies} == copies


def test_every_name_of_the_card_session_is_copied():
    names = set(re.findall(r"^#define (RLX420_\w+)\b", session_section(), re.MULTILINE))
    assert {"RLX420_E_NO_CARD", "RLX420_PLACE_KEPT", "RLX420_ID_VALID_UNTIL"} <= names
    assert sorted(names - set(vars(_names))) == []


def header_functions() -> dict[str, int]:
    """Each export's name and its number of parameters."""
    functions = {}
    for name, parameters in re.findall(r"^RLX420_API [^;(]*?\b(\w+)\(([^)]*)\);",
                                       _without_comments(HEADER), re.MULTILINE):
        parameters = parameters.strip()
        functions[name] = 0 if parameters in ("", "void") else parameters.count(",") + 1
    return functions


def test_every_export_is_declared_with_its_number_of_arguments():
    functions = header_functions()
    assert "IO_CardScan" in functions and "IO_HasScanner" in functions
    declared = {name: len(export.arguments) for name, export in _library.EXPORTS.items()}
    assert declared == functions


# C member types as the header writes them, and the ctypes type each must be.
C_TYPES = {"unsigned int": ctypes.c_uint, "int": ctypes.c_int, "double": ctypes.c_double,
           "unsigned char": ctypes.c_ubyte, "char": ctypes.c_char,
           "unsigned long": ctypes.c_ulong, "void *": ctypes.c_void_p,
           "unsigned char *": ctypes.POINTER(ctypes.c_ubyte),
           "RLX420ScanProgress": _types.ScanProgress,
           "RLX420Track *": ctypes.POINTER(_types.Track)}


def header_struct(name: str) -> list[tuple[str, object]]:
    body = re.search(r"typedef struct " + name + r" \{(.*?)\} " + name + ";",
                     _without_comments(HEADER), re.DOTALL)
    assert body, name
    members = []
    for declaration in body.group(1).split(";"):
        declaration = " ".join(declaration.split())
        if not declaration:
            continue
        match = re.fullmatch(r"(.+?)\s*(\*?)\s*(\w+)((?:\[\w+\])*)", declaration)
        assert match, declaration
        c_type = match.group(1) + (" *" if match.group(2) else "")
        kind = C_TYPES[c_type]
        # double x[4][2] is four arrays of two: the last bound is the innermost array.
        for bound in reversed(re.findall(r"\[(\w+)\]", match.group(4))):
            count = int(bound) if bound.isdigit() else getattr(_names, bound)
            kind = kind * count  # type: ignore[operator]
        members.append((match.group(3), kind))
    return members


@pytest.mark.parametrize("structure", [_types.ScanRequest, _types.ScanResult, _types.UnitState,
                                       _types.Track, _types.UsbUnit], ids=lambda s: s.__name__)
def test_each_structure_has_the_headers_members_in_order(structure):
    header = header_struct("RLX420" + structure.__name__)
    mine = list(structure._fields_)
    assert [name for name, _ in mine] == [name for name, _ in header]
    for (name, kind), (_, expected) in zip(mine, header):
        assert ctypes.sizeof(kind) == ctypes.sizeof(expected), name
        if hasattr(expected, "_type_") and not hasattr(expected, "_length_"):
            assert kind._type_ == expected._type_, name
        elif hasattr(expected, "_length_"):
            assert (kind._type_, kind._length_) == (expected._type_, expected._length_), name
        else:
            assert kind is expected, name
