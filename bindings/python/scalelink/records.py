"""Data types, their columns, and records between text and bytes.

Everything here comes from the library: the types from scalelink_type_info,
the column names from scalelink_column_info, the conversions from the
type's BinToStr and StrToBin exports. Type names are those scalectl takes
("PLU", "Tare", "Scale Report", ...), letter case aside. Columns are
separated by "," as in scalectl's files.
"""

from __future__ import annotations

import ctypes
import dataclasses
import functools
import warnings

from . import _native
from . import text as text_module
from ._library import library
from .errors import BadArgument, BadLine, Error, last_error
from .text import decode, decode_quietly, encode

SEPARATOR = b","


@dataclasses.dataclass(frozen=True)
class Column:
    column: int  # in the line a read delivers, from 1; 0: only in the line a write takes
    write_column: int  # in the line a write takes, from 1; 0: not taken
    name: str
    meaning: str
    unit: str


@dataclasses.dataclass(frozen=True)
class RecordType:
    code: int
    name: str
    stem: str
    record_size: int
    write_size: int  # bytes StrToBin writes (a report's selector is shorter than its record)
    key_width: int
    key_max: int
    is_report: bool
    columns: tuple[Column, ...]

    @property
    def read_names(self) -> list[str]:
        """Column names of the line a read delivers, in order."""
        return [c.name for c in sorted(self.columns, key=lambda c: c.column) if c.column > 0]


def _text(p: bytes | None) -> str:
    return decode_quietly(p) if p else ""


@functools.lru_cache(maxsize=None)
def types() -> tuple[RecordType, ...]:
    lib = library()
    if not lib.has("scalelink_type_info"):
        raise Error("this scalelink library has no type information (scalelink_type_info); use a newer one")
    out = []
    for i in range(lib.scalelink_type_count()):
        info = _native.scalelink_type_info_t()
        if lib.scalelink_type_info(i, ctypes.byref(info), ctypes.sizeof(info)) < 0:
            raise last_error("scalelink_type_info", -1)
        columns = []
        for c in range(info.columnCount):
            col = _native.scalelink_column_info_t()
            if lib.scalelink_column_info(info.code, c, ctypes.byref(col), ctypes.sizeof(col)) < 0:
                raise last_error("scalelink_column_info", -1)
            columns.append(Column(col.column, col.strToBinColumn, _text(col.name), _text(col.meaning), _text(col.unit)))
        out.append(
            RecordType(
                info.code, _text(info.name), _text(info.stem), info.recordSize, info.strToBinSize,
                info.keyWidth, info.keyMax, bool(info.isReport), tuple(columns),
            )
        )
    return tuple(out)


def find(name: str | int | RecordType) -> RecordType:
    """A type by name (case-insensitive) or code."""
    if isinstance(name, RecordType):
        return name
    for t in types():
        if (isinstance(name, int) and t.code == name) or (isinstance(name, str) and t.name.lower() == name.lower()):
            return t
    names = ", ".join(f'"{t.name}"' for t in types())
    raise BadArgument(f"unknown type {name!r}; the types are {names}")


class Record(dict[str, str]):
    """One record as a read delivered it: column name -> text value, with the
    line as it came in .text and its type in .type. Values may be changed
    before the record is written back."""

    def __init__(self, type: RecordType, text: str) -> None:
        self.type = type
        self.text = text
        body = text.rstrip("\r\n")
        values = body.split(",")
        # The type's line end: a separator after every column or only between
        # them, then CR LF or nothing; kept so the line reads back the same.
        self._end = text[len(body) :]
        if body.endswith(","):
            values.pop()
            self._end = "," + self._end
        names = type.read_names
        super().__init__(
            (names[i] if i < len(names) else f"column{i + 1}", v) for i, v in enumerate(values)
        )

    def read_line(self) -> str:
        """The values as a line in the form a read delivers."""
        return ",".join(self.values()) + self._end


def _converter(prefix: str, t: RecordType):  # type: ignore[no-untyped-def]
    try:
        return library().function(prefix + t.stem)
    except (KeyError, AttributeError):
        raise BadArgument(f"{t.name} has no {prefix} converter") from None


