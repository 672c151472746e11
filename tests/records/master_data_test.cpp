// Every master-data type end to end: written to an in-process simulator
// through the text stream and read back from it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "record_fixtures.h"
#include "scalelink.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::records::testing {
namespace {

class MasterData : public scalelink::testing::SimulatorFixture {
  protected:
    int stream(std::uint16_t type, std::uint16_t command, const std::string& text) {
        const CMDHEADER h = scalelink::testing::header(type, command);
        return ProcStrStream(&h, text.c_str(), static_cast<int>(text.size()), bin.data(),
                             static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()),
                             handle, 0, "\t", ",");
    }

    std::array<unsigned char, 2048> bin{};
    std::array<char, 2048> out{};
};

TEST_F(MasterData, EveryTypeWritesAndReadsBack) {
    const std::string pad120(120, ' ');
    struct Case {
        std::uint16_t type;
        std::string line;   // written
        std::string range;  // read: first and last key, read as a request record too
        std::string back;   // the text the read delivers
    } cases[] = {
        {207, "1234,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apple", "1234,1234,0,0,0,0,0,0,0,0,0,0,0,x",
         "1234,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apple                       ,,,,,,,,,,,,,0,\r\n"},
        {209, "7,<p font=3>Hello<br>World", "7,7",
         "7,<p font=3>Hello<br>World<p font=21><p font=21><p font=21>\r\n"},
        {220, "7,Fresh<br>today", "7,7", "7,Fresh<br>today\r\n"},
        {216, "3,-1", "3,3", "3,-1,\r\n"},
        {219, "3,Best before", "3,3", "3,Best before\r\n"},
        {214, "5,EAN13,ABC", "5,5", "5,EAN13,ABC,,,,,,\r\n"},
        // No key: the message written is the one read; the writer puts "1" first.
        {213, "Hello", "0,0", "1,Hello\r\n"},
        {215, "5,1234", "5,5", "5,1.234,"},
        {243, "4,0,-2,0,1,0,0,0,0,0,0,2,1,4", "4,4", "4,0,-2,0,1,0,0,0,0,0,0,2,1,4,\r\n"},
        {210, "5,Fruit,2", "5,5", "5,Fruit               ,2\r\n"},
        // Settings 9 and 10 come back exchanged.
        {208, "7,0,0,0,0,0,0,0,0,2,1,2,1,4", "7,7", "7,0,0,0,0,0,0,0,0,1,2,2,1,4,\r\n"},
        {204, "7,Farm", "7,7", "7,Farm\r\n"},
        {218, "2,17.5", "2,2", "2,17.50\r\n"},
        {221, "1,Fruit,Summer,12.34", "1,1", "1,Fruit,Summer,12.34\r\n"},
        {212, "5,Main St<br>Town", "5,5", "5,Main St<br>Town\r\n"},
        // The reader always stores keyboard number 5, the key.
        {233, "9,4,3,1,0,1,0,1,0,1", "5,5", "5,4,3,1,0,1,0,1,0,1\r\n"},
        {211, "1,1,12,Line one<br>Line two", "1,1",
         "1,1,12,Line one<br>Line two" + pad120 + "\r\n"},
        {224, "3,12,100,19.99", "3,3", "3,12,100,19.99\r\n"},
        // The word at offset 0, the key, is always 1.
        {831, "9,Bold", "1,1", "1,Bold" + std::string(36, ' ') + ","},
        // Key byte: the low byte of 34 + 100 x 12 = 1234 is 210.
        {830, "34,Back,12", "210,210", "34,Back                ,12,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(stream(c.type, 0, c.line), 0);
        const std::size_t before = log.data.size();
        EXPECT_GT(stream(c.type, 2, c.range), 0);
        ASSERT_EQ(log.data.size(), before + 1);
        EXPECT_TEXT(c.back, log.data.back());
    }

    // The memory image: written block by block from a file, read back raw.
    Bytes image(512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 5 + 3);
    const std::string text = "262144,4194304,x,y," + writeFile("image.bin", image);
    EXPECT_EQ(stream(802, 0, text), 0);
    const auto block = sim.bramBlock(262144);
    ASSERT_TRUE(block.has_value());
    EXPECT_BYTES(image, *block);
    const CMDHEADER read = scalelink::testing::header(802, 2);
    ProcStrStream_BRAM(&read, text.c_str(), static_cast<int>(text.size()), bin.data(), 2048,
                       out.data(), 512, handle, 0, "\t", ",");
    EXPECT_BYTES(image, Bytes(out.begin(), out.begin() + 512));
}

// Every converter's buffer rules, against the record size of its type: a
// record one byte short or a destination without room for the NUL clears
// the destination; an output one byte short is cleared; nothing is written
// past the record.
TEST(MasterDataBuffers, EveryConverterKeepsToItsSizes) {
    struct Case {
        const char* name;
        WriteFn write;
        ReadFn read;
        unsigned long size;
        std::string line;  // a line the reader takes whole
    } cases[] = {
        {"Plu", BinToStrPlu, StrToBinPlu, 68, "1,0,0,0,0,0,0,0,0,0,0,0,0,x"},
        {"Ext", BinToStrExt, StrToBinExt, 204, "1,x"},
        {"Adv", BinToStrAdv, StrToBinAdv, 62, "1,x"},
        {"Psk", BinToStrPsk, StrToBinPsk, 8, "1,2"},
        {"Dte", BinToStrDte, StrToBinDte, 32, "1,x"},
        {"Ean", BinToStrEan, StrToBinEan, 20, "1,EAN13,x"},
        {"Msg", BinToStrMsg, StrToBinMsg, 100, "x"},
        {"Tare", BinToStrTare, StrToBinTare, 6, "1,2"},
        {"Gnl", BinToStrGnl, StrToBinGnl, 18, "1"},
        {"Group", BinToStrGroup, StrToBinGroup, 24, "1,x,2"},
        {"LblFmt", BinToStrLblFmt, StrToBinLblFmt, 20, "1"},
        {"Vendor", BinToStrVendor, StrToBinVendor, 22, "1,x"},
        {"Vat", BinToStrVat, StrToBinVat, 4, "1,2"},
        {"Discount", BinToStrDiscount, StrToBinDiscount, 44, "1,x,y,2"},
        {"Store", BinToStrStore, StrToBinStore, 72, "1,x"},
        {"KeyConfig", BinToStrKeyConfig, StrToBinKeyConfig, 258, "1,4,3,1"},
        {"HeadFoot", BinToStrHeadFoot, StrToBinHeadFoot, 142, "1,1,1,x"},
        {"SpecOff", BinToStrSpecOff, StrToBinSpecOff, 24, "1,2,3,4"},
        {"BackStyle831", BinToStrBackStyle831, StrToBinBackStyle831, 42, "1,x"},
        {"BackWord830", BinToStrBackWord830, StrToBinBackWord830, 22, "1,x,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading: exactly the record size, nothing after it.
        ReadBack back = readLine(c.read, c.line, c.size + 8);
        ASSERT_EQ(back.result, static_cast<int>(c.size));
        EXPECT_BYTES(Bytes(8, 0xEE), Bytes(back.record.begin() + c.size, back.record.end()));
        const Bytes record(back.record.begin(), back.record.begin() + c.size);
        back = readLine(c.read, c.line, c.size - 1);
        EXPECT_EQ(back.result, -1);
        EXPECT_BYTES(Bytes(c.size - 1, 0), back.record);

        // Writing: the record's own bytes only, room for the NUL needed.
        Bytes padded = record;
        padded.resize(c.size + 64, 0x41);
        const Written whole = writeLine(c.write, padded);
        ASSERT_GT(whole.result, 0);
        EXPECT_EQ(whole.text, writeLine(c.write, record).text) << "bytes after the record read";
        const auto length = static_cast<unsigned long>(whole.result);
        EXPECT_EQ(writeLine(c.write, record, ",", length + 1).result, whole.result);
        std::string dst(length, 'x');
        EXPECT_EQ(c.write(record.data(), c.size, dst.data(), length, ","), -1);
        EXPECT_EQ(dst, std::string(length, '\0'));
        dst.assign(600, 'x');
        EXPECT_EQ(c.write(record.data(), c.size - 1, dst.data(), 600, ","), -1);
        EXPECT_EQ(dst, std::string(600, '\0'));
        EXPECT_EQ(c.write(record.data(), c.size, nullptr, 600, ","), -1);
        EXPECT_EQ(
            c.read(c.line.c_str(), static_cast<unsigned long>(c.line.size()), nullptr, c.size, ","),
            -1);
    }
}

}  // namespace
}  // namespace scalelink::records::testing
