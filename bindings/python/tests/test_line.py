"""Lines against scalesim: send, read back, write, delete, reports, errors,
and the callbacks' lifetime."""

from __future__ import annotations

import ctypes
import gc
import os
import signal
import threading
import weakref
from collections.abc import Callable
from pathlib import Path

import pytest
from conftest import EXAMPLES, closed_port, data_lines

import scalelink
from scalelink import _native, records


def test_identify_tells_what_the_scale_answered(start_scale: Callable[..., str]) -> None:
    descriptor = start_scale("--variant-number", "5")
    with scalelink.Line(descriptor) as line:
        info = line.identify()
    assert (info.answer, info.address, info.port) == (102, "127.0.0.1", int(descriptor.rsplit(":", 1)[1]))


def test_scale_info_layout_matches_the_library(scale: str) -> None:
    with scalelink.Line(scale) as line:
        line.identify()
        buf = (ctypes.c_uint32 * 1024)(4096)  # the size field first: room for a larger struct
        assert scalelink.library().scalelink_scale_info(line.handle, ctypes.cast(buf, ctypes.POINTER(_native.scalelink_scale_info_t)), 4096) == 0
    assert buf[0] == ctypes.sizeof(_native.scalelink_scale_info_t)


def test_send_file_then_read_back_the_same_records(scale: str) -> None:
    sent = data_lines("prices.txt")
    counts: list[int] = []
    with scalelink.Line(scale) as line:
        assert line.identify().answer == 6
        line.send_file(EXAMPLES / "prices.txt", progress=counts.append)
        got = list(line.read("PLU"))
    assert counts and counts == sorted(counts) and counts[-1] == len(sent)
    assert len(got) == len(sent)
    # what was read writes exactly what the file wrote
    for line_sent, record in zip(sent, got):
        assert records.from_text("PLU", records.write_form("PLU", record.text)) == records.from_text("PLU", line_sent)
    assert got[0]["number"] == sent[0].split(",")[0]


def test_write_edit_delete(scale: str) -> None:
    with scalelink.Line(scale) as line:
        line.identify()
        # each form a record may take: a write line, bytes, a dict of column names
        assert line.write("Tare", ["1,100", records.from_text("Tare", "2,200"), {"number": "3", "weight": "300"}]) == 3
        tares = list(line.read("Tare"))
        assert [t.text for t in tares] == ["1,0.100,", "2,0.200,", "3,0.300,"]
        tares[1]["weight"] = "0.250"  # edited as read, written back
        line.write("Tare", [tares[1]])
        line.delete("Tare", 1)
        assert [dict(t) for t in line.read("tare", 0, 255)] == [
            {"number": "2", "weight": "0.250"},
            {"number": "3", "weight": "0.300"},
        ]
        line.delete("Tare", 0, 255)
        assert list(line.read("Tare")) == []


def test_report_from_the_plu_store(scale: str) -> None:
    with scalelink.Line(scale) as line:
        line.identify()
        line.write("PLU", ["17,2001013,1,2.50,0,10,1,0,7,0.000,1,0,1,Pears,,,,,,,,,,,0"])
        report = line.report("PLU Total Report")
        with pytest.raises(scalelink.Error, match="no report"):
            line.report("Tare")
    # scalesim's made-up figures: quantity 1 + 17 mod 10, amount price x quantity
    assert report == ["0,0,0,17,,,20.00,Pears,0,,2.50,,8,0000002001013\r\n"]


def test_garbage_collection_during_a_transfer(scale: str) -> None:
    """The callbacks the library holds must survive a collection run from
    inside a callback, with the host keeping no reference of its own."""
    collected = []

    def progress(count: int) -> None:
        gc.collect()
        collected.append(count)

    line = scalelink.Line(scale)
    callbacks = weakref.ref(line._on_message), weakref.ref(line._on_data)
    line.identify()
    line.send_file(EXAMPLES / "prices.txt", progress=progress)
    gc.collect()
    assert all(ref() is not None for ref in callbacks)
    assert len(list(line.read("PLU"))) == len(data_lines("prices.txt"))
    assert collected[-1] == len(data_lines("prices.txt"))
    line.close()
    del line
    gc.collect()
    assert all(ref() is None for ref in callbacks)  # gone with the line, not before


def _raise_host_bug() -> None:
    raise KeyError("host bug")


def _raise_interrupt() -> None:
    raise KeyboardInterrupt


def _signal_self() -> None:
    os.kill(os.getpid(), signal.SIGINT)


def _signal_soon() -> None:
    # Ctrl-C as it comes: from outside, at a moment of its own, most likely
    # while the library waits for an answer rather than in the callback.
    threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT)).start()


@pytest.mark.parametrize(
    "act, raised",
    [
        (_raise_host_bug, KeyError),
        (_raise_interrupt, KeyboardInterrupt),
        (_signal_self, KeyboardInterrupt),
        (_signal_soon, KeyboardInterrupt),
    ],
    ids=["exception", "KeyboardInterrupt raised", "SIGINT from the callback", "SIGINT from outside"],
)
def test_an_exception_or_ctrl_c_stops_a_transfer(start_scale: Callable[..., str], act: Callable[[], None], raised: type[BaseException]) -> None:
    """The transfer stops within a frame of the callback that failed (or of
    Ctrl-C), the call raises that, and the line takes transfers again."""
    total = len(data_lines("prices.txt"))
    counts: list[int] = []

    def progress(count: int) -> None:
        counts.append(count)
        if len(counts) == 1:
            act()

    # A slow link, so that a signal from outside comes mid-transfer.
    with scalelink.Line(start_scale("--latency", "20")) as line:
        line.identify()
        with pytest.raises(raised):
            line.send_file(EXAMPLES / "prices.txt", progress=progress)
        stored = len(list(line.read("PLU")))
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    # Progress comes once a frame: counts[0] is what one frame carries.
    assert counts[0] <= stored < total
    assert stored <= counts[-1] + counts[0], f"{stored} stored, {counts[-1]} reported when it stopped"


