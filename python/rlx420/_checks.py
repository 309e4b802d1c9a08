"""Argument checks that refuse a bad value before anything reaches the library."""

from __future__ import annotations

import math
import os
from pathlib import Path
from typing import Any


def boolean(name: str, value: Any) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return value


def integer(name: str, value: Any, low: int, high: int) -> int:
    # bool is an int to Python, but True as a line count is a mistake, not 1.
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def choice(name: str, value: Any, allowed: tuple[int, ...]) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be one of {allowed}, not {value!r}")
    if value not in allowed:
        raise ValueError(f"{name} must be one of {allowed}, not {value}")
    return value


def name(what: str, value: Any, allowed: tuple[str, ...]) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{what} must be one of {allowed}, not {value!r}")
    if value not in allowed:
        raise ValueError(f"{what} must be one of {allowed}, not {value!r}")
    return value


def seconds(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number of seconds, not {value!r}")
    if not math.isfinite(value) or value <= 0:
        raise ValueError(f"{name} must be a positive number of seconds, not {value}")
    return float(value)


def text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {value!r}")
    # The library takes C strings: anything after a NUL would silently vanish.
    if "\0" in value:
        raise ValueError(f"{name} must not contain a NUL character")
    return value


def path(name: str, value: Any) -> Path:
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a path, not {value!r}")
    fspath = os.fspath(value)
    if not isinstance(fspath, str):
        raise TypeError(f"{name} must be a text path, not {value!r}")
    if fspath == "" or "\0" in fspath:
        raise ValueError(f"{name} must be a non-empty path without NUL characters")
    return Path(fspath)


def directory(name: str, value: Any) -> Path:
    where = path(name, value)
    if not where.is_dir():
        raise NotADirectoryError(f"{name}: {where} is not a directory")
    return where.resolve()


def data(name: str, value: Any) -> memoryview:
    try:
        view = memoryview(value).cast("B")
    except TypeError:
        raise TypeError(f"{name} must be contiguous bytes, not {type(value).__name__}") from None
    if len(view) == 0:
        raise ValueError(f"{name} must not be empty")
    return view


def callback(name: str, value: Any) -> Any:
    if value is not None and not callable(value):
        raise TypeError(f"{name} must be callable or None, not {value!r}")
    return value
