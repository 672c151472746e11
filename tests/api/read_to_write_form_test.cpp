// scalelink_read_to_write_form: for every type a scale takes, a record
// written, read back, converted and written again is the same record.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

// The type number serves both as the data type in the command header and as the key for finding
// the handler.
struct Sample {
    int type;
    // Shown by SCOPED_TRACE when a check fails, since all samples run in one test.
    const char* what;
    const char* writeLine;  // the form StrToBin reads, columns joined by ","
};

// One line per type with something in every column that matters; comments
// name the columns whose read form differs from their write form.
const Sample kSamples[] = {
    {207, "PLU: flag bits, name padded",
     "1234,5678,1,2.50,3,4,5,6,7,0.125,1,0,1,Apples,0,0,0,0,0,0,0,0,0,0,1"},
    {209, "extra text: fonts and breaks", "5,<p font=3>Fresh<br>from the oven"},
    {220, "advertisement", "3,Fresh bread daily"},
    {216, "preset key", "4,1234"},
    {219, "date text", "2,Best before"},
    {214, "barcode: type by name", "1,EAN13,2012345"},
    {213, "run message: no key", "Welcome to the shop"},
    {215, "tare: thousandths written, units read", "5,1234"},
    {243, "default label: settings 9 and 10 exchanged", "1,2,3,4,0,5,6,7,8,9,10,1,0"},
    {210, "group", "7,Fruit,3"},
    {208, "label format: settings exchanged, option codes", "1,2,3,4,5,6,7,8,9,10,11,1,0,1"},
    {204, "vendor", "3,Anna"},
    {218, "tax rate", "2,7.50"},
    {221, "discount", "4,Summer,Sale,12.50"},
    {212, "store name", "1,Corner Shop"},
    {233, "keyboard: fixed key, flag bits", "1,2,0,0,1,0,1,0,1,0"},
    {211, "head and foot", "1,0,0,Thank you"},
    {224, "special offer", "12,3,1000,1.99"},
    {831, "back-word style: fixed key", "1,Style text"},
    {830, "back-word inform", "1,Word text"},
};

class ReadToWriteForm : public SimulatorFixture {
  protected:
    // The key of the one record of type in the store, as a range "k,k".
    std::string keyRange(int type) {
        const auto records = sim.records(static_cast<std::uint16_t>(type));
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The check for an empty list below then keeps records[0] from being touched.
        EXPECT_EQ(records.size(), 1u);
        const registry::FILEHANDLER* h = registry::findHandler(type);
        // A type whose records carry no key, such as the run message, is read with the range
        // "0,0".
        if (records.empty() || !h || h->keyWidth == 0) return "0,0";
        // The handler tells where the key lies in the record and how many bytes it takes, low byte
        // first. For the tare sample the key is 5 and the range "5,5".
        const std::uint32_t key = loadLE(records[0].data() + h->keyOffset, h->keyWidth);
        return std::to_string(key) + "," + std::to_string(key);
    }
    int write(int type, const std::string& line) {
        // Command 0 writes. The caller expects 0 back; the text buffer is passed along but its
        // content is not used.
        const CMDHEADER h = header(static_cast<std::uint16_t>(type), 0);
        char text[64];
        return ProcStrStream(&h, line.c_str(), static_cast<int>(line.size()), nullptr, 0, text,
                             sizeof text, handle, 0, "\t", ",");
    }
    // The read form the host's data callback got for the read of range.
    std::string read(int type, const std::string& range) {
        // Command 2 reads the range given as text.
        const CMDHEADER h = header(static_cast<std::uint16_t>(type), 2);
        std::vector<unsigned char> bin(2048);
        std::vector<char> text(4096);
        log.data.clear();
        const int n = ProcStrStream(&h, range.c_str(), static_cast<int>(range.size()), bin.data(),
                                    static_cast<int>(bin.size()), text.data(),
                                    static_cast<int>(text.size()), handle, 0, "\t", ",");
        EXPECT_GT(n, 0) << scalelink_error_name(scalelink_last_error());
        // A positive result is the number of characters in text, not of bytes in bin. A failed
        // read gives an empty string, which the caller checks for.
        return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
    }
};

