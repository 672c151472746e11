"""Texts between Python's str and the scale's code page.

Every str this package takes or gives is converted by the library
(scalelink_text_to_scale and scalelink_text_from_scale), in the code page of
the line it goes to or comes from; bytes pass through untouched. A code page
is a number as on Windows (1252, 28591, 932, ...). The kit's default, for
lines without one of their own and for the record functions, is 0: the
library's setting (SCALELINK_CODEPAGE, or the ANSI code page on Windows).
There is no other default: a text with characters beyond ASCII needs a code
page from one of these, else the library refuses it (BadArgument).
"""

from __future__ import annotations

import ctypes

code_page: int = 0


def _page(page: int | str) -> int:
    if isinstance(page, str):
        digits = page.lower().removeprefix("cp")
        if not digits.isdigit():
            raise ValueError(f"a code page is a number such as 1252 or 'cp1252', not {page!r}")
        page = int(digits)
    if isinstance(page, bool) or not isinstance(page, int):
        raise TypeError(f"a code page is an int, not {page.__class__.__name__}")
    return page


def check_code_page(page: int | str) -> int:
    """The code page as a number, refused (BadArgument) unless the library
    converts it; 0 is the library's setting."""
    page = _page(page)
    if page != 0:
        encode("", page, check=True)
    return page


def set_code_page(page: int | str) -> None:
    """Sets the kit's default code page (1252, "cp932", ...; 0: the library's setting)."""
    global code_page
    code_page = check_code_page(page)


def _ascii(data: bytes) -> bool:
    return data.isascii()


def encode(text: str | bytes, page: int | None = None, check: bool = False) -> bytes:
    """text in the code page (None: the kit's default). Unmappable for a
    character the code page lacks, BadText for text that is no valid UTF-8
    (a lone surrogate), BadArgument for a code page the library does not
    convert."""
    if isinstance(text, (bytes, bytearray)):
        return bytes(text)
    utf8 = text.encode("utf-8", errors="surrogatepass")
    if _ascii(utf8) and not check:
        return utf8  # ASCII is the same bytes in every code page a scale uses
    from ._library import library
    from .errors import last_error

    cp = code_page if page is None else page
    lib = library()
    size = len(utf8) * 2 + 1
    out = ctypes.create_string_buffer(size)
    count = ctypes.c_ulong(0)
    n = lib.scalelink_text_to_scale(cp, utf8, len(utf8), out, size, ctypes.byref(count))
    if n < 0:
        raise last_error(f"text {text!r} in code page {cp}", n)
    return out.raw[:n]


def decode(data: bytes, page: int | None = None) -> str:
    """The scale's bytes as str; BadText for a byte undefined in the code page."""
    if _ascii(data):
        return data.decode("ascii")
    from ._library import library
    from .errors import last_error

    cp = code_page if page is None else page
    size = len(data) * 3 + 1
    out = ctypes.create_string_buffer(size)
    n = library().scalelink_text_from_scale(cp, data, len(data), out, size)
    if n < 0:
        raise last_error(f"text {data!r} from code page {cp}", n)
    return out.raw[:n].decode("utf-8")


def decode_quietly(data: bytes) -> str:
    """The library's own texts (error details, names), which may quote a
    line: in the kit's default code page where they fit it, else with
    replacement characters. Never raises, and leaves the last error alone
    when the text is ASCII."""
    if _ascii(data):
        return data.decode("ascii")
    try:
        return decode(data)
    except Exception:
        return data.decode("utf-8", errors="replace")
