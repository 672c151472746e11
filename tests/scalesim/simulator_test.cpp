// The simulator driven over raw TCP, the way a scale's client sees it.
#include "simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "support/bytes.h"
#include "support/expect.h"
#include "support/loopback_client.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"
#include "wire.h"

namespace {

using scalelink::test::Bytes;
using scalelink::test::fromHex;
using scalelink::test::started;
using scalelink::test::toHex;

// A request frame built by hand: STX, length, count, size, header, records, CRC.
Bytes frame(std::uint16_t type, std::uint16_t command, std::uint16_t count, std::uint16_t size,
            const Bytes& records) {
    // Sized at once: growing it from the header trips a false array-bounds
    // warning of GCC 12 at -O3.
    const std::size_t end = scalesim::kHeaderSize + records.size();
    // The vector starts as zeros, so f[7] and the upper byte of the mid word need no line of their
    // own. Two bytes are kept past the records for the CRC.
    Bytes f(end + 2, 0);
    f[0] = 0x02;
    f[12] = 0x01;  // mid word 1
    f[14] = 0x01;  // tail byte
    // The length counts the records and the 8 header bytes after the size field, f[7] to f[14].
    // The tare write carries 6 record bytes, so its length is 14, sent as 0E 00.
    scalesim::putU16(&f[1], static_cast<std::uint16_t>(records.size() + 8));
    scalesim::putU16(&f[3], count);
    scalesim::putU16(&f[5], size);
    scalesim::putU16(&f[8], type);
    scalesim::putU16(&f[10], command);
    std::copy(records.begin(), records.end(), f.begin() + scalesim::kHeaderSize);
    // The CRC leaves out the STX and covers everything from the length field to the last record
    // byte, so it must be taken after all fields are set. For a 6-byte record end is 21 and 20
    // bytes are covered.
    const std::uint16_t crc = scalesim::crc16(&f[1], end - 1);
    // The CRC goes out high byte first, unlike the header fields, which are low byte first.
    f[end] = static_cast<std::uint8_t>(crc >> 8);
    f[end + 1] = static_cast<std::uint8_t>(crc);
    return f;
}

// Writes the key low byte first over the first width bytes and leaves the fill in the rest:
// record(68, 80, 4, 8) starts 50 00 00 00 and goes on with 08. Width 0 gives fill only. The width
// must be at most 4, as the key has 32 bits, and no more than the size.
Bytes record(std::size_t size, std::uint32_t key, unsigned width, std::uint8_t fill) {
    Bytes r(size, fill);
    for (unsigned i = 0; i < width; ++i) r[i] = static_cast<std::uint8_t>(key >> (8 * i));
    return r;
}

// A loopback client that speaks in whole byte vectors and knows how long each kind of reply is.
// Its send hides the base's overloads, so tests that need a raw pointer or the bool result call
// LoopbackClient::send by name.
class Client : public scalelink::test::LoopbackClient {
  public:
    using LoopbackClient::LoopbackClient;

    // A failed ASSERT here leaves only this function; the calling test is marked as failed but
    // runs on.
    void send(const Bytes& b) const { ASSERT_TRUE(LoopbackClient::send(b)); }
    // Exactly n bytes, or fewer when nothing more comes within a second.
    Bytes read(std::size_t n, int timeoutMs = 1000) const { return receive(n, timeoutMs); }
    // A status byte and the frame after it.
    Bytes readDataReply() const {
        // The first 4 bytes are the status, the STX and the length. The length leaves out the
        // count, the size and the CRC, 2 bytes each, hence + 6: a tare reply has length 14, so 20
        // more bytes follow and the whole is 24. A shorter start is returned as it is, because its
        // length cannot be read.
        Bytes r = read(4);
        if (r.size() < 4) return r;
        const Bytes rest = read(scalesim::getU16(&r[2]) + 6);
        r.insert(r.end(), rest.begin(), rest.end());
        return r;
    }
    // What a report reply or a data reply carries: the first byte tells.
    Bytes readReportOrData(std::size_t dataLen) const {
        // A report reply starts with the STX itself, a data reply with a status byte. After the
        // STX a report has code and kind, 2 bytes each, then dataLen bytes and the CRC, hence
        // dataLen + 6. A data reply has its own length field, so dataLen plays no part in it.
        Bytes r = read(1);
        if (r.empty()) return r;
        const Bytes rest = r[0] == 0x02 ? read(dataLen + 6) : Bytes{};
        if (r[0] != 0x02) {
            // The STX and the length complete the first 4 bytes, so that the length stands at r[2]
            // as in readDataReply. On this path rest is empty, and inserting it below adds
            // nothing.
            Bytes d = read(3);
            r.insert(r.end(), d.begin(), d.end());
            d = read(scalesim::getU16(&r[2]) + 6);
            r.insert(r.end(), d.begin(), d.end());
        }
        r.insert(r.end(), rest.begin(), rest.end());
        return r;
    }

    // What one receive call gets, as the library's line reads a reply.
    Bytes recvOnce(int timeoutMs = 1000) const {
        // Nothing is gathered over several receives, so the size of the result shows how the
        // simulator cut its reply. A time-out, an error and a close all come back as an empty
        // vector.
        std::uint8_t buf[4096];
        const ssize_t got = receiveSome(buf, sizeof buf, timeoutMs);
        return got > 0 ? Bytes(buf, buf + got) : Bytes{};
    }
};

// Checks the len bytes starting at from against the two bytes after them, high byte first. From is
// 2 in a data reply, past status and STX, and 1 in a report reply, past the STX. The size is
// tested first, so a short reply gives false instead of a read past its end.
bool crcOk(const Bytes& b, std::size_t from, std::size_t len) {
    if (b.size() < from + len + 2) return false;
    const std::uint16_t crc = scalesim::crc16(&b[from], len);
    return b[from + len] == (crc >> 8) && b[from + len + 1] == (crc & 0xFF);
}

// GoogleTest builds a new fixture for each test, so each one begins with its own simulator. Within
// a test the store, the frame log and the faults last from one case or block to the next, until
// they are reset.
class SimulatorTest : public ::testing::Test {
  protected:
    // When a fatal failure happens in SetUp, GoogleTest skips the test body, so no test runs
    // against a simulator that did not start.
    void SetUp() override { ASSERT_TRUE(started(sim)); }
    scalesim::Simulator sim;
};

// The frame of the tare write (number 1, 1000 thousandths) as it goes on the wire.
const Bytes kTareWrite = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};

TEST(SimulatorCrc, MatchesKnownValues) {
    const std::string digits = "123456789";
    // This is the well-known check value of the CRC-16 with polynomial 0x1021 and start value 0.
    EXPECT_EQ(scalesim::crc16(reinterpret_cast<const std::uint8_t*>(digits.data()), 9), 0x31C3);
    // With no bytes the start value comes back unchanged, and the null pointer must not be read.
    EXPECT_EQ(scalesim::crc16(nullptr, 0), 0);
    // Ties the CRC to the wire format: 20 bytes from the length field on give 0x4DCE, which the
    // frame ends with as 4D CE.
    EXPECT_EQ(scalesim::crc16(&kTareWrite[1], 20), 0x4DCE);
}

