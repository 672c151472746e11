"""Exceptions built from the library's last error of the calling thread."""

from __future__ import annotations

import ctypes
import re

from . import _native
from ._library import library
from .text import decode_quietly


class Error(Exception):
    """A call of the library failed. code is the library's error code (0 when
    the library is too old to say), name its fixed name, detail its text."""

    def __init__(self, message: str, code: int = 0, name: str = "", detail: str = "", result: int = -1):
        super().__init__(message)
        self.code = code
        self.name = name
        self.detail = detail
        self.result = result


class BadArgument(Error, ValueError): pass
class UnknownHandle(Error): pass
class BadDescriptor(Error, ValueError): pass
class ConnectionRefused(Error, ConnectionError): pass
class Timeout(Error, TimeoutError): pass
class ConnectionClosed(Error, ConnectionError): pass
class Nak(Error): pass
class BadReply(Error): pass
class FileOpen(Error, OSError): pass
class BufferTooSmall(Error): pass
class Cancelled(Error): pass
class OutOfMemory(Error, MemoryError): pass
class NotIdentified(Error): pass
class LineBusy(Error): pass
class InternalError(Error): pass
class BadText(Error, ValueError): pass  # invalid UTF-8, or a byte undefined in the code page
class Unmappable(Error, ValueError): pass  # characters the code page lacks


class BadLine(Error, ValueError):
    """A line of a file or a text was refused; line_number counts from 1
    (None when the detail names no line)."""

    def __init__(self, *args: object, **kwargs: object) -> None:
        super().__init__(*args, **kwargs)  # type: ignore[arg-type]
        m = re.search(r"\bline (\d+)", self.detail)
        self.line_number = int(m.group(1)) if m else None
        self.column: int | None = None  # the column of the line, from 1, when the check named one


# The code numbers come from the header (through _native); a library
# without one of these codes simply never raises its class.
_CLASSES = {
    "SCALELINK_E_BAD_ARGUMENT": BadArgument,
    "SCALELINK_E_UNKNOWN_HANDLE": UnknownHandle,
    "SCALELINK_E_BAD_DESCRIPTOR": BadDescriptor,
    "SCALELINK_E_CONNECT_FAILED": ConnectionRefused,
    "SCALELINK_E_TIMEOUT": Timeout,
    "SCALELINK_E_CONNECTION_CLOSED": ConnectionClosed,
    "SCALELINK_E_NAK": Nak,
    "SCALELINK_E_BAD_REPLY": BadReply,
    "SCALELINK_E_FILE_OPEN": FileOpen,
    "SCALELINK_E_BAD_FILE_LINE": BadLine,
    "SCALELINK_E_BUFFER_TOO_SMALL": BufferTooSmall,
    "SCALELINK_E_CANCELLED": Cancelled,
    "SCALELINK_E_OUT_OF_MEMORY": OutOfMemory,
    "SCALELINK_E_NOT_IDENTIFIED": NotIdentified,
    "SCALELINK_E_LINE_BUSY": LineBusy,
    "SCALELINK_E_INTERNAL": InternalError,
    "SCALELINK_E_BAD_TEXT": BadText,
    "SCALELINK_E_UNMAPPABLE": Unmappable,
}
BY_CODE: dict[int, type[Error]] = {
    getattr(_native, name): cls for name, cls in _CLASSES.items() if hasattr(_native, name)
}


def last_error(what: str, result: int) -> Error:
    """The calling thread's last error as an exception; what names the call."""
    lib = library()
    if not lib.has("scalelink_last_error"):
        return Error(f"{what} failed (result {result})", result=result)
    code = lib.scalelink_last_error()
    buf = ctypes.create_string_buffer(1024)
    lib.scalelink_last_error_text(buf, len(buf))
    detail = decode_quietly(buf.value)
    name = decode_quietly(lib.scalelink_error_name(code) or b"")
    message = f"{what} failed (result {result})" + (f": {detail}" if detail else "")
    return BY_CODE.get(code, Error)(message, code=code, name=name, detail=detail, result=result)
