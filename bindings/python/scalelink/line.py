"""A line to one scale."""

from __future__ import annotations

import contextlib
import ctypes
import dataclasses
import itertools
import os
import signal
import threading
from collections.abc import Callable, Iterable, Iterator
from types import FrameType
from typing import Any

from . import _native
from ._library import library
from .errors import BadArgument, Error, last_error
from .records import Record, RecordType, find, record_bytes
from .text import decode, encode

_BUFFER = 2048
_handles = itertools.count(7000)
_handles_lock = threading.Lock()


@dataclasses.dataclass
class ScaleInfo:
    answer: int  # the scale's answer to the clock frame: 6 ready, 102 a model variant, ...
    variant: int = 0
    clock_set: bool = False
    address: str = ""
    port: int = 0


def _keys(t: RecordType, first: int, last: int | None) -> tuple[int, int]:
    """A range's keys, checked before anything is sent: ints (not bools), not
    negative, the first at most the type's largest key; a last key above it
    is the largest."""
    for what, key in (("first key", first), ("last key", last)):
        if key is None:
            continue
        if isinstance(key, bool) or not isinstance(key, int):
            raise TypeError(f"the {what} of a {t.name} range must be an int, not {key.__class__.__name__}")
        if key < 0:
            raise BadArgument(f"the {what} of a {t.name} range is negative ({key})")
    if first > t.key_max:
        raise BadArgument(f"the first key {first} is above the largest {t.name} key, {t.key_max}")
    return first, t.key_max if last is None else min(last, t.key_max)