TEST_F(SimulatorTest, ReassemblesFramesHoweverTheStreamIsCut) {
    const Bytes two = [] {
        Bytes b = kTareWrite;
        // Tare number 2 with 2000 thousandths (D0 07), so the two frames differ and log[0] can be
        // told from the second.
        Bytes second = frame(215, 0, 1, 6, {0x02, 0x00, 0xD0, 0x07, 0x00, 0x00});
        b.insert(b.end(), second.begin(), second.end());
        return b;
    }();
    // One byte stream, the offsets at which it is cut into separate writes, and the number of
    // frames it holds. The cuts must rise; the end of the stream is added by the loop.
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::size_t> cuts;  // write boundaries
        int frames;
    };
    // A frame has 23 bytes. Cut 2 leaves one length byte for the next write, cut 21 parts the
    // records from the CRC, and cut 27 falls 4 bytes into the second frame, after its length and
    // half its count.
    const Case cases[] = {
        {"one byte per write",
         kTareWrite,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22},
         1},
        {"cut inside the length field", kTareWrite, {2}, 1},
        {"cut before the CRC", kTareWrite, {21}, 1},
        {"two frames in one write", two, {}, 2},
        {"two frames cut across the second header", two, {27}, 2},
        {"noise before the STX",
         [] {
             Bytes b = {0xFF, 0x00, 0x41};
             b.insert(b.end(), kTareWrite.begin(), kTareWrite.end());
             return b;
         }(),
         {1},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one simulator, so the store and the log are emptied first; otherwise the
        // log size and log[0] would speak of an earlier case.
        sim.clearStore();
        sim.clearFrames();
        Client client(sim.port());
        ASSERT_TRUE(client.connected());
        std::size_t from = 0;
        std::vector<std::size_t> cuts = c.cuts;
        cuts.push_back(c.stream.size());
        // Each cut ends one write and begins the next: with cut 27 and a stream of 46 bytes the
        // writes are 0 to 27 and 27 to 46.
        for (std::size_t to : cuts) {
            client.send(Bytes(c.stream.begin() + from, c.stream.begin() + to));
            // The pause gives the simulator time to receive each piece by itself; pieces sent back
            // to back could arrive as one.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            from = to;
        }
        // One ACK for each frame, however many writes it took. The ACKs are awaited before the log
        // and the store are looked at, since the frames are handled on the simulator's side.
        EXPECT_EQ(client.read(c.frames), Bytes(c.frames, 0x06));
        const auto log = sim.frames();
        ASSERT_EQ(log.size(), static_cast<std::size_t>(c.frames));
        // The logged bytes start at the STX, so the noise sent before it must not appear here.
        EXPECT_EQ(log[0].bytes, kTareWrite);
        EXPECT_TRUE(log[0].crcOk);
        EXPECT_EQ(log[0].dataType, 215);
        EXPECT_EQ(log[0].command, 0);
        EXPECT_EQ(log[0].recordCount, 1);
        EXPECT_EQ(log[0].recordSize, 6);
        EXPECT_EQ(log[0].midWord, 1);
        EXPECT_EQ(log[0].tailByte, 1);
        EXPECT_EQ(log[0].records(), Bytes({0x01, 0x00, 0xE8, 0x03, 0x00, 0x00}));
        EXPECT_EQ(sim.record(215, 1), Bytes({0x01, 0x00, 0xE8, 0x03, 0x00, 0x00}));
    }
}

TEST_F(SimulatorTest, BadCrcGetsNakAndChangesNothing) {
    Client client(sim.port());
    Bytes bad = kTareWrite;
    // Flips the lowest bit of the CRC, 4D CE to 4D CF. The length stays right, so the simulator
    // can still find the end of the frame.
    bad.back() ^= 0x01;
    client.send(bad);
    EXPECT_EQ(client.read(1), Bytes{0x15});
    EXPECT_FALSE(sim.record(215, 1).has_value());
    // The stream stays in step: the next good frame is taken.
    client.send(kTareWrite);
    EXPECT_EQ(client.read(1), Bytes{0x06});
    EXPECT_TRUE(sim.record(215, 1).has_value());
    const auto log = sim.frames();
    // The refused frame is logged too, marked by crcOk, and the log keeps the order of arrival.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].crcOk);
    EXPECT_TRUE(log[1].crcOk);
}

