"""Converters, type names and the code page, without a scale."""

from __future__ import annotations

import ctypes
import os
import sys

import pytest

import scalelink
from scalelink import _native, records


@pytest.mark.parametrize(
    "type_name, write_line, read_line",
    [
        # tare weight: written in thousandths, read in units with 3 places
        ("Tare", "3,250", "3,0.250,"),
        ("tare", "255,1234", "255,1.234,"),  # letter case of the name does not matter
        ("PLU", "101,2001013,1,6.09,0,10,1,0,7,0.000,1,0,1,Apples,,,,,,,,,,,0",
         "101,2001013,1,6.09,0,10,1,0,7,0.000,1,0,1,Apples                      ,,,,,,,,,,,,,0,\r\n"),
    ],
)
def test_text_to_bytes_and_back(type_name: str, write_line: str, read_line: str) -> None:
    data = records.from_text(type_name, write_line)
    assert len(data) == records.find(type_name).record_size
    assert records.to_text(type_name, data) == read_line
    # the read line turns back into a line that writes the same bytes
    assert records.from_text(type_name, records.write_form(type_name, read_line)) == data


def test_tare_bytes_are_little_endian_key_and_weight() -> None:
    # 6 bytes: the key (number 3) and the weight 250 g as 32-bit little-endian thousandths
    assert records.from_text("Tare", "3,250") == bytes.fromhex("0300fa000000")


def test_unknown_type_names_every_type() -> None:
    with pytest.raises(scalelink.BadArgument) as err:
        records.from_text("Taree", "1,2")
    assert '"Tare"' in str(err.value) and '"PLU"' in str(err.value)


def test_bad_number_raises_bad_line_from_the_library() -> None:
    with pytest.raises(scalelink.Error) as err:
        records.write_form("Tare", "x,y,z,\r\n")
    assert err.value.code != 0 and err.value.detail


def test_record_columns_are_named_from_the_library() -> None:
    line = records.to_text("Tare", records.from_text("Tare", "7,500"))
    rec = records.Record(records.find("Tare"), line)
    assert rec == {"number": "7", "weight": "0.500"}
    rec["weight"] = "0.750"
    assert records.from_text("Tare", records.write_form("Tare", rec.read_line())) == records.from_text("Tare", "7,750")


class TestCodePage:
    @pytest.fixture(autouse=True)
    def restore(self):  # type: ignore[no-untyped-def]
        before = scalelink.text.code_page
        yield
        scalelink.set_code_page(before)

    NAME_AT = 17  # the PLU name, after the 4-byte number and the 13 item code digits

    def plu(self, name: str | bytes) -> bytes:
        if isinstance(name, bytes):
            return records.from_text("PLU", b"1,1,1,1.00,0,0,0,0,0,0.000,0,0,0," + name + b",,,,,,,,,,,0")
        return records.from_text("PLU", f"1,1,1,1.00,0,0,0,0,0,0.000,0,0,0,{name},,,,,,,,,,,0")

    @pytest.mark.parametrize(
        "code_page, name, encoded",
        [
            (28591, "Äpfel", b"\xc4pfel"),
            ("cp1252", "Café €", b"Caf\xe9 \x80"),
            (1250, "Łódź", b"\xa3\xf3d\x9f"),
            ("932", "りんご", b"\x82\xe8\x82\xf1\x82\xb2"),
            (936, "苹果", b"\xc6\xbb\xb9\xfb"),
        ],
    )
    def test_texts_are_converted_by_the_library_in_the_code_page(self, code_page: int | str, name: str, encoded: bytes) -> None:
        scalelink.set_code_page(code_page)
        data = self.plu(name)
        assert data[self.NAME_AT : self.NAME_AT + len(encoded)] == encoded
        assert records.Record(records.find("PLU"), records.to_text("PLU", data))["name"].rstrip() == name
        # the same with the code page given to the call, whatever the default
        scalelink.set_code_page(0)
        line = f"1,1,1,1.00,0,0,0,0,0,0.000,0,0,0,{name},,,,,,,,,,,0"
        assert records.from_text("PLU", line, code_page=scalelink.text.check_code_page(code_page)) == data

    @pytest.mark.skipif(sys.platform == "win32" or "SCALELINK_CODEPAGE" in os.environ,
                        reason="the library has a code page of its own here")
    def test_no_latin1_default(self) -> None:
        scalelink.set_code_page(0)  # the library's setting, which names none
        with pytest.raises(scalelink.BadArgument, match="no code page"):
            self.plu("Äpfel")
        assert self.plu("Apfel")[self.NAME_AT : self.NAME_AT + 5] == b"Apfel"  # ASCII needs none

    @pytest.mark.parametrize(
        "code_page, name, raised, detail",
        [
            (1252, "Łódź", scalelink.Unmappable, r"2 character\(s\) that code page 1252 lacks, the first at byte 33"),
            (28591, "1 €", scalelink.Unmappable, "code page 28591 lacks"),
            (1252, "a\udc80", scalelink.BadText, "invalid UTF-8 at byte 34"),
        ],
    )
    def test_what_the_code_page_cannot_hold_is_refused(self, code_page: int, name: str, raised: type[Exception], detail: str) -> None:
        scalelink.set_code_page(code_page)
        with pytest.raises(raised, match=detail):
            self.plu(name)

    def test_undefined_bytes_from_the_scale_are_refused(self) -> None:
        scalelink.set_code_page(1252)
        data = bytearray(self.plu("Apfel"))
        data[self.NAME_AT] = 0x81  # no character of 1252
        with pytest.raises(scalelink.BadText, match="byte 33 "):
            records.to_text("PLU", bytes(data))

    def test_bytes_pass_untouched(self) -> None:
        scalelink.set_code_page("cp932")
        raw = b"\x82\xa0\xff\x80"  # not all of it valid in the code page: never decoded
        assert self.plu(raw)[self.NAME_AT : self.NAME_AT + 4] == raw

    @pytest.mark.parametrize("page, raised", [("no-such-codepage", ValueError), (437, scalelink.BadArgument), (65001, scalelink.BadArgument)])
    def test_unknown_code_page_is_refused(self, page: int | str, raised: type[Exception]) -> None:
        with pytest.raises(raised):
            scalelink.set_code_page(page)


@pytest.mark.parametrize(
    "struct, call",
    [
        (_native.scalelink_type_info_t, lambda lib, out: lib.scalelink_type_info(0, out, 4096)),
        (_native.scalelink_column_info_t, lambda lib, out: lib.scalelink_column_info(207, 0, out, 4096)),
    ],
)
def test_struct_layout_matches_the_library(struct: type[ctypes.Structure], call) -> None:  # type: ignore[no-untyped-def]
    # Given more room than the struct has, the library fills (and returns) its
    # own struct's size: a field of the wrong width here shows as a difference.
    buf = ctypes.create_string_buffer(4096)
    assert call(scalelink.library(), ctypes.cast(buf, ctypes.POINTER(struct))) == ctypes.sizeof(struct)
