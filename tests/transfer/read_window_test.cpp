// scalelink_read_keys and scalelink_read_range against a simulator behind a
// slow link: whatever the window, the same records in the same order as
// stop-and-wait, the same result and last error on a refusal, a lone 6 or a
// time-out mid-way; and the range loop of ProcStrStream on a lone 6.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/data_types.h"
#include "support/simulator_fixture.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

using test::kPlu;
using test::kTare;

// A tare record whose weight tells it from the others.
Bytes tare(std::uint32_t key) {
    // The last argument is the width of the key in bytes: tares are keyed by one byte here, PLU
    // records by four.
    Bytes r = keyed(6, key, 1);
    // Key 5 gets 6 in byte 2. The cast wraps key 255 to 0, and the 256 possible one-byte keys
    // still give 256 different values, so a record delivered in the wrong place shows in its text.
    r[2] = static_cast<std::uint8_t>(key + 1);
    return r;
}

// What one call gave: its result, last error, the texts delivered and the
// requests the scale received.
struct Outcome {
    // The number of records delivered when the read ends well, -1 when it fails. A failed read can
    // still have delivered records, so texts is judged apart from it.
    int result;
    int error;
    std::vector<std::string> texts;
    std::size_t frames;
};

// Tests pass a read through run(), which gives an Outcome to hold against one expected list for
// several windows. onData collects what the library delivers, and the simulator's frames show what
// was asked.
class ReadsInFlight : public ::testing::Test {
  protected:
    // The library takes a plain function pointer, so the callback cannot capture the fixture. It
    // reaches the current test's texts through this pointer, which is valid only between SetUp and
    // TearDown.
    static inline std::vector<std::string>* m_texts = nullptr;
    static int SCALELINK_CALL onData(int, std::intptr_t value1, int value2) {
        // The length is passed on rather than searched for, so a record with zero bytes inside
        // arrives whole. The bytes form depends on this.
        m_texts->emplace_back(reinterpret_cast<const char*>(value1),
                              static_cast<std::size_t>(value2));
        return 0;
    }

    void SetUp() override {
        scalesim::Options options;
        // The delay keeps answers on their way long enough for a window above 1 to have several
        // requests outstanding. With instant answers the windows would hardly differ.
        options.latency = std::chrono::milliseconds(3);
        sim = std::make_unique<scalesim::Simulator>(options);
        ASSERT_TRUE(test::started(*sim));
        registry::RegisterHandlers(6);
        // Set before setup_line hands over onData, which dereferences the pointer without a check.
        m_texts = &texts;
        handle = setup_line(sim->descriptor().c_str(), nullptr, &onData, 0, 0);
        ASSERT_NE(handle, 0);
        ASSERT_EQ(scalelink_set_probe(handle, 0, 1), 0);
    }
    void TearDown() override {
        // The line goes first, while the simulator and m_texts still exist; onData would write
        // through a null pointer if it ran after the last line of this method.
        kill_line(handle);
        registry::clearRegistry();
        sim->stop();
        m_texts = nullptr;
    }

    void putTares(const std::vector<std::uint32_t>& keys) {
        for (std::uint32_t k : keys) sim->putRecord(kTare, tare(k));
    }

    // Runs one call from a known state: window set, old faults, frames and texts gone, at most one
    // fault armed. The line is closed afterwards, so nothing left on the connection by a fault can
    // reach the next run.
    template <class Call>
    Outcome run(int window, const char* fault, Call call) {
        EXPECT_EQ(scalelink_set_window(handle, window), 0);
        sim->clearFaults();
        if (fault) {
            EXPECT_TRUE(sim->setFault(fault)) << fault;
        }
        // Cleared last before the call, so that the frame count holds this call's requests alone.
        sim->clearFrames();
        texts.clear();
        const int result = call();
        // Read straight after the call, before close_line or another library function can change
        // the last error.
        const int error = scalelink_last_error();
        sim->clearFaults();
        close_line(handle);
        return {result, error, texts, sim->frames().size()};
    }

