"""scalelink: data exchange with retail scales over TCP/IP, from Python.

    with scalelink.Line("network:127.0.0.1:3001") as line:
        line.identify()
        line.send_file("plu.txt", progress=print)
        for plu in line.read("PLU", 1, 100):
            print(plu["plu_number"], plu["name"])
"""

from . import records
from ._library import library
from .errors import (
    BadArgument, BadDescriptor, BadLine, BadReply, BadText, BufferTooSmall, Cancelled,
    ConnectionClosed, ConnectionRefused, Error, FileOpen, InternalError, LineBusy, Nak,
    NotIdentified, OutOfMemory, Timeout, UnknownHandle, Unmappable,
)
from .line import Line, ScaleInfo
from .records import Record, RecordType
from .text import set_code_page


def version() -> str:
    """The library's version text."""
    return str(library().scalelink_version_string().decode())


__all__ = [
    "BadArgument", "BadDescriptor", "BadLine", "BadReply", "BadText", "BufferTooSmall", "Cancelled",
    "ConnectionClosed", "ConnectionRefused", "Error", "FileOpen", "InternalError", "Line", "LineBusy",
    "Nak", "NotIdentified", "OutOfMemory", "Record", "RecordType", "ScaleInfo", "Timeout",
    "UnknownHandle", "Unmappable", "library", "records", "set_code_page", "version",
]
