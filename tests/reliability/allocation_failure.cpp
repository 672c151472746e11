// Every export family with each of its allocations failing in turn: the
// Nth allocation the calling thread makes inside the call throws
// std::bad_alloc, for N = 1, 2, ... until the call makes fewer than N. The
// call must give its failure value and write nothing past the sizes it was
// given; the sanitizer build's leak check finds what a failure leaked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/allocation_hook.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"

namespace scalelink::test {
namespace {

constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;

// An output area of size bytes followed by guard bytes.
struct Area {
    // Area(256) holds 288 bytes, all set to the guard value; bytes 256 to 287 must still have it
    // after the call.
    explicit Area(std::size_t size) : size(size), bytes(size + kGuardBytes, kGuard) {}
    unsigned char* data() { return bytes.data(); }
    char* text() { return reinterpret_cast<char*>(bytes.data()); }
    bool guardIntact() const {
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
    std::size_t size;
    std::vector<unsigned char> bytes;
};

struct Family {
    const char* name;
    // 0 for setup_line, whose success is a handle, and -1 for the others.
    int failure;  // the call's failure value
    // Runs the call once; the outputs it wrote into.
    std::function<int(Area& bin, Area& text)> call;
};

// Fails allocation 1, 2, ... of the call in turn; the number of
// allocations the call made when none failed.
long failEachAllocation(const Family& f, int success) {
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Area bin(256);
        Area text(256);
        // Only the thread under test is counted: the simulator's threads
        // allocate as they please.
        allocation::arm(n);
        const int result = f.call(bin, text);
        allocation::disarm();
        const bool failed = allocation::counted() >= n;
        EXPECT_TRUE(bin.guardIntact() && text.guardIntact()) << "written past the given size";
        if (!failed) {
            EXPECT_EQ(result, success) << "with no allocation failing";
            return n - 1;
        }
        EXPECT_EQ(result, f.failure) << "when allocation " << n << " failed";
        if (n > 100000) {
            ADD_FAILURE() << "no end to the allocations";
            return n;
        }
    }
}

class AllocationFailure : public SimulatorFixture {};

TEST_F(AllocationFailure, ConvertersAndHeaders) {
    const std::string plu = "1,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Item";
    std::vector<unsigned char> record(68);
    // Made while not armed; it is the input for the BinToStrPlu family.
    ASSERT_EQ(StrToBinPlu(plu.c_str(), plu.size(), record.data(), 68, ","), 68);
    const Family families[] = {
        {"StrToBinPlu", -1,
         [&](Area& bin, Area&) {
             return StrToBinPlu(plu.c_str(), plu.size(), bin.data(), 68, ",");
         }},
        {"BinToStrPlu", -1,
         [&](Area&, Area& text) { return BinToStrPlu(record.data(), 68, text.text(), 256, ","); }},
        {"StrToBinCmd", -1,
         [&](Area& bin, Area&) {
             return StrToBinCmd("PLU,WRITE,0,0,0,0", 17, reinterpret_cast<CMDHEADER*>(bin.data()),
                                8, ",");
         }},
    };
    const int successes[] = {68, BinToStrPlu(record.data(), 68, nullptr, 0, ","), 8};
    for (std::size_t i = 0; i < std::size(families); ++i) {
        SCOPED_TRACE(families[i].name);
        int success = successes[i];
        // The text's length depends on the record, so it is measured by a run with no failure and
        // the same 256-byte output.
        if (i == 1) {
            std::vector<char> text(256);
            success = BinToStrPlu(record.data(), 68, text.data(), 256, ",");
        }
        const long made = failEachAllocation(families[i], success);
        std::printf("%s: %ld allocations, each failed in turn\n", families[i].name, made);
    }
}

TEST_F(AllocationFailure, LinesAndTransfers) {
    sim.putRecord(215, {5, 0, 0xD2, 0x04, 0, 0});
    const std::string text = writeFile("tares.txt", "x,Tare,WRITE\n1,1000\n2,2000\n");
    const std::string binary =
        writeFile("tares.bin", std::vector<std::uint8_t>{0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                         0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00});
    const std::string descriptor = sim.descriptor();
    const CMDHEADER write = header(kTare, 0);
    const CMDHEADER read = header(kTare, 2);
    const CMDHEADER readGe = header(kTare, 3);
    const std::vector<unsigned char> tare{1, 0, 0xE8, 0x03, 0, 0};
    const std::vector<unsigned char> key5{5, 0, 0, 0, 0, 0};
    const std::string range = "0,10";
    const Family families[] = {
        {"setup_line", 0,
         [&](Area&, Area&) {
             const int h = setup_line(descriptor.c_str(), nullptr, nullptr, 0, 77);
             allocation::disarm();
             kill_line(77);
             return h;
         }},
        {"ProcBinStream write", -1,
         [&](Area& bin, Area& t) {
             return ProcBinStream(&write, tare.data(), 6, 1, bin.data(), 256, t.text(), 256, handle,
                                  ",");
         }},
        {"ProcBinStream read", -1,
         [&](Area& bin, Area& t) {
             return ProcBinStream(&read, key5.data(), 6, 1, bin.data(), 256, t.text(), 256, handle,
                                  ",");
         }},
        {"ProcStrStream read range", -1,
         [&](Area& bin, Area& t) {
             return ProcStrStream(&readGe, range.data(), static_cast<int>(range.size()), bin.data(),
                                  256, t.text(), 256, handle, 0, "\t", ",");
         }},
        {"LoadTxtFile", -1, [&](Area&, Area&) { return LoadTxtFile(text.c_str(), handle, 0, 4); }},
        {"LoadBinFile", -1,
         [&](Area&, Area&) { return LoadBinFile(binary.c_str(), handle, 0, 0); }},
        {"Check_Scale_type", -1, [&](Area&, Area&) { return Check_Scale_type(handle); }},
    };
    const int successes[] = {77, 0, 8, -2, 0, 0, 6};
    for (std::size_t i = 0; i < std::size(families); ++i) {
        SCOPED_TRACE(families[i].name);
        const long made = failEachAllocation(families[i], successes[i]);
        std::printf("%s: %ld allocations, each failed in turn\n", families[i].name, made);
    }
}

}  // namespace
}  // namespace scalelink::test
