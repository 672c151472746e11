"""The code page of the scale's texts, a setting of the kit.

Every str this package takes or returns is encoded in it on the way to the
library and decoded on the way back; bytes pass through untouched. The
default is the library's own: the process's ANSI code page on Windows,
SCALELINK_CODEPAGE elsewhere (932, 936, 949, 950), and one byte per
character (Latin-1) when that is unset.
"""

from __future__ import annotations

import codecs
import os
import sys


def _default() -> str:
    if sys.platform == "win32":
        return "mbcs"
    cp = os.environ.get("SCALELINK_CODEPAGE", "").strip()
    if cp.isdigit():
        try:
            return codecs.lookup(f"cp{cp}").name
        except LookupError:
            pass
    return "latin-1"


code_page: str = _default()


def set_code_page(name: str) -> None:
    """Sets the encoding of texts ("cp932", "cp1252", "latin-1", ...)."""
    global code_page
    codecs.lookup(name)  # LookupError for a name Python does not know
    code_page = name


def encode(text: str | bytes) -> bytes:
    return text if isinstance(text, bytes) else text.encode(code_page)


def decode(data: bytes) -> str:
    return data.decode(code_page, errors="replace")