def from_text(type: str | int | RecordType, text: str | bytes, code_page: int | None = None) -> bytes:
    """The binary record of one text line in the form a write takes; a str
    is converted to code_page (None: the kit's default)."""
    t = find(type)
    line = encode(text, code_page)
    out = ctypes.create_string_buffer(max(t.write_size, t.record_size))
    n = _converter("StrToBin", t)(line, len(line), out, len(out), SEPARATOR)
    if n <= 0:
        raise last_error(f"StrToBin{t.stem} of {line!r}", n)
    return out.raw[:n]


def to_text(type: str | int | RecordType, data: bytes, code_page: int | None = None) -> str:
    """The text line of one binary record, as a read delivers it, from
    code_page (None: the kit's default)."""
    t = find(type)
    size = 1 << 16
    out = ctypes.create_string_buffer(size)
    n = _converter("BinToStr", t)(data, len(data), out, size, SEPARATOR)
    if n < 0:
        raise last_error(f"BinToStr{t.stem}", n)
    return decode(out.raw[:n], code_page)


def write_form(type: str | int | RecordType, line: str | bytes, code_page: int | None = None) -> str:
    """Turns a line as a read delivered it into the line that writes the same
    record (a tare weight is read in units and written in thousandths)."""
    t = find(type)
    text = encode(line, code_page)
    out = ctypes.create_string_buffer(len(text) * 4 + 256)
    n = library().scalelink_read_to_write_form(t.code, text, len(text), out, len(out), SEPARATOR)
    if n < 0:
        raise last_error(f"scalelink_read_to_write_form of {text!r}", n)
    return decode(out.raw[:n], code_page)


def _check(t: RecordType, line: bytes, code_page: int | None) -> tuple[int, _native.scalelink_line_check_t]:
    out = _native.scalelink_line_check_t()
    out.size = ctypes.sizeof(out)
    out.codePage = text_module.code_page if code_page is None else code_page
    n = library().scalelink_check_line(t.code, line, len(line), SEPARATOR, ctypes.byref(out), ctypes.sizeof(out))
    return n, out


def checked_line(t: RecordType, text: str | bytes, number: int, code_page: int | None = None) -> bytes:
    """The line after the library's line check, in code_page (None: the
    kit's default): BadLine for a refused one; a text longer than its field
    is shortened to its last whole character, and other warnings are passed
    on, as warnings."""
    line = encode(text, code_page)
    n, out = _check(t, line, code_page)
    while n == 1 and out.kind == _native.SCALELINK_KIND_TEXT and out.column > 0 and isinstance(text, str):
        columns = decode(line, code_page).split(",")
        shorter = columns[out.column - 1][:-1]
        warnings.warn(f"{t.name} line {number}: {_text(out.detail)}; shortened to {shorter!r}", stacklevel=3)
        while True:
            columns[out.column - 1] = shorter
            n2, out2 = _check(t, encode(",".join(columns), code_page), code_page)
            if not (n2 == 1 and out2.column == out.column and out2.kind == out.kind) or not shorter:
                break
            shorter = shorter[:-1]
        line = encode(",".join(columns), code_page)
        n, out = n2, out2
    if n == 1:
        warnings.warn(f"{t.name} line {number}: {_text(out.detail)}", stacklevel=3)
    elif n < 0:
        error = last_error(f"{t.name} line {number}", n)
        if isinstance(error, BadLine):
            error.line_number = number
            error.column = out.column
            error.detail = _text(out.detail)
        raise error
    return line


def record_bytes(
    t: RecordType, record: bytes | str | dict[str, str], number: int = 1, code_page: int | None = None
) -> bytes:
    """A record given as bytes (as is), a write line, a Record as read, or a
    dict of column names (placed by the write columns, the rest empty)."""
    if isinstance(record, (bytes, bytearray)):
        if len(record) != t.record_size:
            raise BadArgument(f"a {t.name} record is {t.record_size} bytes, not {len(record)}")
        return bytes(record)
    if isinstance(record, str):
        return from_text(t, checked_line(t, record, number, code_page))
    if isinstance(record, Record):
        return from_text(t, checked_line(t, write_form(t, record.read_line(), code_page), number, code_page))
    by_name = {c.name: c for c in t.columns}
    unknown = [k for k in record if k not in by_name or by_name[k].write_column == 0]
    if unknown:
        raise BadArgument(f"{t.name} writes no column named {', '.join(unknown)}")
    width = max((c.write_column for c in t.columns), default=0)
    values = [""] * width
    for k, v in record.items():
        values[by_name[k].write_column - 1] = str(v)
    return from_text(t, checked_line(t, ",".join(values), number, code_page))
