"""The package's copies of the header's names hold the header's values."""

from __future__ import annotations

import re

from conftest import REPO
from rlx420 import _names


def header_defines() -> dict[str, object]:
    text = (REPO / "include" / "rlx420.h").read_text()
    defines: dict[str, object] = {}
    for name, value in re.findall(r"^#define (RLX420_\w+) (.+?)\s*$", text, re.MULTILINE):
        value = value.strip()
        if value.startswith('"'):
            defines[name] = value.strip('"')
        elif re.fullmatch(r"\(?-?(0x)?[0-9A-Fa-f]+u?\)?", value):
            defines[name] = int(value.strip("()").rstrip("u"), 0)
    return defines


def test_every_copied_name_has_the_headers_value():
    defines = header_defines()
    copies = {name: value for name, value in vars(_names).items() if name.startswith("RLX420_")}
    assert copies
    assert {name: defines.get(name) for name in copies} == copies