class Line:
    """``with Line("network:127.0.0.1:3001") as line: ...``

    The two callbacks the library calls are kept on the object, so they
    live as long as the line; the line is killed on close, on leaving the
    with block, or when the object is collected. One transfer at a time per
    line; different lines may be used on different threads.
    """

    def __init__(self, descriptor: str) -> None:
        self._lib = library()
        self.descriptor = descriptor
        with _handles_lock:
            self.handle = next(_handles)
        self.messages: list[str] = []
        self._progress: Callable[[int], Any] | None = None
        self._collect: list[str] | None = None
        self._callback_error: BaseException | None = None
        self._bin = ctypes.create_string_buffer(_BUFFER)
        self._text = ctypes.create_string_buffer(_BUFFER)
        self._on_message = _native.LineMessageCallback(self._message)
        self._on_data = _native.LineDataCallback(self._data)
        self._open = False
        if not self._lib.setup_line(encode(descriptor), self._on_message, self._on_data, 0, self.handle):
            raise last_error(f"setup_line({descriptor!r})", 0)
        self._open = True
        # File loads check that the scale's answers stay in step with the frames.
        self._lib.scalelink_set_fence(self.handle, 1)

    # -- callbacks (on the thread of the transfer) --
    def _message(self, handle: int, text: bytes | None, kind: int) -> int:
        try:
            if kind == 1 and self._progress is not None and text:
                self._progress(int(text))
            elif kind == 0 and text:
                self.messages.append(decode(text))
        except BaseException as e:  # an exception must not cross into the library
            self._stop(e)
        return 0

    def _stop(self, error: BaseException) -> None:
        """Keeps the first error for the caller and stops the transfer: the
        library ends it within one frame, and the call raises the error."""
        self._callback_error = self._callback_error or error
        self._lib.Set_Active(self.handle, False)

    def _data(self, handle: int, value1: int, value2: int) -> int:
        try:
            self._collect_text(value1, value2)
        except BaseException as e:
            self._stop(e)
        return 0

    def _collect_text(self, value1: int, value2: int) -> None:
        if self._collect is None or not value1 or value2 <= 0:
            return
        cap = value2
        if value1 == ctypes.addressof(self._text):
            cap = min(cap, _BUFFER)  # never read past our own buffer
        raw = ctypes.string_at(value1, cap).split(b"\0", 1)[0]
        text = decode(raw)
        while text:
            end = text.find("\r\n")
            if end < 0:
                self._collect.append(text)
                break
            self._collect.append(text[: end + 2])
            text = text[end + 2 :]

    @contextlib.contextmanager
    def _ctrl_c_stops(self) -> Iterator[None]:
        """Ctrl-C during the call stops the transfer and raises
        KeyboardInterrupt once the call has returned. Python runs a signal's
        handler in whatever callback comes next, and a KeyboardInterrupt
        raised there never reaches the caller (ctypes prints it and the
        transfer goes on), so the handler only stops the line. Only the main
        thread gets signals; a handler of the host's own is left alone."""
        if (threading.current_thread() is not threading.main_thread()
                or signal.getsignal(signal.SIGINT) is not signal.default_int_handler):
            yield
            return
        interrupted = False

        def on_interrupt(signum: int, frame: FrameType | None) -> None:
            nonlocal interrupted
            interrupted = True
            self._lib.Set_Active(self.handle, False)

        signal.signal(signal.SIGINT, on_interrupt)
        try:
            yield
        finally:
            signal.signal(signal.SIGINT, signal.default_int_handler)
            if interrupted:
                self._callback_error = self._callback_error or KeyboardInterrupt()

    # -- lifetime --
    def close(self) -> None:
        if self._open:
            self._open = False
            self._lib.kill_line(self.handle)

    def __enter__(self) -> Line:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def _check(self, result: int, what: str, ok: tuple[int, ...] = ()) -> int:
        error, self._callback_error = self._callback_error, None
        if error is not None:
            self._lib.Set_Active(self.handle, True)  # stopped for the error: the line takes transfers again
            raise error
        if result < 0 and result not in ok:
            raise last_error(what, result)
        return int(result)

    # -- calls --
    def identify(self) -> ScaleInfo:
        """Sets the scale's clock and tells what it answered."""
        answer = self._lib.Check_Scale_type(self.handle)
        if answer <= 0:
            raise last_error("Check_Scale_type", answer)
        if not self._lib.has("scalelink_scale_info"):
            return ScaleInfo(answer)
        info = _native.scalelink_scale_info_t()
        info.size = ctypes.sizeof(info)
        if self._lib.scalelink_scale_info(self.handle, ctypes.byref(info), ctypes.sizeof(info)) < 0:
            raise last_error("scalelink_scale_info", -1)
        return ScaleInfo(info.answer, info.variant, bool(info.clock_set), decode(info.address), info.port)

    def send_file(self, path: str | os.PathLike[str], mode: int = 4, progress: Callable[[int], Any] | None = None) -> int:
        """Sends a data file with the library's loader (mode 0: a binary file);
        progress(count) is called as lines go out."""
        name = encode(os.fspath(path))
        self._progress = progress
        try:
            with self._ctrl_c_stops():
                if mode == 0:
                    result = self._lib.LoadBinFile(name, self.handle, 0, 0)
                else:
                    result = self._lib.LoadTxtFile(name, self.handle, 0, mode)
        finally:
            self._progress = None
        return self._check(result, f"sending {os.fspath(path)}")

    def _header(self, t: RecordType, command: str) -> _native.CMDHEADER:
        header = _native.CMDHEADER()
        names = encode(f"{t.name},{command}")
        if self._lib.StrToBinCmd(names, len(names), ctypes.byref(header), ctypes.sizeof(header), b",") != 8:
            raise last_error(f"StrToBinCmd({decode(names)!r})", -1)
        return header

    def _range(self, t: RecordType, command: str, first: int, last: int, into: list[str] | None) -> int:
        header = self._header(t, command)
        text = f"{first},{last},0,0,0,0,0,0,0,0,0,0,0,0,".encode()
        self._collect = into
        try:
            with self._ctrl_c_stops():
                return int(
                    self._lib.ProcStrStream(
                        ctypes.byref(header), text, len(text), self._bin, _BUFFER, self._text, _BUFFER,
                        self.handle, 0, b"\t", b",",
                    )
                )
        finally:
            self._collect = None

    def read(self, type: str | int | RecordType, first: int = 0, last: int | None = None) -> Iterator[Record]:
        """The records with keys first to last (default: all), as Records."""
        t = find(type)
        first, last = _keys(t, first, last)
        lines: list[str] = []
        # A range read ends on the scale's "nothing found" past the last record.
        self._check(self._range(t, "READ GE", first, last, lines), f"reading {t.name}", ok=(-2,))
        return iter([Record(t, line) for line in lines])

    def write(self, type: str | int | RecordType, records: Iterable[bytes | str | dict[str, str]]) -> int:
        """Writes records (bytes, write lines, Records as read, or dicts of
        column names), one round trip each; returns how many."""
        t = find(type)
        header = self._header(t, "WRITE")
        count = 0
        # Every record is made (and checked) before the first goes out.
        for data in [record_bytes(t, record, number) for number, record in enumerate(records, 1)]:
            result = self._lib.ProcBinStream(
                ctypes.byref(header), data, len(data), 1, self._bin, _BUFFER, self._text, _BUFFER, self.handle, b","
            )
            self._check(result, f"writing {t.name} record {count + 1}")
            count += 1
        return count

    def delete(self, type: str | int | RecordType, first: int, last: int | None = None) -> None:
        """Deletes the records with keys first to last (default: first only)."""
        t = find(type)
        first, last = _keys(t, first, first if last is None else last)
        self._check(self._range(t, "DELETE", first, last, None), f"deleting {t.name}")

    def report(self, name: str) -> list[str]:
        """A sales report's text lines ("Scale Report", "PLU Total Report", ...)."""
        t = find(name)
        if not t.is_report:
            raise Error(f"{t.name!r} is no report")
        lines: list[str] = []
        self._check(self._range(t, "READ GE", 0, 9999999, lines), f"reading the {t.name}", ok=(-2,))
        return lines
