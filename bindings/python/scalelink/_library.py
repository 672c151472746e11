"""Finds and loads the shared library and binds the exports it has."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Any

from . import _native

_FILE_NAMES = {"win32": ["scalelink.dll"], "darwin": ["libscalelink.dylib"]}.get(
    sys.platform, ["libscalelink.so", "libscalelink.so.1"]
)


def candidates() -> list[str]:
    """Where the library is looked for: SCALELINK_LIBRARY alone when it is
    set, else next to this package, then on the system's search path."""
    explicit = os.environ.get("SCALELINK_LIBRARY")
    if explicit:
        return [explicit]
    found = []
    here = Path(__file__).resolve().parent
    found += [str(here / name) for name in _FILE_NAMES]
    system = ctypes.util.find_library("scalelink")
    found += _FILE_NAMES + ([system] if system else [])
    return found


class Library:
    def __init__(self, path: str | None = None) -> None:
        loader = ctypes.WinDLL if _native.WIN32 else ctypes.CDLL  # type: ignore[attr-defined]
        errors = []
        self.handle: Any = None
        tried = [path] if path else candidates()
        for candidate in tried:
            if os.sep in candidate and not os.path.exists(candidate) and len(tried) > 1:
                continue
            try:
                self.handle = loader(candidate)
                self.path = candidate
                break
            except OSError as e:
                errors.append(f"{candidate}: {e}")
        if self.handle is None:
            raise OSError(
                "the scalelink library was not found; set SCALELINK_LIBRARY to its path (tried: "
                + "; ".join(errors or tried)
                + ")"
            )
        self._bound: dict[str, Any] = {}

    def has(self, name: str) -> bool:
        """Whether this library has the export (an older one lacks the newer exports)."""
        try:
            self.function(name)
            return True
        except (AttributeError, KeyError):
            return False

    def function(self, name: str) -> Any:
        fn = self._bound.get(name)
        if fn is None:
            result, args, _ = _native.PROTOTYPES[name]
            exported = _native.WIN32_NAMES.get(name, name) if _native.WIN32 else name
            fn = self.handle[exported]  # AttributeError: an older library
            fn.restype = result
            fn.argtypes = args
            self._bound[name] = fn
        return fn

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_") or name not in _native.PROTOTYPES:
            raise AttributeError(name)
        return self.function(name)


_library: Library | None = None


def library() -> Library:
    """The library, loaded on first use."""
    global _library
    if _library is None:
        _library = Library()
    return _library