TEST_F(ReadToWriteForm, EveryTypeComesBackAsTheRecordThatWasRead) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.what);
        // keyRange counts on exactly one record of the type, so nothing from the sample before may
        // remain.
        sim.clearStore();
        ASSERT_EQ(write(s.type, s.writeLine), 0);
        const std::string range = keyRange(s.type);
        // The bytes the scale holds after the first write are the reference; the second write has
        // to produce the same ones.
        const auto stored = sim.records(static_cast<std::uint16_t>(s.type));
        ASSERT_EQ(stored.size(), 1u);
        const std::string readForm = read(s.type, range);
        ASSERT_FALSE(readForm.empty());

        char writeForm[4096];
        const int n = scalelink_read_to_write_form(s.type, readForm.c_str(),
                                                   static_cast<unsigned long>(readForm.size()),
                                                   writeForm, sizeof writeForm, ",");
        ASSERT_GT(n, 0) << readForm;
        // The result leaves out the terminator.
        EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(writeForm));
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NONE);

        // Without this, a second write that stored nothing would find the first record still there
        // and pass.
        sim.clearStore();
        ASSERT_EQ(write(s.type, writeForm), 0);
        const auto again = sim.records(static_cast<std::uint16_t>(s.type));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(toHex(again[0]), toHex(stored[0]))
            << "read form: " << readForm << "\nwrite form: " << writeForm;
        // The range made from the first record still fits, as the key must have survived the
        // conversion too. Equal text shows that a further round would change nothing.
        EXPECT_EQ(read(s.type, range), readForm);
    }
}

TEST_F(ReadToWriteForm, TheTareWeightGoesBackToThousandths) {
    char out[32];
    // 1.234 units become 1234 thousandths. The separator at the end of the read form is dropped as
    // well, so 8 characters turn into 6.
    EXPECT_EQ(scalelink_read_to_write_form(215, "5,1.234,", 8, out, sizeof out, ","), 6);
    EXPECT_STREQ(out, "5,1234");
}

TEST_F(ReadToWriteForm, APluLineWithoutItsLineEndStillConverts) {
    const char* read =
        "1234,5678,1,2.50,3,4,5,6,7,0.125,1,0,1,Apples                      "
        ",,,,,,,,,,,,,1,";
    char out[256];
    ASSERT_GT(scalelink_read_to_write_form(207, read, std::strlen(read), out, sizeof out, ","), 0);
    unsigned char a[68], b[68];
    // The records are compared and not the lines, because a column may be spelled differently,
    // such as empty or 0, and still give the same bytes.
    ASSERT_EQ(StrToBinPlu(out, std::strlen(out), a, sizeof a, ","), 68);
    const char* written = "1234,5678,1,2.50,3,4,5,6,7,0.125,1,0,1,Apples,0,0,0,0,0,0,0,0,0,0,1";
    ASSERT_EQ(StrToBinPlu(written, std::strlen(written), b, sizeof b, ","), 68);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << out;
}