// For each key width, runs a record through write, exact read, read at or above a key, delete and
// clear. The commands are 0 write, 1 delete, 2 read, 3 read at or above, and 8 clear the whole
// type.
TEST_F(SimulatorTest, StoreKeysEachTypeByItsKeyWidth) {
    struct Case {
        std::uint16_t type;
        std::uint16_t size;
        unsigned width;
        std::uint32_t low, high;  // two keys; a record of key low + 1 never exists
    };
    // The keys are chosen to expose a wrong width or order. Only the second byte tells 0xFF00 from
    // 0, and 0xF0000001 would sort below the other key if compared as a signed number. Low must be
    // below high, because the checks below expect ascending keys.
    const Case cases[] = {
        {215, 6, 1, 7, 200},                   // Tare
        {220, 62, 2, 0x0102, 0xFF00},          // Advertisement
        {207, 68, 4, 0x01020304, 0xF0000001},  // PLU
        {213, 100, 0, 0, 0},                   // Run Message: one slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        sim.clearStore();
        Client client(sim.port());
        // The bytes after the key are not part of it: fill them differently.
        const Bytes a = record(c.size, c.low, c.width, 0xA1);
        const Bytes b = record(c.size, c.high, c.width, 0xB2);
        for (const Bytes& r : {a, b}) {
            client.send(frame(c.type, 0, 1, c.size, r));
            ASSERT_EQ(client.read(1), Bytes{0x06});
        }
        const auto kept = sim.records(c.type);
        // With no key both writes go to the same slot, so one record is left, where a keyed type
        // keeps two.
        if (c.width == 0) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0], b) << "the one slot holds the last write";
        } else {
            ASSERT_EQ(kept.size(), 2u);
            EXPECT_EQ(kept[0], a);
            EXPECT_EQ(kept[1], b);
            EXPECT_EQ(sim.record(c.type, c.high), b);
        }

        // Asks with a record of the type's full size that holds only the key and zeros. The filled
        // bytes in an answer can therefore come only from the store, not from an echo of the
        // request.
        const auto ask = [&](std::uint16_t command, std::uint32_t key) {
            client.send(frame(c.type, command, 1, c.size, record(c.size, key, c.width, 0)));
            return client.readDataReply();
        };
        // Offsets are one higher than in a request, because the status byte comes first: the type
        // is at 9, not 8. The size is 1 status byte, 15 header bytes, the record and 2 CRC bytes,
        // so 24 for a tare. The ASSERT leaves only the lambda.
        const auto expectRecord = [&](const Bytes& reply, std::uint16_t command, const Bytes& rec) {
            ASSERT_EQ(reply.size(), c.size + 18u) << toHex(reply);
            EXPECT_NE(reply[0], 0x06);
            EXPECT_EQ(reply[1], 0x02);
            EXPECT_EQ(scalesim::getU16(&reply[2]), c.size + 8);
            EXPECT_EQ(scalesim::getU16(&reply[4]), 1);
            EXPECT_EQ(scalesim::getU16(&reply[6]), c.size);
            EXPECT_EQ(scalesim::getU16(&reply[9]), c.type);
            EXPECT_EQ(scalesim::getU16(&reply[11]), command);
            EXPECT_EQ(Bytes(reply.begin() + 16, reply.begin() + 16 + c.size), rec);
            // The CRC covers 14 header bytes and the record, starting after the STX: 20 bytes for
            // a tare.
            EXPECT_TRUE(crcOk(reply, 2, c.size + 14u));
        };
        // An answer that finds nothing is still a whole frame with a CRC, but with length 8, count
        // 0 and bit 0x4000 set in the command: a read, command 2, comes back as 0x4002.
        const auto expectNothing = [&](const Bytes& reply, std::uint16_t command) {
            ASSERT_EQ(reply.size(), 18u) << toHex(reply);
            EXPECT_EQ(scalesim::getU16(&reply[2]), 8);
            EXPECT_EQ(scalesim::getU16(&reply[4]), 0);
            EXPECT_EQ(scalesim::getU16(&reply[11]), command | 0x4000);
            EXPECT_TRUE(crcOk(reply, 2, 14));
        };

        if (c.width == 0) {
            expectRecord(ask(2, 0), 2, b);
            expectRecord(ask(3, 0), 3, b);
        } else {
            // Tare keys 7 and 200 show the difference: asked for 8, command 2 finds nothing, while
            // command 3 goes on to 200.
            expectRecord(ask(2, c.low), 2, a);
            expectNothing(ask(2, c.low + 1), 2);
            expectRecord(ask(3, c.low + 1), 3, b);
            expectRecord(ask(3, c.high), 3, b);
            // Asks past the last key only if the next number still fits the width. For one byte
            // the limit is 0xFF, so 201 is asked for; a key of 0xFF would wrap to 0 and find the
            // first record. The width is at least 1 here, so the shift stays below 32.
            if (c.high < 0xFFFFFFFFu >> (8 * (4 - c.width))) expectNothing(ask(3, c.high + 1), 3);
        }

        // The delete carries the key and zeros, unlike the stored fill, so it must work by key
        // alone.
        client.send(frame(c.type, 1, 1, c.size, record(c.size, c.low, c.width, 0)));
        ASSERT_EQ(client.read(1), Bytes{0x06});
        expectNothing(ask(2, c.low), 2);
        // The clear takes one record of 8 bytes whatever the type's own record size is. For the
        // keyed types the high record is still stored at this point, so the empty store below is
        // this command's doing.
        client.send(frame(c.type, 8, 1, 8, Bytes(8, 0)));
        ASSERT_EQ(client.read(1), Bytes{0x06});
        EXPECT_TRUE(sim.records(c.type).empty());
    }
}

TEST_F(SimulatorTest, PluFramesCarrySeveralRecords) {
    Client client(sim.port());
    Bytes recs;
    // Keys 10 to 80, each record filled with its own index, so a record cut out at the wrong
    // offset shows in its key or its fill.
    for (std::uint32_t k = 1; k <= 8; ++k) {
        const Bytes r = record(68, k * 10, 4, static_cast<std::uint8_t>(k));
        recs.insert(recs.end(), r.begin(), r.end());
    }
    client.send(frame(207, 0, 8, 68, recs));
    // The 8 records, 544 bytes in all, are one frame and get one ACK.
    EXPECT_EQ(client.read(1), Bytes{0x06});
    EXPECT_EQ(sim.records(207).size(), 8u);
    // The last record is the one most displaced if the records were split at a wrong size.
    EXPECT_EQ(sim.record(207, 80), record(68, 80, 4, 8));
}

TEST_F(SimulatorTest, RefusesFramesItCannotTake) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    // Each frame has a good CRC, since frame() computes it, so the NAK must come from the
    // contents. The last one claims 2 records of 6 bytes but carries 6 bytes instead of 12.
    const Case cases[] = {
        {"record size not the type's", frame(215, 0, 1, 8, Bytes(8, 1))},
        {"unknown data type", frame(999, 0, 1, 6, Bytes(6, 1))},
        {"count and size disagree with the length", frame(215, 0, 2, 6, Bytes(6, 1))},
    };
    // One connection serves all the cases, so a refused frame must also be taken off the stream
    // whole, or the next answer would be wrong.
    Client client(sim.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.send(c.frame);
        EXPECT_EQ(client.read(1), Bytes{0x15});
    }
    EXPECT_TRUE(sim.records(215).empty());
}

TEST_F(SimulatorTest, ClockFrameAndVariantAnswer) {
    const Bytes clock = {0x05, 0x03, 0x18, 0x0E, 0x07, 0x09};
    Client client(sim.port());
    client.send(frame(238, 0, 1, 6, clock));
    EXPECT_EQ(client.read(1), Bytes{0x06});
    // The clock is kept as the six bytes that were sent, not converted.
    EXPECT_EQ(sim.clock(), clock);

    // From here on the simulator answers as the variant: 102 takes the place of the ACK and of the
    // status byte, and the second argument shows up in the command word of a data reply.
    sim.setVariantMode(true, 0x23);
    client.send(frame(238, 0, 1, 6, clock));
    EXPECT_EQ(client.read(1), Bytes{102});
    // Command 255 of the clock type reads the clock; the record sent with it is only there to make
    // the frame whole.
    client.send(frame(238, 255, 1, 6, clock));
    const Bytes reply = client.readDataReply();
    ASSERT_EQ(reply.size(), 24u) << toHex(reply);
    EXPECT_EQ(reply[0], 102);
    // The variant's number sits in bits 4 to 11 of the command word: 0x0230 shifted right by 4
    // gives 0x23.
    EXPECT_EQ((scalesim::getU16(&reply[11]) >> 4) & 0xFF, 0x23);
    EXPECT_TRUE(crcOk(reply, 2, 20));
}