    Outcome keys(int window, const std::vector<unsigned>& k, const char* fault = nullptr) {
        return run(window, fault, [&] {
            return scalelink_read_keys(handle, kTare, k.data(),
                                       static_cast<unsigned long>(k.size()));
        });
    }
    Outcome range(int window, unsigned first, unsigned last, const char* fault = nullptr) {
        return run(window, fault, [&] { return scalelink_read_range(handle, kTare, first, last); });
    }

    // Built in SetUp and not as a plain member, because the latency has to be in the options the
    // simulator is constructed with.
    std::unique_ptr<scalesim::Simulator> sim;
    std::vector<std::string> texts;
    int handle = 0;
};

// The texts a read delivers for these tare records: the type's own text form
// with the separator ",".
std::vector<std::string> tareTexts(const std::vector<unsigned>& keys) {
    std::vector<std::string> texts;
    for (unsigned k : keys) {
        const Bytes r = tare(k);
        char text[256] = {};
        // A conversion that fails or gives nothing adds an empty text instead of being skipped, so
        // the list keeps one entry per key and a comparison fails at the right place.
        const int n = BinToStrTare(r.data(), r.size(), text, sizeof text, ",");
        texts.emplace_back(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return texts;
}

// Results follow the order of the request list, not key order. A key that is not held is passed
// over without an error: keys 4 to 13 make ten requests, deliver 5, 8 and 13, and return 3.
TEST_F(ReadsInFlight, KeyedReadsGiveTheFoundRecordsInTheOrderOfTheKeys) {
    putTares({1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233});
    struct Case {
        const char* why;
        std::vector<unsigned> keys;
        std::vector<unsigned> found;
    };
    const Case cases[] = {
        {"all held, out of key order", {13, 1, 233, 5, 2}, {13, 1, 233, 5, 2}},
        {"some not held", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {5, 8, 13}},
        {"none held", {0, 100, 200, 255}, {}},
        {"the same key twice", {21, 21, 34}, {21, 21, 34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The longest list has ten keys, so 64 covers a window larger than the whole call, and 3
        // one that has to be refilled as answers come in.
        for (int window : {1, 3, 8, 64}) {
            SCOPED_TRACE("window " + std::to_string(window));
            const Outcome o = keys(window, c.keys);
            EXPECT_EQ(o.result, static_cast<int>(c.found.size()));
            EXPECT_EQ(o.error, SCALELINK_E_NONE);
            EXPECT_EQ(o.texts, tareTexts(c.found));
            EXPECT_EQ(o.frames, c.keys.size()) << "one request per key";
        }
    }
}

// A range returns the number of records found between first and last, both included. An empty span
// and a first key above the last are successes with 0 records, not errors.
TEST_F(ReadsInFlight, RangeReadsGiveTheRecordsOfWindowOne) {
    std::vector<std::uint32_t> dense;
    for (std::uint32_t k = 10; k < 60; ++k) dense.push_back(k);
    putTares(dense);
    putTares({100, 140, 141, 200, 254, 255});
    struct Case {
        const char* why;
        unsigned first, last;
        std::vector<unsigned> expected;
    };
    std::vector<unsigned> denseRun(dense.begin(), dense.end());
    // The dense run starts at key 10, so offset 40 is key 50. The range 50 to 150 then expects 50
    // to 59 and the three sparse keys, 13 records in all.
    std::vector<unsigned> denseTail(dense.begin() + 40, dense.end());
    denseTail.insert(denseTail.end(), {100, 140, 141});
    const Case cases[] = {
        {"a dense run", 10, 59, denseRun},
        {"a dense run's end, then sparse keys", 50, 150, denseTail},
        {"sparse keys to the type's largest", 100, 255, {100, 140, 141, 200, 254, 255}},
        {"a last key beyond the type's keys", 254, 4000000000u, {254, 255}},
        {"an empty span", 60, 99, {}},
        {"one key", 141, 141, {141}},
        {"first above last", 20, 19, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (int window : {1, 4, 32}) {
            SCOPED_TRACE("window " + std::to_string(window));
            const Outcome o = range(window, c.first, c.last);
            EXPECT_EQ(o.result, static_cast<int>(c.expected.size()));
            EXPECT_EQ(o.error, SCALELINK_E_NONE);
            EXPECT_EQ(o.texts, tareTexts(c.expected));
        }
    }
}

// Each request gets the first record at or above the key asked for. 0 finds 3, 4 finds 4, 5 finds
// 9, and 10 finds nothing, which ends the range: four requests for three records.
TEST_F(ReadsInFlight, WindowOneAsksAsProcStrStreamDoes) {
    putTares({3, 4, 9});
    // The range loop asks for 0, then after each record's key: 0, 4, 5, 10.
    const Outcome o = range(1, 0, 20);
    EXPECT_EQ(o.texts, tareTexts({3, 4, 9}));
    std::vector<unsigned> asked;
    // A tare key is one byte, so the first record byte is the whole key; at() throws if a frame
    // carries no record.
    for (const auto& f : sim->frames()) asked.push_back(f.records().at(0));
    EXPECT_EQ(asked, (std::vector<unsigned>{0, 4, 5, 10}));
}

// Faults mid-way: any window ends as a window of 1 does, with the records
// before the fault delivered and none after it.
TEST_F(ReadsInFlight, FaultsMidWayEndAsWithWindowOne) {
    std::vector<std::uint32_t> held;
    for (std::uint32_t k = 1; k <= 40; ++k) held.push_back(k);
    putTares(held);
    std::vector<unsigned> all(held.begin(), held.end());
    // The held keys run from 1 without a gap, so the first n entries are keys 1 to n, and the Nth
    // request of a call is for key N until a fault strikes.
    auto upTo = [&](unsigned n) { return std::vector<unsigned>(all.begin(), all.begin() + n); };
    struct Case {
        const char* why;
        bool keyed;
        const char* fault;  // acts on the Nth request of the call
        int result;
        int error;
        std::vector<unsigned> delivered;
        // A closed connection may take answers already on their way with it:
        // then a beginning of delivered, no more.
        bool beginning = false;
    };
    // A lone 6 means different things to the two reads. By keys it says one key is not held, so 39
    // of 40 arrive. In a range it is asked again: a second 6 ends the range with 9 records, while
    // a record contradicts the first answer and fails the call.
    const Case cases[] = {
        {"keyed: a refusal of the 10th key", true, "nak-on=10", -1, SCALELINK_E_NAK, upTo(9)},
        {"keyed: the connection closed at the 10th key", true, "close-after=10", -1,
         SCALELINK_E_CONNECTION_CLOSED, upTo(9), true},
        {"keyed: a lone 6 for the 10th key is a key not held", true, "ack-on=10", 39,
         SCALELINK_E_NONE,
         [&] {
             auto v = all;
             v.erase(v.begin() + 9);
             return v;
         }()},
        {"range: a refusal of the 10th request", false, "nak-on=10", -1, SCALELINK_E_NAK, upTo(9)},
        {"range: a lone 6 once, then the record: out of step", false, "ack-on=10", -1,
         SCALELINK_E_BAD_REPLY, upTo(9)},
        {"range: a lone 6 twice ends the range", false, "ack-from=10", 9, SCALELINK_E_NONE,
         upTo(9)},
        {"range: the previous request's answer", false, "previous-reply", -1, SCALELINK_E_BAD_REPLY,
         upTo(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (int window : {1, 8}) {
            SCOPED_TRACE("window " + std::to_string(window));
            const Outcome o = c.keyed ? keys(window, all, c.fault) : range(window, 1, 40, c.fault);
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.error, c.error);
            const std::vector<std::string> expected = tareTexts(c.delivered);
            // The size check keeps the prefix within expected. With too many texts the full
            // comparison below runs instead and fails, as it should.
            if (c.beginning && o.texts.size() <= expected.size()) {
                EXPECT_EQ(o.texts, std::vector<std::string>(expected.begin(),
                                                            expected.begin() + o.texts.size()));
            } else {
                EXPECT_EQ(o.texts, expected);
            }
        }
    }
}

// The whole list is checked before the first request goes out: key 1 is valid, yet with 256 beside
// it not even key 1 is asked for.
TEST_F(ReadsInFlight, KeysAboveTheTypesLargestAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* why;
        int type;
        std::vector<unsigned> keys;
        int error;
    };
    const Case cases[] = {
        {"a tare key above 255", kTare, {1, 256}, SCALELINK_E_BAD_ARGUMENT},
        {"a report has no keys to read by", 4001, {1}, SCALELINK_E_BAD_ARGUMENT},
        {"the run message has no key", 213, {1}, SCALELINK_E_BAD_ARGUMENT},
        {"an unknown type", 999, {1}, SCALELINK_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        sim->clearFrames();
        EXPECT_EQ(scalelink_read_keys(handle, c.type, c.keys.data(), c.keys.size()), -1);
        EXPECT_EQ(scalelink_last_error(), c.error);
        // For the tare case this is the range 256 to 256. A first key above the type's largest is
        // refused, whereas a last key above it is accepted, as 254 to 4000000000 shows in the
        // range test.
        EXPECT_EQ(scalelink_read_range(handle, c.type, c.keys.back(), c.keys.back()), -1);
        EXPECT_EQ(scalelink_last_error(), c.error);
        EXPECT_TRUE(sim->frames().empty());
    }
    // A null key pointer is refused only when the count says there is something to read.
    EXPECT_EQ(scalelink_read_keys(handle, kTare, nullptr, 1), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    EXPECT_EQ(scalelink_read_keys(handle, kTare, nullptr, 0), 0) << "no keys: nothing to read";
    // The handle is checked even when the list is empty, so a count of 0 does not hide an unknown
    // line.
    EXPECT_EQ(scalelink_read_keys(handle + 1000, kTare, nullptr, 0), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_UNKNOWN_HANDLE);
}

// The keys lie on both sides of 2147483647, where a key held in a signed 32-bit integer would turn
// negative and be sorted or compared wrongly.
TEST_F(ReadsInFlight, FourByteKeysAboveTwoToTheThirtyFirstAreRead) {
    const std::vector<std::uint32_t> keys = {2147483646u, 2147483647u, 2147483648u, 3000000000u,
                                             4294967295u};
    for (std::uint32_t k : keys) sim->putRecord(kPlu, keyed(68, k, 4));
    ASSERT_EQ(scalelink_set_window(handle, 4), 0);
    std::vector<unsigned> ask(keys.begin(), keys.end());
    texts.clear();
    EXPECT_EQ(scalelink_read_keys(handle, kPlu, ask.data(), ask.size()), 5);
    // Leaves out 2147483646, hence 4 records. The range ends on the largest 32-bit key, where the
    // key after it would wrap to 0, so the read must stop there and not start over.
    EXPECT_EQ(scalelink_read_range(handle, kPlu, 2147483647u, 4294967295u), 4);
    ASSERT_EQ(texts.size(), 9u);
    // Entries 0 to 4 come from the keyed read and 5 to 8 from the range, so 4 is the last key
    // asked for and 6 the second record of the range.
    EXPECT_EQ(texts[4].substr(0, 11), "4294967295,");
    EXPECT_EQ(texts[6].substr(0, 11), "2147483648,");
}

// With the bytes form both reads deliver each record exactly as the scale
// holds it, bytes that no text column shows included; the form is checked
// and stays the line's until changed.
TEST_F(ReadsInFlight, TheBytesFormDeliversTheRecordsAsStored) {
    std::vector<Bytes> stored;
    for (std::uint32_t k : {3u, 4u, 9u}) {
        Bytes r = keyed(68, k, 4);
        r[66] = 0xA5;  // past every column's field: no text carries it
        r[67] = static_cast<std::uint8_t>(k);
        sim->putRecord(kPlu, r);
        stored.push_back(r);
    }
    // Built from the byte range and not from a C string, so zero bytes in a record are compared
    // too.
    auto asText = [](const std::vector<Bytes>& records) {
        std::vector<std::string> out;
        for (const Bytes& r : records) out.emplace_back(r.begin(), r.end());
        return out;
    };
    ASSERT_EQ(scalelink_set_read_form(handle, SCALELINK_READ_BYTES), 0);
    for (int window : {1, 8}) {
        SCOPED_TRACE("window " + std::to_string(window));
        ASSERT_EQ(scalelink_set_window(handle, window), 0);
        texts.clear();
        // Key 5 is not held and 9 comes before 3, so two records are expected in the order asked,
        // stored[2] and then stored[0].
        const std::vector<unsigned> ask = {9, 5, 3};
        EXPECT_EQ(scalelink_read_keys(handle, kPlu, ask.data(), ask.size()), 2);
        EXPECT_EQ(texts, asText({stored[2], stored[0]}));
        texts.clear();
        EXPECT_EQ(scalelink_read_range(handle, kPlu, 0, 100), 3);
        EXPECT_EQ(texts, asText(stored));
    }
    ASSERT_EQ(scalelink_set_read_form(handle, SCALELINK_READ_TEXT), 0);
    texts.clear();
    EXPECT_EQ(scalelink_read_range(handle, kPlu, 4, 4), 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, 2), "4,");

    EXPECT_EQ(scalelink_set_read_form(handle, 2), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    EXPECT_EQ(scalelink_set_read_form(handle + 1000, 0), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_UNKNOWN_HANDLE);
}

// The range loop of ProcStrStream (window or not): a lone 6 mid-range is
// asked once more; keys past the signed 32-bit limit are keys like others.
class RangeLoop : public test::SimulatorFixture {
  protected:
    // The return value is the status of ProcStrStream, not a count of records as
    // scalelink_read_range gives. The records are looked up in the fixture's log.
    int readRange(const std::string& range, int type = kTare) {
        const CMDHEADER h = header(type, 3);
        std::vector<unsigned char> bin(2048);
        std::vector<char> text(2048);
        return ProcStrStream(&h, range.c_str(), static_cast<int>(range.size()), bin.data(), 2048,
                             text.data(), 2048, handle, 0, "\t", ",");
    }
};

// Without a fault the loop asks for keys 1 to 20 and once for 21, 21 requests in all. With a lone
// 6 at key 10 it has nine records, asks for 10 twice and stops, which makes 11 requests whichever
// way the second answer goes.
TEST_F(RangeLoop, ALoneAcknowledgeMidRangeIsAskedOnceMore) {
    for (std::uint32_t k = 1; k <= 20; ++k) sim.putRecord(kTare, keyed(6, k, 1));
    struct Case {
        const char* fault;  // on the Nth request
        int result;
        int error;
        std::size_t delivered;
        std::size_t requests;
    };
    const Case cases[] = {
        // Nothing past 20: the end mark ends the range at once.
        {nullptr, -2, SCALELINK_E_NONE, 20, 21},
        // Twice a lone 6 for key 10: the end, as the scale says.
        {"ack-from=10", 0, SCALELINK_E_NONE, 9, 11},
        // A lone 6, then key 10's record: the range cannot be trusted.
        {"ack-on=10", -1, SCALELINK_E_BAD_REPLY, 9, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        sim.clearFaults();
        if (c.fault) {
            ASSERT_TRUE(sim.setFault(c.fault));
        }
        sim.clearFrames();
        log.data.clear();
        EXPECT_EQ(readRange("1,200"), c.result);
        EXPECT_EQ(scalelink_last_error(), c.error);
        EXPECT_EQ(log.data.size(), c.delivered);
        EXPECT_EQ(sim.frames().size(), c.requests);
        sim.clearFaults();
    }
}

// A last key too large for 32 bits must count as the largest key. Cut to its low 32 bits,
// 99999999999 would become 1215752191, below the first key 3000000000, and record 4294967295 would
// be missed.
TEST_F(RangeLoop, KeysPastTheSignedLimitAreRead) {
    for (std::uint32_t k : {5u, 2147483647u, 2147483648u, 4294967295u}) {
        sim.putRecord(kPlu, keyed(68, k, 4));
    }
    struct Case {
        const char* range;
        std::vector<std::string> keys;  // first column of each record delivered
    };
    const Case cases[] = {
        {"2147483647,4294967295", {"2147483647", "2147483648", "4294967295"}},
        {"2147483648,2147483648", {"2147483648"}},
        {"3000000000,99999999999", {"4294967295"}},
        {"0,2147483647", {"5", "2147483647"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        log.data.clear();
        readRange(c.range, kPlu);
        std::vector<std::string> got;
        // The key is the first column. It is compared as text, so a key printed as a negative
        // number would show.
        for (const std::string& t : log.data) got.push_back(t.substr(0, t.find(',')));
        EXPECT_EQ(got, c.keys);
    }
}

}  // namespace
}  // namespace scalelink::testing