// Lines of one type in turn whose values need other settings of the same
// write column (a weight of 0 copies as it stands, 1.5 does not; no flag set
// against some): each must come back as its own record, whatever the lines
// before it were, and on several threads at once. The lines use ";", so
// that no line of another test came before them.
TEST_F(ReadToWriteForm, EachLineOfATypeComesBackWhateverCameBefore) {
    struct Line {
        int type;
        const char* writeLine;
    };
    const Line kLines[] = {
        {215, "5;0"},
        {215, "5;1234"},
        {215, "6;1"},
        {207, "1;2;1;0;0;0;0;0;0;0;0;0;0;A;0;0;0;0;0;0;0;0;0;0;0"},
        {207, "2;3;1;2.50;3;4;5;6;7;1.500;1;0;1;Apples;0;0;0;0;0;0;0;0;0;0;1"},
        {207, "3;4;1;0.99;0;0;0;0;0;0.000;0;1;0;;0;0;0;0;0;0;0;0;0;0;0"},
        {218, "2;0"},
        {218, "3;7.50"},
    };
    // This goes round without the scale, through the handler's own two converters: "5;1234"
    // becomes a record, then "5;1.234;", then "5;1234" and a record again. It returns a bool so
    // that the threads below can count failures.
    const auto roundTrips = [&](const Line& l) {
        const registry::FILEHANDLER* h = registry::findHandler(l.type);
        if (!h) return false;
        unsigned char first[1024] = {}, again[1024] = {};
        const int n = h->strToBin(l.writeLine, std::strlen(l.writeLine), first, sizeof first, ";");
        if (n <= 0) return false;
        char read[4096];
        const int len = h->binToStr(first, static_cast<unsigned long>(n), read, sizeof read, ";");
        char written[4096];
        // The test of len comes first, so a negative result is never cast to a huge unsigned
        // length.
        if (len <= 0 || scalelink_read_to_write_form(l.type, read, static_cast<unsigned long>(len),
                                                     written, sizeof written, ";") <= 0) {
            return false;
        }
        const int m = h->strToBin(written, std::strlen(written), again, sizeof again, ";");
        // Both the length and the bytes must agree; comparing n bytes alone would miss a second
        // record of another size.
        return m == n && std::memcmp(first, again, static_cast<std::size_t>(n)) == 0;
    };
    // Forwards, "5;1234" comes after "5;0"; backwards it comes after "6;1". The second pass
    // repeats this when every line has been converted before.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Line& l : kLines) EXPECT_TRUE(roundTrips(l)) << l.writeLine;
        // The same lines backwards: every line now follows another one.
        for (auto it = std::rbegin(kLines); it != std::rend(kLines); ++it) {
            EXPECT_TRUE(roundTrips(*it)) << it->writeLine;
        }
    }
    // Each thread counts in an element of its own, so no lock is needed, and the counts are read
    // only after the joins.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Thread t begins t lines further on, so the threads tend to convert different
                // lines and types at the same moment. With 8 lines, 50 rounds take each thread
                // through the list six times and two lines more.
                const Line& l = kLines[(t + static_cast<std::size_t>(round)) % std::size(kLines)];
                if (!roundTrips(l)) ++failures[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(ReadToWriteForm, RefusalsSayWhyAndClearTheBuffer) {
    struct Case {
        const char* what;
        int type;
        const char* text;
        // The size told to the function, not the real size of the buffer. For the line that does
        // not fit it is 6: "5,1234" has 6 characters and needs a seventh byte for the terminator.
        unsigned long dstLen;
        int code;
    } cases[] = {
        {"a report is never written", 4001, "1,2,3", 64, SCALELINK_E_BAD_ARGUMENT},
        {"no such type", 999, "1,2", 64, SCALELINK_E_BAD_ARGUMENT},
        {"a memory image line names a file", 802, "0,512,1,x.img,", 64, SCALELINK_E_BAD_ARGUMENT},
        {"no text", 215, nullptr, 64, SCALELINK_E_BAD_ARGUMENT},
        // a tare line as a read never writes it: no weight in units
        {"not a read form of the type", 215, "5,1234,", 64, SCALELINK_E_BAD_FILE_LINE},
        {"the line does not fit", 215, "5,1.234,", 6, SCALELINK_E_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Larger than the largest dstLen of 64, so the byte just past the stated size exists and
        // can be checked.
        char out[80];
        std::memset(out, 'x', sizeof out);
        // strlen must not be given the null text of one case, so its length is passed as 0.
        EXPECT_EQ(scalelink_read_to_write_form(c.type, c.text, c.text ? std::strlen(c.text) : 0,
                                               out, c.dstLen, ","),
                  -1);
        EXPECT_EQ(scalelink_last_error(), c.code);
        // A refusal zeroes the whole stated size, not just the first byte, and leaves the byte
        // after it alone. The 'x' filling makes both visible.
        for (unsigned long i = 0; i < c.dstLen; ++i) ASSERT_EQ(out[i], '\0') << i;
        EXPECT_EQ(out[c.dstLen], 'x');
    }
}

}  // namespace
}  // namespace scalelink::testing