class TestErrors:
    def test_refused_connection(self) -> None:
        with pytest.raises(scalelink.ConnectionRefused) as err:
            scalelink.Line(f"network:127.0.0.1:{closed_port()}")
        assert isinstance(err.value, ConnectionError) and "refused" in err.value.detail

    def test_bad_descriptor(self) -> None:
        with pytest.raises(scalelink.BadDescriptor):
            scalelink.Line("serial:COM1")

    def test_nak(self, start_scale: Callable[..., str]) -> None:
        with scalelink.Line(start_scale("--nak", "deletes")) as line:
            line.identify()
            line.write("Tare", ["1,100"])
            with pytest.raises(scalelink.Nak) as err:
                line.delete("Tare", 1)
        assert err.value.name == "SCALELINK_E_NAK"

    def test_timeout(self, start_scale: Callable[..., str]) -> None:
        with scalelink.Line(start_scale("--drop", "1")) as line:
            with pytest.raises(scalelink.Timeout):
                line.identify()

    def test_bad_line_carries_its_number(self, scale: str, tmp_path: Path) -> None:
        bad = tmp_path / "bad.txt"
        bad.write_text("[QZ_STAND_FIRE,Nothing,WRITE,0,0,0,0]\r\n1,100\r\n")
        with scalelink.Line(scale) as line:
            line.identify()
            with pytest.raises(scalelink.BadLine) as err:
                line.send_file(bad)
        assert err.value.line_number == 1

    def test_missing_file(self, scale: str, tmp_path: Path) -> None:
        with scalelink.Line(scale) as line:
            line.identify()
            with pytest.raises(scalelink.FileOpen):
                line.send_file(tmp_path / "absent.txt")


def test_write_refuses_a_bad_line_with_its_place(scale: str) -> None:
    with scalelink.Line(scale) as line:
        line.identify()
        good = "17,2001013,1,2.50,0,10,1,0,7,0.000,1,0,1,Pears,,,,,,,,,,,0"
        cases = [
            ("17,2001013,1,abc,0,10,1,0,7,0.000,1,0,1,Pears,,,,,,,,,,,0", 4, "column 4 (price): 'abc' is not a number"),
            ("504,abc,1,1.00", 0, "the line has 4 columns; a PLU line has at least 14"),
        ]
        for bad, column, detail in cases:
            with pytest.raises(scalelink.BadLine) as caught:
                line.write("PLU", [good, bad])
            assert isinstance(caught.value, scalelink.Error)
            assert (caught.value.line_number, caught.value.column, caught.value.detail) == (2, column, detail)
        assert list(line.read("PLU")) == []  # every line is checked before the first goes out


def test_write_shortens_an_overlong_name_to_whole_characters(scale: str) -> None:
    with scalelink.Line(scale) as line:
        line.identify()
        name = "Ä" * 30  # 30 bytes in a single-byte code page, 28 fit
        with pytest.warns(UserWarning, match="longer than its field of 28 bytes"):
            line.write("PLU", [f"18,1,1,1.00,0,0,0,0,0,0.000,0,0,0,{name},,,,,,,,,,,0"])
        assert next(iter(line.read("PLU")))["name"].rstrip() == "Ä" * 28
class TestArguments:
    """Arguments are checked before anything goes out: the store is as it was."""

    @pytest.mark.parametrize(
        "call, raised",
        [
            (lambda line: line.delete("Tare", "10,200"), TypeError),  # not a range in one text
            (lambda line: line.delete("Tare", True), TypeError),
            (lambda line: line.delete("Tare", 10, 200.0), TypeError),
            (lambda line: line.delete("Tare", -1), ValueError),
            (lambda line: line.delete("Tare", 10, -1), ValueError),
            (lambda line: line.delete("Tare", 256), ValueError),  # above the largest Tare key
            (lambda line: line.read("Tare", "abc"), TypeError),
            (lambda line: line.read("Tare", 0, "255"), TypeError),
            (lambda line: line.read("Tare", 256), ValueError),
            (lambda line: line.write("Tare", ["1,100", bytes(100)]), ValueError),
            (lambda line: line.write("Tare", [bytes(5)]), ValueError),
        ],
    )
    def test_bad_arguments_are_refused(self, scale: str, call: Callable[[scalelink.Line], object], raised: type[Exception]) -> None:
        with scalelink.Line(scale) as line:
            line.identify()
            line.write("Tare", ["10,100", "200,200"])
            with pytest.raises(raised):
                call(line)
            assert [t["number"] for t in line.read("Tare")] == ["10", "200"]

    def test_a_last_key_above_the_largest_means_the_largest(self, scale: str) -> None:
        with scalelink.Line(scale) as line:
            line.identify()
            line.write("Tare", ["10,100", "255,200"])
            assert [t["number"] for t in line.read("Tare", 0, 2**40)] == ["10", "255"]
            line.delete("Tare", 100, 2**32 - 1)
            assert [t["number"] for t in line.read("Tare", 0, 1000)] == ["10"]


def test_send_file_fails_when_the_scales_answers_slip_out_of_step(start_scale: Callable[..., str]) -> None:
    # The scale answers frame 3 twice: without the kit's fence the load would
    # take the extra answer for the next frame's and report success.
    with scalelink.Line(start_scale("--fault", "duplicate-ack=3")) as line:
        line.identify()
        with pytest.raises(scalelink.Error) as caught:
            line.send_file(EXAMPLES / "prices.txt")
        assert "out of step" in str(caught.value)
