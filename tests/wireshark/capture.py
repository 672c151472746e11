"""Recording scale traffic into a pcap file without capture privileges.

A Relay stands between a client (scalectl) and the scale (scalesim) on
127.0.0.1 and notes every chunk each side's recv() returns, in order. A
PcapWriter turns those chunks into Ethernet/IPv4/TCP packets with a
handshake, correct sequence and acknowledgement numbers and checksums, so
that Wireshark's TCP layer reassembles them as it would a live capture.
"""

import socket
import struct
import threading
import time

CLIENT, SERVER = "client", "server"


class Relay:
    """Forwards connections from a local port to the scale and records them.

    split_requests: each chunk from the client goes on in two sends with a
    pause between them, so that request frames really cross the scale's
    side in two segments (and are recorded as two).
    """

    def __init__(self, upstream_port, split_requests=False, pause=0.03):
        self.upstream_port = upstream_port
        self.split_requests = split_requests
        self.pause = pause
        self.connections = []  # per connection: list of (time, side, bytes); b"" = FIN
        self._lock = threading.Lock()
        self._threads = []
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        # Short, so that close() does not wait long for the accepting thread.
        self._listener.settimeout(0.02)
        self.port = self._listener.getsockname()[1]
        self._stop = threading.Event()
        self._accepter = threading.Thread(target=self._accept, daemon=True)
        self._accepter.start()

    def _note(self, events, side, data):
        with self._lock:
            events.append((time.time(), side, data))

    def _accept(self):
        while not self._stop.is_set():
            try:
                client, _ = self._listener.accept()
            except socket.timeout:
                continue
            upstream = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=10)
            for s in (client, upstream):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            events = []
            with self._lock:
                self.connections.append(events)
            for src, dst, side in ((client, upstream, CLIENT), (upstream, client, SERVER)):
                t = threading.Thread(target=self._pump, args=(src, dst, side, events), daemon=True)
                t.start()
                self._threads.append(t)

    def _pump(self, src, dst, side, events):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                if side == CLIENT and self.split_requests and len(data) > 1:
                    half = len(data) // 2
                    for part in (data[:half], data[half:]):
                        self._note(events, side, part)
                        dst.sendall(part)
                        time.sleep(self.pause)
                else:
                    self._note(events, side, data)
                    dst.sendall(data)
        except OSError:
            pass
        self._note(events, side, b"")
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self._stop.set()
        self._accepter.join(5)
        for t in self._threads:
            t.join(5)
        self._listener.close()


def _checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


class PcapWriter:
    """Writes TCP conversations between 127.0.0.1 ports as an Ethernet pcap."""

    SYN, ACK, PSH, FIN = 0x02, 0x10, 0x08, 0x01
    ADDR = socket.inet_aton("127.0.0.1")

    def __init__(self, path):
        self._file = open(path, "wb")
        # Magic, version 2.4, no time zone, no accuracy, snap length, Ethernet.
        self._file.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        self._ip_id = 0

    def _packet(self, when, sport, dport, seq, ack, flags, payload=b""):
        tcp = struct.pack("!HHIIBBHHH", sport, dport, seq & 0xFFFFFFFF, ack & 0xFFFFFFFF,
                          5 << 4, flags, 65535, 0, 0)
        pseudo = self.ADDR + self.ADDR + struct.pack("!BBH", 0, 6, len(tcp) + len(payload))
        tcp = tcp[:16] + struct.pack("!H", _checksum(pseudo + tcp + payload)) + tcp[18:]
        self._ip_id += 1
        ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), self._ip_id,
                         0x4000, 64, 6, 0, self.ADDR, self.ADDR)
        ip = ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:]
        frame = b"\0" * 12 + b"\x08\x00" + ip + tcp + payload
        seconds = int(when)
        micros = int((when - seconds) * 1e6)
        self._file.write(struct.pack("<IIII", seconds, micros, len(frame), len(frame)) + frame)

    def conversation(self, client_port, server_port, events):
        """One TCP connection: handshake, the recorded chunks, the closes."""
        start = events[0][0] if events else time.time()
        seq = {CLIENT: 1000, SERVER: 5000}
        port = {CLIENT: client_port, SERVER: server_port}
        other = {CLIENT: SERVER, SERVER: CLIENT}
        t = start - 0.001
        self._packet(t, client_port, server_port, seq[CLIENT], 0, self.SYN)
        self._packet(t, server_port, client_port, seq[SERVER], seq[CLIENT] + 1,
                     self.SYN | self.ACK)
        seq[CLIENT] += 1
        seq[SERVER] += 1
        self._packet(t, client_port, server_port, seq[CLIENT], seq[SERVER], self.ACK)
        closed = set()
        for when, side, data in events:
            if side in closed:
                continue
            flags = self.ACK | (self.PSH if data else self.FIN)
            self._packet(when, port[side], port[other[side]], seq[side], seq[other[side]],
                         flags, data)
            seq[side] += len(data) if data else 1
            if not data:
                closed.add(side)
                self._packet(when, port[other[side]], port[side], seq[other[side]], seq[side],
                             self.ACK)

    def close(self):
        self._file.close()