// Reads a report the way the host's range loop does: the selector first,
// then the page's key + 1 over the selector's first bytes, until the key is
// 0 or the scale finds nothing. Gives the pages received.
std::vector<Bytes> readReport(const Client& client, std::uint16_t size, std::uint16_t kind,
                              std::size_t perPage, unsigned width, Bytes selector,
                              bool& endedWithNothing) {
    // A page has a fixed length, with empty slots as zeros, so the reply size is known before it
    // is read.
    const std::size_t dataLen = perPage * size;
    std::vector<Bytes> pages;
    // The request carries one whole record, so the selector is padded with zeros to the report's
    // record size. It is passed by value because the loop overwrites its start.
    selector.resize(size, 0);
    endedWithNothing = false;
    // The bound ends the loop even if the simulator went on giving pages for ever.
    for (int round = 0; round < 50; ++round) {
        client.send(frame(909, 3, 1, size, selector));
        const Bytes reply = client.readReportOrData(dataLen);
        if (reply.empty()) break;
        if (reply[0] != 0x02) {
            // Only the 18-byte data reply with the 0x4000 bit counts as finding nothing. Silence
            // or any other answer also ends the read but leaves the flag false, so the caller can
            // tell them apart.
            endedWithNothing = reply.size() == 18 && (scalesim::getU16(&reply[11]) & 0x4000);
            break;
        }
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(reply.size(), dataLen + 7);
        EXPECT_EQ(scalesim::getU16(&reply[1]), 909);
        EXPECT_EQ(scalesim::getU16(&reply[3]), kind);
        EXPECT_TRUE(crcOk(reply, 1, dataLen + 4));
        // The data follows the STX, the code and the kind, 5 bytes in all.
        const Bytes data(reply.begin() + 5, reply.begin() + 5 + static_cast<long>(dataLen));
        pages.push_back(data);
        std::uint32_t key = 0;
        // The page's key is that of its first record, low byte first. With 7 records at 5 to a
        // page, the first key is 1 and the next selector starts with 2, yet the next page is
        // expected to begin at record 6: the selector means the following page, not a record
        // number.
        for (unsigned i = 0; i < width; ++i) key |= std::uint32_t{data[i]} << (8 * i);
        if (key == 0) break;
        ++key;
        for (unsigned i = 0; i < width; ++i)
            selector[i] = static_cast<std::uint8_t>(key >> (8 * i));
    }
    return pages;
}

