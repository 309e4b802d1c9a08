"""No frontend decides anything by the library's diagnostics: none holds a phrase of them.

The diagnostics are for people and may be reworded at any time; the tool, the SANE backend and
the Python package read results and records instead. This test collects every diagnostic the
library can write and looks for their phrases in the frontends' sources, and holds the
frontends to never taking the diagnostics but to pass them on."""

from __future__ import annotations

import re
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
LIBRARY = ["api", "core", "platform", "usb", "device", "scan", "calib", "rfid", "imaging",
           "session", "sim"]
FRONTENDS = {"cli": "*.[ch]*", "sane": "*.[ch]*", "python/rlx420": "*.py"}

# log::debug(Category::Usb, "text %s", ...): the category, then the format's literals.
_CALL = re.compile(r"\blog::(?:debug|info|warning|error)\s*\(\s*[\w:]+\s*,\s*"
                   r"((?:\"(?:[^\"\\]|\\.)*\"\s*)+)")
_LITERAL = re.compile(r"\"((?:[^\"\\]|\\.)*)\"")
# A printf conversion ends a fixed phrase.
_CONVERSION = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z)?[diouxXfgeEcsp%]")


def _words(text: str) -> str:
    return " ".join(text.lower().split())


def diagnostics() -> list[str]:
    """Every diagnostic's format, lower case, a conversion as a line break (no text spans it)."""
    texts = []
    for folder in LIBRARY:
        for source in (REPO / folder).glob("*.[ch]*"):
            for call in _CALL.finditer(source.read_text()):
                text = "".join(_LITERAL.findall(call.group(1))).replace('\\"', '"')
                texts.append("\n".join(_words(piece) for piece in _CONVERSION.split(text)))
    return texts


def diagnostic_phrases() -> set[str]:
    """The diagnostics' fixed phrases of five words and more (shorter ones are anyone's)."""
    phrases = set()
    for text in diagnostics():
        for piece in text.split("\n"):
            piece = piece.strip(" ,;:()'=")
            if len(piece.split()) >= 5:
                phrases.add(piece)
    return phrases


def test_the_library_writes_diagnostics_this_test_can_read():
    phrases = diagnostic_phrases()
    assert any(p.startswith("interface 0 is busy") for p in phrases)
    assert any(p.startswith("the socket's mode or group") for p in phrases)
    assert len(phrases) > 30
    assert any("permission denied opening the unit" in text for text in diagnostics())


def test_no_frontend_holds_a_phrase_of_the_librarys_diagnostics():
    phrases = diagnostic_phrases()
    found = []
    for folder, pattern in FRONTENDS.items():
        for source in sorted((REPO / folder).glob(pattern)):
            text = _words(source.read_text())
            found += [f"{source.relative_to(REPO)}: {p!r}" for p in phrases if p in text]
    assert found == []


def test_only_the_python_package_takes_the_diagnostics_and_only_to_pass_them_on():
    # To read the diagnostics a frontend must take them from the library; the tool and the SANE
    # backend never do, and the package hands them to logging and its messages, for people.
    takers = sorted(str(source.relative_to(REPO))
                    for folder, pattern in FRONTENDS.items()
                    for source in (REPO / folder).glob(pattern)
                    if "IO_SetLogHandler" in source.read_text())
    assert takers == ["python/rlx420/_library.py"]
    installed = re.findall(r"IO_SetLogHandler\((\w+(?:\.\w+)*)",
                           (REPO / "python/rlx420/_library.py").read_text())
    # The handler of _diagnostics, or none (a null LogHandler()) at exit.
    assert set(installed) <= {"_diagnostics.HANDLER", "LogHandler"}, installed
