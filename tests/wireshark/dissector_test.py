#!/usr/bin/env python3
"""The Wireshark dissector, run by tshark over real traffic of scalectl and scalesim.

Each scenario starts its own scalesim (with the fault it needs) on 127.0.0.1,
runs scalectl through a recording relay, and becomes one or more TCP streams
of a pcap file; a second pcap holds frames written by hand from documented
examples. tshark then decodes both with the dissector: once per capture and
set of options, with filters.lua telling which frames each display filter
that the tests ask passes.

  dissector_test.py --scalesim PATH --scalectl PATH --dissector scalelink.lua
                    [--keep DIR]   (leave the captures in DIR)

Exits 77 (skipped) when tshark is not installed.
"""

import argparse
import ast
import binascii
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture import Relay, PcapWriter  # noqa: E402

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
DEFAULT_PORT = 3001  # the dissector's port preference
OTHER_PORT = 4100    # decoded by the heuristic only
HEURISTIC = "scalelink_tcp"
NO_DISSECTOR_PORT = 47000  # no dissector of tshark's claims it

ARGS = None
CAPTURE = None  # scalectl against scalesim
VECTORS = None  # frames written by hand
QUESTIONS = {}
FILTERS_SCRIPT = os.path.join(HERE, "filters.lua")

# What each scenario runs: scalesim's options, scalectl's commands with the
# exit codes they must give, the scale's port in the pcap, whether the relay
# splits requests.
SCENARIOS = [
    ("plain", ["--report-data", os.path.join(FIXTURES, "reports.txt")], [
        (["send", os.path.join(FIXTURES, "plu.txt")], 0),
        (["read", "PLU", "103", "111"], 0),
        (["send", os.path.join(FIXTURES, "tares.txt")], 0),
        (["delete-all", "Tare"], 0),
        (["report", "Scale Report"], 0),
    ], DEFAULT_PORT, False),
    ("nak", ["--nak", "deletes"], [
        (["send", os.path.join(FIXTURES, "tares.txt")], 0),
        (["delete", "Tare", "1", "1"], 5),
    ], DEFAULT_PORT, False),
    ("split", ["--split", "150"], [
        (["send", os.path.join(FIXTURES, "tares.txt")], 0),
        (["read", "Tare", "2", "2"], 0),
    ], DEFAULT_PORT, True),
    ("corrupt", ["--corrupt-crc"], [
        (["send", os.path.join(FIXTURES, "tares.txt")], 0),
        (["read", "Tare", "1", "1"], 5),
    ], DEFAULT_PORT, False),
    ("variant", ["--variant-number", "35"], [
        (["identify"], 5),
    ], OTHER_PORT, False),
]