TEST_F(SimulatorTest, ReportPagesDeliverEveryRecordOnceAndEnd) {
    const Bytes pluSelector = {0x00, 0x0C, 0, 0, 0, 0x0C, 0, 0, 0};
    const Bytes nonPluSelector = {0x00, 0x3F, 0x42, 0x0F, 0x00, 0x3F, 0x42, 0x0F, 0x00};
    // One report: its code, record size and kind, the records to a page, the width of the key, the
    // first selector, and how many records to store. The key must be able to hold the highest
    // record number.
    struct Case {
        const char* what;
        std::uint16_t code, size, kind;
        std::size_t perPage;
        unsigned width;
        Bytes selector;
        std::size_t records;  // given as report data, numbered 1, 2, ...
    };
    const Case cases[] = {
        {"non-PLU, 7 records: a short second page", 4002, 58, 2, 5, 2, nonPluSelector, 7},
        {"non-PLU, exactly one page", 4002, 58, 2, 5, 2, nonPluSelector, 5},
        {"scale report, 3 one-record pages", 4003, 12, 1, 1, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"price change, key of one byte", 4006, 18, 2, 5, 1, {2, 9, 0, 0, 0, 0, 0, 0, 0}, 12},
        {"time report", 4007, 496, 3, 1, 1, {3, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"PLU totals given as data", 4001, 58, 0, 5, 2, pluSelector, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data;
        for (std::size_t i = 1; i <= c.records; ++i) {
            // the last byte marks the record
            Bytes r = record(c.size - 1, static_cast<std::uint32_t>(i), c.width, 0);
            // Record 7 starts with 07 and ends with 87, so a lost, doubled or shifted record
            // changes the bytes compared below.
            r.push_back(static_cast<std::uint8_t>(0x80 + i));
            data.insert(data.end(), r.begin(), r.end());
        }
        sim.setReportData(c.code, data);
        Client client(sim.port());
        bool nothing = false;
        const auto pages =
            readReport(client, c.size, c.kind, c.perPage, c.width, c.selector, nothing);
        EXPECT_TRUE(nothing) << "the read ends on a reply that finds nothing";
        // The division rounds up: 7 records at 5 to a page make (7 + 4) / 5 = 2 pages, and 5
        // records make 1.
        EXPECT_EQ(pages.size(), (c.records + c.perPage - 1) / c.perPage);
        Bytes got;
        for (const Bytes& p : pages) got.insert(got.end(), p.begin(), p.end());
        Bytes expected = data;
        // For 7 records of 58 bytes, two pages are 580 bytes and the records 406, so 174 zero
        // bytes are expected at the end.
        expected.resize(pages.size() * c.perPage * c.size, 0);  // empty slots pad the last page
        EXPECT_EQ(got, expected);
        // A new read on the same connection starts again at the first page.
        EXPECT_EQ(readReport(client, c.size, c.kind, c.perPage, c.width, c.selector, nothing),
                  pages);
        // The simulator is shared by the cases, so the data is taken back before the next one.
        sim.setReportData(c.code, {});
    }
}

TEST_F(SimulatorTest, PluTotalsComeFromThePluStore) {
    // PLU 12, item code "0000000000012", "Apple" padded with blanks, price 1.25.
    const auto plu = [](std::uint32_t number, const char* name) {
        Bytes r(68, 0);
        for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(number >> (8 * i));
        const std::string code = std::string(11, '0') + std::to_string(number);
        std::copy(code.end() - 13, code.end(), r.begin() + 4);
        // The name field has 28 bytes. Blanks go in first and the name over them, so whatever the
        // name does not reach stays blank.
        std::fill(r.begin() + 17, r.begin() + 45, ' ');
        std::copy(name, name + std::strlen(name), r.begin() + 17);
        // The price is in hundredths, and 125 fits into its low byte.
        r[46] = 125;
        return r;
    };
    // Stored out of order on purpose: the report is expected in ascending order of number.
    for (std::uint32_t n : {12u, 3u, 40u, 41u, 50u, 60u, 77u}) sim.putRecord(207, plu(n, "Apple"));
    Client client(sim.port());
    // A read broken off after its first page; the next read starts over.
    client.send(frame(909, 3, 1, 58, Bytes(58, 0)));
    // A full page of 5 records of 58 bytes is 290 bytes, and STX, code, kind and CRC add 7.
    ASSERT_EQ(client.readReportOrData(290).size(), 297u);
    bool nothing = false;
    const auto pages = readReport(client, 58, 0, 5, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, nothing);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(nothing);
    std::vector<std::uint32_t> numbers;
    for (const Bytes& p : pages)
        for (std::size_t i = 0; i < 5; ++i) numbers.push_back(scalesim::getU16(&p[i * 58]));
    // Seven PLUs fill one page and two slots of the next; the three empty slots read as number 0.
    // The low 16 bits are enough for these numbers.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 12, 40, 41, 50, 60, 77, 0, 0, 0}));
    // PLU 12 (the second slot): quantity 1 + 12 mod 10 = 3, amount A 3 x 1.25.
    const Bytes& p = pages[0];
    // The string is built up to the first zero byte, so this also checks that the code is
    // terminated inside its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[58 + 4])), "0000000000012");
    // The blanks that pad the name in the store do not come back in the report.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[58 + 18])), "Apple");
    EXPECT_EQ(scalesim::getU16(&p[58 + 46]), 375);
    EXPECT_EQ(scalesim::getU16(&p[58 + 50]), 125);
    EXPECT_EQ(scalesim::getU16(&p[58 + 54]), 3);
}

// The blocks build on each other: the tare stored in the first is what the later reads return and
// what the refused deletes must leave. Each fault has to be off again before a block that does not
// expect it.
TEST_F(SimulatorTest, FaultsOnDemand) {
    const Bytes tareRead = frame(215, 2, 1, 6, {0x01, 0, 0, 0, 0, 0});
    const Bytes tareDelete = frame(215, 1, 1, 6, {0x01, 0, 0, 0, 0, 0});
    const Bytes plusCleared = frame(207, 8, 1, 8, Bytes(8, 0));
    // Gives the clear of the PLUs, sent further down, a record that it could remove.
    sim.putRecord(207, record(68, 5, 4, 0));
    {
        SCOPED_TRACE("no reply to the next frame; it is still carried out");
        sim.dropReplies(1);
        Client client(sim.port());
        client.send(kTareWrite);
        // A short time-out is enough here, as silence is the expected result.
        EXPECT_TRUE(client.read(1, 200).empty());
        EXPECT_TRUE(sim.record(215, 1).has_value());
        client.send(kTareWrite);
        EXPECT_EQ(client.read(1), Bytes{0x06});
    }
    {
        SCOPED_TRACE("reply after a delay");
        sim.setReplyDelay(std::chrono::milliseconds(80));
        Client client(sim.port());
        // Taken before the send, so that the time measured includes the whole delay and the lower
        // bound holds.
        const auto t0 = std::chrono::steady_clock::now();
        client.send(kTareWrite);
        EXPECT_EQ(client.read(1), Bytes{0x06});
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(80));
        sim.setReplyDelay(std::chrono::milliseconds(0));
    }
    {
        SCOPED_TRACE("reply in two segments");
        // The pause between the halves is long enough for each receive call to get only one of
        // them. The reply of 24 bytes is cut into 12 and 12.
        sim.setSplitReplies(true, std::chrono::milliseconds(150));
        Client client(sim.port());
        client.send(tareRead);
        const Bytes first = client.recvOnce();
        EXPECT_EQ(first.size(), 12u) << toHex(first);
        const Bytes second = client.recvOnce();
        EXPECT_EQ(second.size(), 12u) << toHex(second);
        sim.setSplitReplies(false);
    }
    {
        SCOPED_TRACE("wrong CRC in replies");
        sim.setCorruptCrc(true);
        Client client(sim.port());
        client.send(tareRead);
        const Bytes reply = client.readDataReply();
        // Only the CRC is wrong; the reply has its full size, so a reader can still find its end.
        ASSERT_EQ(reply.size(), 24u);
        EXPECT_FALSE(crcOk(reply, 2, 20));
        sim.setCorruptCrc(false);
    }
    {
        SCOPED_TRACE("NAK to deletes only");
        // This mode covers both ways to delete, command 1 for one record and command 8 for all,
        // and lets writes through.
        sim.setNak(scalesim::NakMode::Deletes);
        Client client(sim.port());
        for (const Bytes& f : {tareDelete, plusCleared}) {
            client.send(f);
            EXPECT_EQ(client.read(1), Bytes{0x15});
        }
        // A refused delete must not be carried out: both the tare and the PLU are still there.
        EXPECT_TRUE(sim.record(215, 1).has_value());
        EXPECT_EQ(sim.records(207).size(), 1u);
        client.send(kTareWrite);
        EXPECT_EQ(client.read(1), Bytes{0x06});
    }
    {
        SCOPED_TRACE("NAK to every frame");
        sim.setNak(scalesim::NakMode::All);
        // The earlier blocks left tare 1 in the store; without this the check that the refused
        // write stored nothing would fail.
        sim.clearStore();
        Client client(sim.port());
        client.send(kTareWrite);
        EXPECT_EQ(client.read(1), Bytes{0x15});
        EXPECT_FALSE(sim.record(215, 1).has_value());
        sim.setNak(scalesim::NakMode::None);
    }
    {
        SCOPED_TRACE("connection closed on the second frame");
        // The first frame is answered as usual; the second gets the close in place of its ACK.
        sim.closeAfterFrames(2);
        Client client(sim.port());
        client.send(kTareWrite);
        EXPECT_EQ(client.read(1), Bytes{0x06});
        client.send(kTareWrite);
        EXPECT_TRUE(client.closedByPeer());
        Client again(sim.port());
        again.send(kTareWrite);
        EXPECT_EQ(again.read(1), Bytes{0x06}) << "the fault fires once";
    }
}

TEST_F(SimulatorTest, FaultsThatShapeTheStream) {
    const Bytes tareRead = frame(215, 2, 1, 6, {0x01, 0, 0, 0, 0, 0});
    sim.putRecord(215, {0x01, 0, 0xE8, 0x03, 0, 0});
    {
        SCOPED_TRACE("split at byte 3");
        // Faults are given as text here; the result tells whether the text was accepted, so a
        // misspelt one fails at once instead of testing nothing.
        ASSERT_TRUE(sim.setFault("split-at=3"));
        Client client(sim.port());
        client.send(tareRead);
        EXPECT_EQ(client.recvOnce().size(), 3u);
        // The remaining 21 of the 24 bytes follow, so the split loses nothing.
        EXPECT_EQ(client.read(21).size(), 21u);
    }
    {
        SCOPED_TRACE("byte by byte");
        // A fault stays set until it is cleared, and without this the split would act on the next
        // block as well.
        sim.clearFaults();
        ASSERT_TRUE(sim.setFault("trickle=20"));
        Client client(sim.port());
        client.send(tareRead);
        // Four receives of one byte each are enough to show the pauses; the rest is left unread
        // when the client goes.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(client.recvOnce().size(), 1u) << i;
    }
    {
        SCOPED_TRACE("reset instead of an answer");
        sim.clearFaults();
        ASSERT_TRUE(sim.setFault("reset-after=1"));
        Client client(sim.port());
        client.send(kTareWrite);
        // A reset is checked apart from an orderly close, which closedByPeer covers.
        EXPECT_TRUE(client.resetByPeer());
    }
    {
        SCOPED_TRACE("bytes that never end, until the client goes");
        sim.clearFaults();
        ASSERT_TRUE(sim.setFault("endless"));
        Client client(sim.port());
        client.send(kTareWrite);
        // Far more than any real reply holds, so the stream has clearly no end. The client is
        // destroyed at the end of the block, and that has to free the simulator from sending.
        const Bytes lots = client.read(200000);
        EXPECT_EQ(lots.size(), 200000u);
        EXPECT_EQ(lots.front(), 0xA5);
        EXPECT_EQ(lots.back(), 0xA5);
    }
    sim.clearFaults();
    Client after(sim.port());
    after.send(kTareWrite);
    EXPECT_EQ(after.read(1), Bytes{0x06}) << "faults cleared, the scale answers again";
}

// A slow link: each reply leaves the latency after its own request, so
// requests in flight are answered together, not one latency after another.
class SimulatorLatency : public ::testing::Test {
  protected:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLatency{200};

    // Static, so that it can build the options while the fixture's members are still being
    // initialised.
    static scalesim::Options slow() {
        scalesim::Options o;
        o.latency = kLatency;
        return o;
    }
    void SetUp() override { ASSERT_TRUE(started(sim)); }
    scalesim::Simulator sim{slow()};
};

// Writes and reads of four tares, each read seeing the write before it.
Bytes writesAndReads() {
    Bytes stream;
    for (std::uint8_t key = 1; key <= 4; ++key) {
        // Each key gets its own value, E8 01 for key 1 and E8 02 for key 2, so a read answered out
        // of turn or before its write shows in the bytes.
        for (const Bytes& f : {frame(215, 0, 1, 6, {key, 0, 0xE8, key, 0, 0}),
                               frame(215, 2, 1, 6, {key, 0, 0, 0, 0, 0})})
            stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

TEST_F(SimulatorLatency, FramesInFlightAreAnsweredTogetherInOrder) {
    const Bytes stream = writesAndReads();
    // What the same frames get one by one from a simulator without latency.
    Bytes expected;
    {
        // Serves as the reference: the replies are compared with those of another simulator, not
        // with bytes written out by hand.
        scalesim::Simulator quick;
        ASSERT_TRUE(started(quick));
        Client client(quick.port());
        client.send(stream);
        // Each of the four pairs gives one ACK byte and one data reply of 24 bytes, 100 bytes in
        // all.
        expected = client.read(4 * (1 + 24));
        ASSERT_EQ(expected.size(), 4u * (1 + 24));
    }
    Client client(sim.port());
    const auto t0 = Clock::now();
    client.send(stream);
    // The first byte is read by itself, to time when the earliest reply leaves.
    const Bytes first = client.read(1, 2000);
    const auto firstAt = Clock::now() - t0;
    const Bytes rest = client.read(expected.size() - 1, 4000);
    const auto lastAt = Clock::now() - t0;
    ASSERT_EQ(first.size(), 1u);
    Bytes got = first;
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(toHex(got), toHex(expected)) << "the same replies, in request order";
    EXPECT_GE(firstAt, kLatency) << "no reply before the latency";
    // The bound is 800 ms, between one latency of 200 ms and the 1600 ms of eight in a row, which
    // leaves room for a slow machine.
    EXPECT_LT(lastAt, 4 * kLatency) << "8 replies overlap; one after another would take 1.6 s";
}

TEST_F(SimulatorLatency, FaultsStillActAndAddToIt) {
    enum class End { Stays, Closed, Reset };
    // A fault, how many writes are sent together, the bytes that must come back, the least time
    // they take, and what state the connection is left in.
    struct Case {
        const char* fault;
        int frames;  // tare writes sent at once
        Bytes replies;
        std::chrono::milliseconds atLeast;
        End end;
    };
    // The reply lists are shorter than the frames where a fault swallows an answer: with drop=1
    // two writes give one ACK, and with close-after=2 the first of three is answered before the
    // close.
    const Case cases[] = {
        {"nak=all", 2, {0x15, 0x15}, kLatency, End::Stays},
        {"delay=100", 1, {0x06}, kLatency + std::chrono::milliseconds(100), End::Stays},
        {"drop=1", 2, {0x06}, kLatency, End::Stays},
        {"close-after=2", 3, {0x06}, kLatency, End::Closed},
        {"reset-after=2", 2, {0x06}, kLatency, End::Reset},
        {"split-at=1", 1, {0x06}, kLatency, End::Stays},
    };
    const Bytes tareRead = frame(215, 2, 1, 6, {0x01, 0, 0, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        sim.clearFaults();
        ASSERT_TRUE(sim.setFault(c.fault));
        Client client(sim.port());
        Bytes stream;
        for (int i = 0; i < c.frames; ++i)
            stream.insert(stream.end(), kTareWrite.begin(), kTareWrite.end());
        const auto t0 = Clock::now();
        client.send(stream);
        EXPECT_EQ(client.read(c.replies.size(), 2000), c.replies);
        // A lower bound only. A delay comes on top of the latency, so delay=100 must take at least
        // 300 ms.
        EXPECT_GE(Clock::now() - t0, c.atLeast);
        switch (c.end) {
            case End::Stays:
                // A data reply starts with its status byte: nothing else was queued.
                client.send(tareRead);
                // Under nak=all the read is refused too and gives 0x15; otherwise the status byte
                // is 0x00. A leftover ACK would show as 0x06 here.
                EXPECT_EQ(client.read(1, 2000), Bytes(1, c.replies[0] == 0x15 ? 0x15 : 0x00));
                break;
            case End::Closed:
                EXPECT_TRUE(client.closedByPeer());
                break;
            case End::Reset:
                EXPECT_TRUE(client.resetByPeer());
                break;
        }
    }
}

// A client that floods frames without reading is held back: at most a
// bounded number of replies wait, and every frame is still answered.
TEST(SimulatorLatencyFlood, IsHeldBackNotQueuedWithoutLimit) {
    using Clock = std::chrono::steady_clock;
    // Must be greater than kMaxWaitingReplies, or the flood would never reach the limit.
    constexpr std::size_t kFrames = 600;
    scalesim::Options options;
    // Long enough that the count below, taken after about 350 ms at most, comes before the first
    // reply leaves and makes room for another frame.
    options.latency = std::chrono::milliseconds(500);
    scalesim::Simulator sim(options);
    ASSERT_TRUE(started(sim));
    Bytes stream;
    for (std::size_t i = 0; i < kFrames; ++i)
        stream.insert(stream.end(), kTareWrite.begin(), kTareWrite.end());
    Client client(sim.port());
    const auto t0 = Clock::now();
    client.send(stream);
    // Before the first reply is due, as many frames as replies may wait are
    // carried out, and no more.
    while (sim.frames().size() < scalesim::kMaxWaitingReplies &&
           Clock::now() - t0 < std::chrono::milliseconds(300))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above ends as soon as the limit is reached; this pause gives a frame beyond it the
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t carriedOut = sim.frames().size();
    const auto checkedAt = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_EQ(carriedOut, scalesim::kMaxWaitingReplies)
        << "counted " << checkedAt.count() << " ms after the flood, before the first reply";
    // Held back does not mean dropped: once replies leave, the remaining frames are taken, and all
    // 600 are acknowledged.
    EXPECT_EQ(client.read(kFrames, 5000), Bytes(kFrames, 0x06));
    EXPECT_EQ(sim.frames().size(), kFrames);
}

TEST(SimulatorLimits, IdleConnectionsAreClosed) {
    scalesim::Options options;
    options.idleTimeout = std::chrono::milliseconds(150);
    scalesim::Simulator sim(options);
    ASSERT_TRUE(started(sim));
    Client busy(sim.port());
    Client idle(sim.port());
    const auto t0 = std::chrono::steady_clock::now();
    // Four rounds of 80 ms last 320 ms, more than twice the time-out, while no gap between two
    // frames comes near 150 ms. The busy connection stays open only if each frame starts its time
    // anew.
    for (int i = 0; i < 4; ++i) {
        busy.send(kTareWrite);
        EXPECT_EQ(busy.read(1), Bytes{0x06});
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    EXPECT_TRUE(idle.closedByPeer());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    busy.send(kTareWrite);
    EXPECT_EQ(busy.read(1), Bytes{0x06}) << "a connection in use stays";
    // Exactly one close for idleness, so it was the idle connection and not the busy one.
    EXPECT_EQ(sim.connections().idleClosed, 1u);
}

// A frame must be whole within the idle time-out of its first byte, however
// often its bytes come; a frame that takes its time but makes it is served.
TEST(SimulatorLimits, AFrameMustBeWholeWithinTheIdleTimeOut) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr milliseconds kIdle{150};
    Bytes twoFrames = kTareWrite;
    twoFrames.insert(twoFrames.end(), kTareWrite.begin(), kTareWrite.end());
    // The bytes from from up to but not including to, so neighbouring pieces share a bound.
    const auto piece = [](const Bytes& b, std::size_t from, std::size_t to) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                     b.begin() + static_cast<std::ptrdiff_t>(to));
    };
    struct Send {
        Bytes bytes;
        milliseconds pauseAfter;
    };
    // A list of sends with pauses, and its result: how many frames are acknowledged and whether
    // the simulator closes the connection.
    struct Case {
        const char* name;
        std::vector<Send> sends;
        std::size_t acks;  // answers expected
        bool closed;       // closed by the simulator
    };
    std::vector<Send> inTime, overlapping, trickled, garbage;
    // Three pieces 50 ms apart, three times: 300 ms in all, each frame in 100.
    for (int i = 0; i < 3; ++i) {
        // The pieces are 8, 8 and 7 bytes, together the 23 of the frame.
        inTime.push_back({piece(kTareWrite, 0, 8), milliseconds(50)});
        inTime.push_back({piece(kTareWrite, 8, 16), milliseconds(50)});
        inTime.push_back({piece(kTareWrite, 16, 23), milliseconds(0)});
    }
    // Each send ends a frame and begins the next, 100 ms apart: the next
    // frame's time runs from the send that began it.
    overlapping.push_back({piece(twoFrames, 0, 10), milliseconds(100)});
    // The 23 bytes from 10 to 33 are the last 13 of one frame and the first 10 of the next. As
    // both frames are the same, the slice fits again each time, and the piece from 10 to 23 after
    // the loop ends the fourth frame.
    for (int i = 0; i < 3; ++i)
        overlapping.push_back({piece(twoFrames, 10, 33), milliseconds(100)});
    overlapping.push_back({piece(twoFrames, 10, 23), milliseconds(0)});
    // A byte every 30 ms of a frame never finished, and of garbage.
    for (std::size_t i = 0; i + 1 < kTareWrite.size(); ++i)
        trickled.push_back({piece(kTareWrite, i, i + 1), milliseconds(30)});
    // 0x55 is not an STX, so no frame ever begins; the time-out must act on such bytes as well.
    for (int i = 0; i < 22; ++i) garbage.push_back({Bytes{0x55}, milliseconds(30)});
    const Case cases[] = {
        {"a frame in pieces, each in time", inTime, 3, false},
        {"a frame begun in the send that ends the last", overlapping, 4, false},
        {"a byte at a time of a frame never finished", trickled, 0, true},
        {"a byte at a time of garbage", garbage, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scalesim::Options options;
        options.idleTimeout = kIdle;
        scalesim::Simulator sim(options);
        ASSERT_TRUE(started(sim));
        Client client(sim.port());
        std::size_t acks = 0;
        bool closed = false;
        const auto t0 = Clock::now();
        Clock::duration closedAfter{};
        for (const Send& send : c.sends) {
            // The base's send reports failure as a bool. The client's own would fail the test,
            // though a connection closed by the simulator is expected in some cases.
            if (!client.LoopbackClient::send(send.bytes)) break;
            // What comes back within the pause: ACKs, or the close.
            const auto until = Clock::now() + send.pauseAfter;
            // The body runs at least once, so even a send without a pause looks for an answer.
            do {
                std::uint8_t b[16];
                // Rounded up to whole milliseconds: rounded down, the last part of a millisecond
                // would become a time-out of 0 and the loop would spin.
                const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
                const ssize_t n = client.receiveSome(
                    b, sizeof b, static_cast<int>(std::max<long long>(0, left.count())));
                // 0 means the simulator closed the connection. An error other than the time-out,
                // such as a reset, counts as closed too; a time-out only means that nothing came.
                if (n == 0 || (n < 0 && errno != ETIMEDOUT)) {
                    closed = true;
                    closedAfter = Clock::now() - t0;
                    break;
                }
                // After a time-out n is negative and the loop does not run.
                for (ssize_t i = 0; i < n; ++i) acks += b[i] == 0x06 ? 1 : 0;
            } while (Clock::now() < until);
            if (closed) break;
        }
        if (!closed) {
            // Collects the answers still due. The comparison comes first because the sizes are
            // unsigned, and the difference would wrap if more had come than expected.
            acks += client.read(c.acks > acks ? c.acks - acks : 0, 500).size();
            closed = client.closedByPeer(0);
        }
        EXPECT_EQ(acks, c.acks);
        EXPECT_EQ(closed, c.closed);
        if (c.closed) {
            EXPECT_GE(closedAfter, kIdle);
            // The trickled bytes go on for 22 x 30 = 660 ms. A timer restarted by each byte would
            // not close the connection before 550 ms, so this bound tells the two apart.
            EXPECT_LT(closedAfter, kIdle + milliseconds(400));
            EXPECT_EQ(sim.connections().idleClosed, 1u);
        }
    }
}

// Slow writers that never finish a frame cannot hold every place for long:
// each is closed, and a new client is served.
TEST(SimulatorLimits, SlowWritersFreeTheirPlaces) {
    using Clock = std::chrono::steady_clock;
    scalesim::Options options;
    options.idleTimeout = std::chrono::milliseconds(150);
    // As many places as there are slow writers, so that they fill the simulator completely.
    options.maxConnections = 4;
    scalesim::Simulator sim(options);
    ASSERT_TRUE(started(sim));
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 4; ++i) slow.push_back(std::make_unique<Client>(sim.port()));
    std::vector<bool> closed(slow.size(), false);
    const auto t0 = Clock::now();
    std::size_t open = slow.size();
    // Each round gives every open writer one more byte of the frame. The last byte is never sent,
    // so no frame is completed.
    for (std::size_t byte = 0; open > 0 && byte + 1 < kTareWrite.size(); ++byte) {
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (closed[i]) continue;
            std::uint8_t b;
            // A time-out of 0 only looks whether the close has arrived, without slowing the other
            // writers.
            const ssize_t n = slow[i]->receiveSome(&b, 1, 0);
            if (n == 0 || (n < 0 && errno != ETIMEDOUT) ||
                !slow[i]->LoopbackClient::send(&kTareWrite[byte], 1)) {
                closed[i] = true;
                --open;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(open, 0u) << "a slow writer still holds its place";
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
    // A client can see its close before the simulator has counted the place as free. Without the
    // wait, the next client might be refused.
    for (int i = 0; i < 100 && sim.connections().open > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Client next(sim.port());
    next.send(kTareWrite);
    EXPECT_EQ(next.read(1), Bytes{0x06});
    EXPECT_EQ(sim.connections().idleClosed, 4u);
    // Neither the slow writers nor the client after them were turned away; the places were freed
    // by the idle time-out.
    EXPECT_EQ(sim.connections().refused, 0u);
}

TEST(SimulatorLimits, ConnectionsPastTheLimitAreRefusedAtOnce) {
    scalesim::Options options;
    options.maxConnections = 2;
    scalesim::Simulator sim(options);
    ASSERT_TRUE(started(sim));
    // Held by a pointer so that it can be closed in the middle of the test while the others stay
    // connected.
    auto first = std::make_unique<Client>(sim.port());
    Client second(sim.port());
    // An answered frame proves that the simulator has taken the connection. Only then are both
    // places surely in use when the third client comes.
    for (const Client* c : {first.get(), &second}) {
        c->send(kTareWrite);
        EXPECT_EQ(c->read(1), Bytes{0x06});
    }
    {
        Client third(sim.port());
        EXPECT_TRUE(third.resetByPeer()) << "refused at once, not left waiting";
    }
    EXPECT_EQ(sim.connections().refused, 1u);
    EXPECT_EQ(sim.connections().open, 2u);
    // A place comes free when a client goes.
    first.reset();
    // The simulator notices the close in its own time, so the place is awaited for up to a second
    // before the fourth client connects.
    for (int i = 0; i < 100 && sim.connections().open > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Client fourth(sim.port());
    fourth.send(kTareWrite);
    EXPECT_EQ(fourth.read(1), Bytes{0x06});
}

TEST(SimulatorConcurrency, ServesClientsAtOnceAndStopsPromptly) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    std::vector<std::thread> clients;
    for (std::uint32_t t = 0; t < 4; ++t) {
        // t is captured by value, as the loop variable changes while the threads run.
        clients.emplace_back([&sim, t] {
            Client client(sim.port());
            for (std::uint32_t i = 0; i < 25; ++i) {
                // Thread 2 writes keys 2000 to 2024. The ranges do not overlap, so the 100 frames
                // leave 100 records and a lost write would show in the count.
                client.send(frame(207, 0, 1, 68, record(68, t * 1000 + i, 4, 0x11)));
                EXPECT_EQ(client.read(1), Bytes{0x06});
            }
        });
    }
    // The API is used while the connections are served.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // These writes go to one tare key, so they compete for the store without changing the number
    // of PLUs. The deadline keeps the loop from running for ever if frames are lost.
    while (sim.frames().size() < 100 && std::chrono::steady_clock::now() < deadline)
        sim.putRecord(215, Bytes(6, 3));
    for (auto& c : clients) c.join();
    EXPECT_EQ(sim.records(207).size(), 100u);

    // A reply held back for long, and an idle connection: stop ends both.
    sim.setReplyDelay(std::chrono::seconds(30));
    // Two states in which a connection may be when stop is called: one with a reply held back for
    // 30 s, one that never sent anything.
    Client waiting(sim.port());
    Client idle(sim.port());
    waiting.send(kTareWrite);
    // Time for the frame to be taken, so that its reply is already waiting when stop comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    sim.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(idle.closedByPeer());
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode writes the line ends as given, on any platform. An existing file is replaced.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

TEST(SimulatorState, DamagedStateFileStopsTheStartAndIsKept) {
    const scalelink::test::TempDir temp;
    const std::string path = temp.path("scalesim_bad_state");
    // Each text must be refused, the empty file included: an existing file without the first line
    // is not taken as an empty store.
    const char* damaged[] = {
        "",                                          // empty
        "some other file\n",                         // not a state file
        "scalesim-state 1\nrecord 215 0100e8\n0\n",  // a line that is no state line
        "scalesim-state 1\nrecord 215 0100e\n",      // odd number of hex digits
        "scalesim-state 1\nclock 0503\n",            // clock not six bytes
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        writeFile(path, text);
        scalesim::Options o;
        o.stateFile = path;
        {
            scalesim::Simulator sim(o);
            EXPECT_FALSE(sim.start());
            // The message names the file, so that a user knows which one to look at.
            EXPECT_NE(sim.error().find(path), std::string::npos) << sim.error();
        }
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The buffer is zeroed and one byte less is read than it holds, so the text is always
        // terminated for the comparison. The simulator is gone by now, so a write at its end would
        // be noticed too.
        char buf[128] = {};
        [[maybe_unused]] const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        EXPECT_STREQ(buf, text) << "left as it was";
    }
}

TEST(SimulatorState, ReportDataFromAFile) {
    const scalelink::test::TempDir temp;
    const std::string path = temp.path("scalesim_reports");
    // Shows what the format allows: comment lines, blanks before the code and anywhere between the
    // bytes, and either kind of line end.
    writeFile(path,
              "# scale report, two records\n"
              "4003 01000000 dc050000 07000000\n"
              "  4003 02 00 00 00  00000000 08000000\r\n");
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    std::string error;
    ASSERT_TRUE(sim.loadReportData(path, &error)) << error;
    Client client(sim.port());
    bool nothing = false;
    // Each record has 12 bytes and fills a page by itself, so the two lines of the file come back
    // as two pages.
    const auto pages = readReport(client, 12, 1, 1, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0}, nothing);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_BYTES(fromHex("01 00 00 00 dc 05 00 00 07 00 00 00"), pages[0]);
    EXPECT_BYTES(fromHex("02 00 00 00 00 00 00 00 08 00 00 00"), pages[1]);

    writeFile(path, "4003 0102\n4004 zz\n");
    EXPECT_FALSE(sim.loadReportData(path, &error));
    // The error must point at the second line, where zz is not hexadecimal, and not at the first.
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
}

TEST(SimulatorState, StoreSurvivesARestart) {
    const scalelink::test::TempDir temp;
    const std::string path = temp.path("scalesim_state");
    scalesim::Options o;
    o.stateFile = path;
    {
        // The block ends the first simulator before the second opens the same state file.
        scalesim::Simulator sim(o);
        ASSERT_TRUE(started(sim));
        Client client(sim.port());
        client.send(kTareWrite);
        // The ACK shows that the write has been carried out before the simulator goes.
        ASSERT_EQ(client.read(1), Bytes{0x06});
        // A record stored through the API has to survive as well as one that came over the wire.
        sim.putRecord(213, Bytes(100, 'm'));
    }
    {
        scalesim::Simulator sim(o);
        ASSERT_TRUE(started(sim));
        EXPECT_EQ(sim.record(215, 1), Bytes({0x01, 0x00, 0xE8, 0x03, 0x00, 0x00}));
        // Type 213 has a single slot and no key, so it is asked for with key 0.
        EXPECT_EQ(sim.record(213, 0), Bytes(100, 'm'));
    }
}

}  // namespace