def start_scalesim(options):
    sim = subprocess.Popen([ARGS.scalesim, "--listen", "127.0.0.1:0"] + options,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline()
    # "scalesim listening on 127.0.0.1:PORT (network:...)"
    if "listening on" not in line:
        sim.kill()
        raise RuntimeError("scalesim did not start: %r" % line)
    return sim, int(line.split()[3].rsplit(":", 1)[1])


def record(path):
    """Runs every scenario; writes the pcap. Streams come in scenario order."""
    writer = PcapWriter(path)
    client_port = 40001
    for name, options, commands, server_port, split in SCENARIOS:
        sim, port = start_scalesim(options)
        relay = Relay(port, split_requests=split)
        try:
            for command, expected in commands:
                # One frame per exchange, as the capture's checks expect.
                if command[0] in ("send", "read"):
                    command = command + ["--window", "1"]
                run = subprocess.run(
                    [ARGS.scalectl, "--scale", "network:127.0.0.1:%d" % relay.port] + command,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
                if run.returncode != expected:
                    raise RuntimeError("%s: scalectl %s gave %d, not %d: %s" % (
                        name, " ".join(command), run.returncode, expected, run.stderr))
            # Let the relay see both closes of the last connection.
            deadline = time.time() + 5
            while time.time() < deadline and any(
                    sum(1 for e in c if not e[2]) < 2 for c in relay.connections):
                time.sleep(0.02)
        finally:
            relay.close()
            sim.terminate()
            sim.wait(10)
        for events in relay.connections:
            writer.conversation(client_port, server_port, events)
            client_port += 1
    writer.close()


def frame_bytes(hexes):
    return bytes.fromhex(hexes.replace(" ", ""))


def with_crc(body):
    """A frame from its STX to its last record, with the CRC over length .. last record."""
    crc = binascii.crc_hqx(body[1:], 0)
    return body + bytes([crc >> 8, crc & 0xFF])


def write_vectors(path):
    """Frames of the documented examples, one request and its reply per stream."""
    tare_write = frame_bytes("02 0E 00 01 00 06 00 00 D7 00 00 00 01 00 01"
                             " 01 00 E8 03 00 00 4D CE")
    delete_all = frame_bytes("02 10 00 01 00 08 00 00 CF 00 08 00 01 00 01"
                             " 00 00 00 00 00 00 00 00 60 63")
    clock = frame_bytes("02 0E 00 01 00 06 00 00 EE 00 00 00 01 00 01 05 03 18 0E 07 09 05 FA")
    bad_crc = tare_write[:-1] + bytes([tare_write[-1] ^ 0xFF])
    # A tare read and its data reply whose command word carries bit 14 ...
    read_tare = with_crc(frame_bytes("02 0E 00 01 00 06 00 00 D7 00 03 00 01 00 01"
                                     " 09 00 00 00 00 00"))
    nothing = b"\x00" + with_crc(frame_bytes("02 08 00 00 00 06 00 00 D7 00 03 40 01 00 01"))
    # ... and one above 0x4FFF, which the library refuses.
    invalid = b"\x00" + with_crc(frame_bytes("02 0E 00 01 00 06 00 00 D7 00 00 50 01 00 01"
                                             " 09 00 10 27 00 00"))
    streams = [
        [("client", tare_write), ("server", b"\x06")],
        [("client", delete_all), ("server", b"\x15")],
        [("client", clock), ("server", b"\x06")],
        [("client", bad_crc), ("server", b"\x15")],
        [("client", read_tare), ("server", nothing)],
        [("client", read_tare), ("server", invalid)],
        # Two frames in one segment, and their two answers in one.
        [("client", tare_write + delete_all), ("server", b"\x06\x15")],
        # A length field no frame can have: not waited for, and what follows
        # in the next segment is decoded again.
        [("client", frame_bytes("02 F0 FF 01 00 06 00")), ("client", tare_write),
         ("server", b"\x06")],
    ]
    writer = PcapWriter(path)
    t = 1700000000.0
    for i, stream in enumerate(streams):
        events = []
        for side, data in stream:
            t += 0.01
            events.append((t, side, data))
        writer.conversation(41001 + i, DEFAULT_PORT, events)
    # Not the protocol: an STX, then bytes whose length field nothing explains.
    writer.conversation(42001, NO_DISSECTOR_PORT, [(t + 1, "client", b"\x02hello, world\r\n"),
                                      (t + 2, "server", b"\x06")])
    writer.close()


def tshark(pcap, *options, filters=()):
    """tshark's output over pcap, and the frames each of filters passes
    (filters.lua) as {filter: set of frame numbers}."""
    command = ["tshark", "-n", "-X", "lua_script:" + ARGS.dissector]
    env = None
    if filters:
        command += ["-X", "lua_script:" + FILTERS_SCRIPT]
        env = dict(os.environ, SCALELINK_TEST_FILTERS="\n".join(filters))
    run = subprocess.run(command + ["-r", pcap] + list(options), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120, env=env)
    if run.returncode != 0 or "Lua: Error" in run.stderr or "[Lua Error" in run.stdout:
        raise AssertionError("tshark failed (%d): %s%s" % (run.returncode, run.stderr,
                                                          run.stdout[-2000:]))
    passed = {}
    lines = []
    for line in run.stdout.splitlines():
        if line.startswith("#filter "):
            number, frames = line[len("#filter "):].split(":", 1)
            passed[filters[int(number) - 1]] = {int(f) for f in frames.split(",") if f.strip()}
        else:
            lines.append(line)
    missing = [f for f in filters if f not in passed]
    if missing:
        raise AssertionError("tshark gave no frames for the filters %r: %s" % (missing, run.stderr))
    return "\n".join(lines), passed


def questions():
    """The calls of fields() and verbose() in this file whose arguments are
    constants: {(kind, pcap, options): (filters, names)}."""
    asked = {}
    with open(os.path.abspath(__file__)) as source:
        tree = ast.parse(source.read())
    for node in ast.walk(tree):
        if not (isinstance(node, ast.Call) and isinstance(node.func, ast.Name)
                and node.func.id in ("fields", "verbose") and len(node.args) >= 2):
            continue
        try:
            pcap, display_filter, *names = [
                eval(compile(ast.Expression(a), "<question>", "eval"), globals())
                for a in node.args]
            options = ()
            for keyword in node.keywords:
                if keyword.arg == "options":
                    options = tuple(eval(compile(ast.Expression(keyword.value), "<question>",
                                                 "eval"), globals()))
        except Exception:
            continue  # asked with values only known at run time: answered by a run of its own
        filters, all_names = asked.setdefault((node.func.id, pcap, options), ([], []))
        if display_filter not in filters:
            filters.append(display_filter)
        all_names.extend(n for n in names if n not in all_names)
    return asked


# tshark spends some 0.3 s starting, so each capture is decoded once (per set
# of options) for all the filters and fields that this file asks of it; a
# question asked with values known only at run time gets a tshark run of its own.
DECODES = {}
VERBOSE_COLUMNS = "gui.column.format:\"No.\",\"%m\""


class Decode:
    def __init__(self, kind, pcap, options):
        self.filters, self.names = QUESTIONS.get((kind, pcap, tuple(options)), ([], []))
        self.frames = {}  # frame number: {field: value} or the frame's text
        self.passed = {}
        if kind == "fields":
            columns = ["frame.number"] + [n for n in self.names if n != "frame.number"]
            args = list(options) + ["-T", "fields", "-E", "occurrence=a"]
            for n in columns:
                args += ["-e", n]
            self.text, self.passed = tshark(pcap, *args, filters=self.filters)
            for line in self.text.splitlines():
                values = line.split("\t")
                self.frames[int(values[0])] = dict(zip(columns, values))
        else:
            self.text, self.passed = tshark(pcap, *options, "-V", "-o", VERBOSE_COLUMNS,
                                            filters=self.filters)
            for text in re.split(r"(?m)^(?=Frame \d+:)", self.text):
                match = re.match(r"Frame (\d+):", text)
                if match:
                    self.frames[int(match.group(1))] = text

    def answers(self, display_filter, names=()):
        return display_filter in self.passed and all(n in self.names for n in names)

    def selected(self, display_filter):
        return [self.frames[f] for f in sorted(self.passed[display_filter])]


def decode(kind, pcap, options=()):
    key = (kind, pcap, tuple(options))
    if key not in DECODES:
        DECODES[key] = Decode(kind, pcap, options)
    return DECODES[key]


def fields(pcap, display_filter, *names, options=()):
    """Rows of the named fields, one per frame that passes the filter; a field
    that occurs several times in a frame gives its values joined by ","."""
    decoded = decode("fields", pcap, options)
    if decoded.answers(display_filter, names):
        lines = ["\t".join(f[n] for n in names) for f in decoded.selected(display_filter)]
    else:
        args = list(options) + ["-Y", display_filter, "-T", "fields", "-E", "occurrence=a"]
        for n in names:
            args += ["-e", n]
        lines = tshark(pcap, *args)[0].splitlines()
    return [line.split("\t") for line in lines if line]


def verbose(pcap, display_filter):
    decoded = decode("verbose", pcap)
    if decoded.answers(display_filter):
        return "".join(decoded.selected(display_filter))
    return tshark(pcap, "-Y", display_filter, "-V", "-o", VERBOSE_COLUMNS)[0]


class Requests(unittest.TestCase):
    def test_plu_write_in_frames_of_eight(self):
        rows = fields(CAPTURE, "scalelink.data_type == 207 && scalelink.command == 0",
                      "scalelink.record_count", "scalelink.plu.number", "scalelink.crc.ok")
        # Ten PLU records: a frame of 8 and a frame of 2.
        self.assertEqual(rows, [["8", ",".join(str(n) for n in range(101, 109)), "1"],
                                ["2", "109,110", "1"]])

    def test_plu_fields_of_a_written_record(self):
        names = ["number", "item_code", "price", "byte_attribute_1", "word_attribute_2",
                 "weight", "flag_0", "flag_1", "flag_5", "name", "flag_13"]
        rows = fields(CAPTURE, "scalelink.command == 0 && scalelink.plu.number == 101",
                      *["scalelink.plu." + n for n in names])
        self.assertEqual(len(rows), 1, rows)
        first = {n: v.split(",")[0] for n, v in zip(names, rows[0])}
        # The first line of fixtures/plu.txt.
        self.assertEqual(first, {
            "number": "101", "item_code": "0000002001013", "price": "6.09",
            "byte_attribute_1": "0", "word_attribute_2": "10", "weight": "0",
            "flag_0": "1", "flag_1": "0", "flag_5": "1", "name": "Apples Braeburn".ljust(28),
            "flag_13": "0"})

    def test_verbose_tree_names_type_command_and_fields(self):
        out = verbose(CAPTURE, "scalelink.command == 0 && scalelink.plu.number == 101")
        for line in ["Scale protocol (scalelink), Request: WRITE PLU keys=101..108 (8 records)",
                     "Data type: PLU (207)", "Command: WRITE (0)", "Record 1 of 8: key 101",
                     "Price: 6.09 (currency unit)", "Name: Apples Braeburn ", "[correct]"]:
            self.assertIn(line, out)

    def test_reads_carry_the_key_only(self):
        rows = fields(CAPTURE, "scalelink.data_type == 207 && scalelink.command == 3",
                      "scalelink.key", "scalelink.plu.price")
        self.assertEqual([r[0] for r in rows], [str(k) for k in range(103, 111)] + ["111"])
        self.assertTrue(all(r[1] == "" for r in rows), rows)

    def test_delete_all_and_clock(self):
        rows = fields(CAPTURE, "scalelink.command == 8", "scalelink.data_type",
                      "scalelink.delete_all_value", "scalelink.crc.ok")
        self.assertEqual(rows, [["215", "0,0", "1"]])
        clocks = fields(CAPTURE, "scalelink.data_type == 238", "scalelink.clock.time")
        self.assertGreater(len(clocks), 0)
        self.assertRegex(clocks[0][0], r"^20\d\d-\d\d-\d\d \d\d:\d\d:\d\d$")


class Replies(unittest.TestCase):
    def test_acks_answer_their_requests(self):
        rows = fields(CAPTURE, "scalelink.status == 6 && scalelink.request.data_type == 215",
                      "scalelink.request.command", "scalelink.response_to")
        commands = sorted(set(r[0] for r in rows))
        self.assertEqual(commands, ["0", "8"])  # tare writes, delete-all
        data_types = dict(fields(CAPTURE, "scalelink", "frame.number", "scalelink.data_type"))
        for _, request_frame in rows:
            self.assertEqual(data_types[request_frame].split(",")[0], "215")

    def test_plu_data_reply(self):
        rows = fields(CAPTURE, "scalelink.pdu == \"Data reply\" && scalelink.plu.number == 103",
                      "scalelink.status", "scalelink.record_count", "scalelink.plu.price",
                      "scalelink.plu.name", "scalelink.request.command", "scalelink.crc.ok")
        # The name field is blank-padded, as the library stores a name it reads.
        self.assertEqual(rows, [["0x00", "1", "3.19", "Apples Granny Smith".ljust(28), "3", "1"]])

    def test_range_read_ends_on_nothing_found(self):
        rows = fields(CAPTURE, "scalelink.no_records == 1", "scalelink.data_type",
                      "scalelink.record_count", "scalelink.request.command")
        # READ GE of PLU 111, and the report read's page past the last.
        self.assertEqual(rows, [["207", "0", "3"], ["909", "0", "3"]])
        out = verbose(CAPTURE, "scalelink.no_records == 1")
        self.assertIn("Data reply PLU: nothing found", out)

    def test_nak_to_a_delete(self):
        rows = fields(CAPTURE, "scalelink.status == 0x15", "scalelink.request.command",
                      "scalelink.request.data_type", "_ws.expert.message")
        self.assertEqual(rows, [["1", "215", "The scale refused the request (NAK)"]])

    def test_split_reply_and_split_request_reassembled(self):
        # The split scenario's stream: replies in two segments from scalesim,
        # requests in two segments from the relay.
        rows = fields(CAPTURE, "scalelink.pdu == \"Data reply\" && scalelink.data_type == 215",
                      "tcp.segment.count", "scalelink.tare.number", "scalelink.tare.weight",
                      "scalelink.crc.ok")
        self.assertIn(["2", "2", "0.012", "1"], rows)
        requests = fields(CAPTURE, "scalelink.command == 3 && scalelink.data_type == 215",
                          "tcp.segment.count", "scalelink.key")
        self.assertIn(["2", "2"], requests)

    def test_bad_crc_in_a_reply(self):
        rows = fields(CAPTURE, "scalelink.crc.ok == 0", "scalelink.pdu",
                      "scalelink.tare.number", "scalelink.crc", "scalelink.crc.computed",
                      "_ws.expert.message")
        self.assertEqual(len(rows), 1, rows)
        pdu, number, sent, computed, message = rows[0]
        self.assertEqual((pdu, number), ("Data reply", "1"))
        self.assertEqual(int(sent, 16), int(computed, 16) ^ 0xFFFF)  # both bytes inverted
        self.assertIn("Bad CRC", message)

    def test_report_reply(self):
        rows = fields(CAPTURE, "scalelink.pdu == \"Report reply\"", "scalelink.read_code",
                      "scalelink.report_kind", "scalelink.report",
                      "scalelink.scale_report.amount", "scalelink.scale_report.weight",
                      "scalelink.scale_report.quantity", "scalelink.crc.ok")
        self.assertEqual(rows[0], ["909", "1", "4003", "1234.56", "1.5", "7", "1"])

    def test_variant_answer_by_heuristic(self):
        # The variant scenario's scale is not on the preference's port.
        rows = fields(CAPTURE, "tcp.port == %d && scalelink" % OTHER_PORT, "scalelink.pdu",
                      "scalelink.status", "scalelink.command", "scalelink.variant_number")
        self.assertEqual(rows[:4], [
            ["Request", "", "0", ""],
            ["Status reply", "0x66", "", ""],
            ["Request", "", "255", ""],
            ["Data reply", "0x66", "", "35"],
        ])


class Robustness(unittest.TestCase):
    def test_no_dissector_errors(self):
        for pcap in (CAPTURE, VECTORS):
            with self.subTest(pcap=os.path.basename(pcap)):
                out = decode("verbose", pcap).text
                for bad in ("Lua Error", "Dissector bug", "Malformed Packet"):
                    self.assertFalse(bad in out, "%s in the decode of %s" % (bad, pcap))

    def test_every_payload_is_decoded(self):
        # No segment of the scale's streams is left as bare TCP data: each
        # is a message or a part of one that a later frame reassembles.
        # (Two passes: only then is a first segment's reassembly known.)
        undecoded = fields(CAPTURE, "tcp.len > 0 && !scalelink && !tcp.reassembled_in",
                           "frame.number", options=["-2"])
        self.assertEqual(undecoded, [])

    def test_second_pass_decodes_as_the_first(self):
        # Wireshark dissects again in any order once a capture is loaded; the
        # replies must keep the requests they answer.
        names = ["frame.number", "scalelink.pdu", "scalelink.response_to",
                 "scalelink.request.command", "scalelink.variant_number", "scalelink.report",
                 "scalelink.record_count"]
        one = fields(CAPTURE, "scalelink", *names)
        two = fields(CAPTURE, "scalelink", *names, options=["-2"])
        self.assertEqual(one, two)


class Registration(unittest.TestCase):
    def streams_decoded(self, *options):
        rows = fields(CAPTURE, "scalelink", "tcp.port", options=options)
        return sorted(set(int(p) for r in rows for p in r[0].split(",")) - {0} & {
            DEFAULT_PORT, OTHER_PORT})

    def test_port_preference_and_heuristic(self):
        cases = [
            ([], [DEFAULT_PORT, OTHER_PORT]),
            (["--disable-heuristic", HEURISTIC], [DEFAULT_PORT]),
            (["--disable-heuristic", HEURISTIC, "-o", "scalelink.port:%d" % OTHER_PORT],
             [OTHER_PORT]),
        ]
        for options, decoded in cases:
            with self.subTest(options=options):
                self.assertEqual(self.streams_decoded(*options), decoded)


class DocumentedFrames(unittest.TestCase):
    def test_requests(self):
        rows = fields(VECTORS, "scalelink.pdu == \"Request\"", "tcp.stream", "scalelink.data_type",
                      "scalelink.command", "scalelink.key", "scalelink.crc.ok")
        self.assertEqual(rows[:4], [
            ["0", "215", "0", "1", "1"],    # tare 1 write
            ["1", "207", "8", "", "1"],     # PLU delete-all
            ["2", "238", "0", "", "1"],     # clock
            ["3", "215", "0", "1", "0"],    # tare write, CRC damaged
        ])
        tare = fields(VECTORS, "tcp.stream == 0 && scalelink.tare.number", "scalelink.tare.weight")
        self.assertEqual(tare, [["1"]])
        clock = fields(VECTORS, "tcp.stream == 2 && scalelink.pdu == \"Request\"",
                       "scalelink.clock.time")
        self.assertEqual(clock, [["2024-03-05 14:07:09"]])
        bad = fields(VECTORS, "tcp.stream == 3 && scalelink.pdu == \"Request\"",
                     "scalelink.crc", "scalelink.crc.computed", "_ws.expert.message")
        self.assertEqual(bad[0][:2], ["0x4d31", "0x4dce"])
        self.assertIn("Bad CRC", bad[0][2])

    def test_command_word_bits_of_data_replies(self):
        rows = fields(VECTORS, "scalelink.pdu == \"Data reply\"", "tcp.stream",
                      "scalelink.no_records", "scalelink.record_count", "_ws.expert.message")
        self.assertEqual(rows[0][:3], ["4", "1", "0"])
        self.assertIn("Nothing found", rows[0][3])
        self.assertEqual(rows[1][:3], ["5", "1", "1"])
        self.assertIn("Command word above the valid range", rows[1][3])

    def test_two_messages_in_one_segment(self):
        rows = fields(VECTORS, "tcp.stream == 6 && scalelink", "scalelink.pdu",
                      "scalelink.data_type", "scalelink.command", "scalelink.status",
                      "scalelink.request.command")
        self.assertEqual(rows, [["Request,Request", "215,207", "0,8", "", ""],
                                ["Status reply,Status reply", "", "", "0x06,0x15", "0,8"]])

    def test_length_beyond_any_frame(self):
        rows = fields(VECTORS, "tcp.stream == 7 && scalelink", "_ws.expert.message",
                      "scalelink.tare.number", "scalelink.status")
        self.assertEqual(len(rows), 3, rows)
        self.assertIn("A request of 65529 bytes by its length field", rows[0][0])
        self.assertEqual([r[1:] for r in rows[1:]], [["1", ""], ["", "0x06"]])

    def test_heuristic_leaves_other_traffic_alone(self):
        rows = fields(VECTORS, "tcp.port == %d && scalelink" % NO_DISSECTOR_PORT, "frame.number")
        self.assertEqual(rows, [])


def main():
    global ARGS, CAPTURE, VECTORS, QUESTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--scalesim", required=True)
    parser.add_argument("--scalectl", required=True)
    parser.add_argument("--dissector", required=True)
    parser.add_argument("--keep", help="folder to leave the captures in")
    ARGS, rest = parser.parse_known_args()
    if not shutil.which("tshark"):
        print("SKIP: tshark is not installed (apt-get install tshark)")
        return SKIPPED
    folder = ARGS.keep or tempfile.mkdtemp(prefix="scalelink-wireshark-")
    os.makedirs(folder, exist_ok=True)
    CAPTURE = os.path.join(folder, "scalectl.pcap")
    VECTORS = os.path.join(folder, "documented.pcap")
    try:
        record(CAPTURE)
        write_vectors(VECTORS)
        QUESTIONS = questions()
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    finally:
        if not ARGS.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
