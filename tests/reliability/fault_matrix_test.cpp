// The fault matrix run: every cell of fault_matrix.h against a simulator of
// its own on a line of its own, the cells of a row at the same time (the
// failing ones each wait out the 5 s receive limit). A cell passes when the
// call gives the table's result within the limit plus a margin, the scale
// holds nothing the host did not send, and the next exchange on the line
// works.
#include "reliability/fault_matrix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/temp_files.h"
#include "support/test_clock.h"

namespace scalelink::reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test::header;
using test::kScaleReport;
using test::kTare;
// The receive limit of a line and what a loaded machine may add to it.
constexpr milliseconds kLimit{5000};
constexpr milliseconds kMargin{2000};

Bytes tare(std::uint8_t key, std::uint32_t weight) {
    return {key,
            0,
            static_cast<std::uint8_t>(weight),
            static_cast<std::uint8_t>(weight >> 8),
            static_cast<std::uint8_t>(weight >> 16),
            static_cast<std::uint8_t>(weight >> 24)};
}

int SCALELINK_CALL quietMessage(int, const char*, int) {
    return 0;
}
int SCALELINK_CALL quietData(int, std::intptr_t, int) {
    return 0;
}

// What the scale holds before a call: tare 5 and 7, and scale report data.
void preload(scalesim::Simulator& sim) {
    sim.putRecord(kTare, tare(5, 1234));
    sim.putRecord(kTare, tare(7, 2000));
    sim.setReportData(kScaleReport, {0x40, 0xE2, 0x01, 0x00, 0xDC, 0x05, 0, 0, 7, 0, 0, 0});
}

// The records a column sends, as the scale stores them.
std::vector<Bytes> sentBy(Column c) {
    switch (c) {
        case kWrite:
            return {tare(1, 1000)};
        case kLoadTxtFile:
            return {tare(1, 1000), tare(2, 2000), tare(3, 3000)};
        case kLoadBinFile:
            return {tare(11, 1100), tare(12, 1200)};
        default:
            return {};
    }
}

// The files of the two loader columns, in a folder of the cell.
struct Files {
    test::TempDir dir;
    std::string text = dir.write("tares.txt", "x,Tare,WRITE\n1,1000\n2,2000\n3,3000\n");
    std::string binary = dir.write("tares.bin", [] {
        std::string b;
        for (const Bytes& r : sentBy(kLoadBinFile)) {
            const CMDHEADER h = header(kTare, 0);
            b.append(reinterpret_cast<const char*>(&h), sizeof h);
            b.append(r.begin(), r.end());
        }
        return b;
    }());
};

int runColumn(Column c, int handle, const Files& files) {
    std::vector<unsigned char> bin(2048);
    std::vector<char> text(2048);
    auto stream = [&](std::uint16_t type, std::uint16_t command, const std::string& range) {
        const CMDHEADER h = header(type, command);
        return ProcStrStream(&h, range.data(), static_cast<int>(range.size()), bin.data(), 2048,
                             text.data(), 2048, handle, 0, "\t", ",");
    };
    switch (c) {
        case kWrite: {
            const CMDHEADER h = header(kTare, 0);
            const Bytes r = sentBy(kWrite)[0];
            return ProcBinStream(&h, r.data(), 6, 1, bin.data(), 2048, text.data(), 2048, handle,
                                 ",");
        }
        case kDeleteRange:
            return stream(kTare, 1, "1,3");
        case kRead: {
            const CMDHEADER h = header(kTare, 2);
            const Bytes r = tare(5, 0);
            return ProcBinStream(&h, r.data(), 6, 1, bin.data(), 2048, text.data(), 2048, handle,
                                 ",");
        }
        case kReadGeRange:
            return stream(kTare, 3, "0,10");
        case kReportRead:
            return stream(kScaleReport, 3, "0,9999999");
        case kLoadTxtFile:
            return LoadTxtFile(files.text.c_str(), handle, 0, 4);
        case kLoadBinFile:
            return LoadBinFile(files.binary.c_str(), handle, 0, 0);
        case kCheckScaleType:
            return Check_Scale_type(handle);
    }
    return -99;
}

// Every record of the scale, by type.
std::map<std::uint16_t, std::vector<Bytes>> storeOf(const scalesim::Simulator& sim) {
    return {{kTare, sim.records(kTare)}, {207, sim.records(207)}};
}

// Records the scale holds that were there before or that the call sent.
std::string foreignRecords(const std::map<std::uint16_t, std::vector<Bytes>>& before,
                           const std::map<std::uint16_t, std::vector<Bytes>>& after, Column c) {
    std::string found;
    for (const auto& [type, records] : after) {
        for (const Bytes& r : records) {
            const auto& was = before.at(type);
            const std::vector<Bytes> sent = type == kTare ? sentBy(c) : std::vector<Bytes>{};
            if (std::find(was.begin(), was.end(), r) == was.end() &&
                std::find(sent.begin(), sent.end(), r) == sent.end()) {
                found += " type " + std::to_string(type) + " key " + std::to_string(r[0]);
            }
        }
    }
    return found;
}

// The next exchange on the line: a tare record written and read back.
std::string nextExchange(int handle) {
    const CMDHEADER w = header(kTare, 0);
    const Bytes r = tare(9, 900);
    if (const int result = ProcBinStream(&w, r.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ",");
        result != 0) {
        return "the next write gave " + std::to_string(result);
    }
    const CMDHEADER rd = header(kTare, 2);
    std::vector<char> text(64);
    const int result = ProcBinStream(&rd, r.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ",");
    if (result <= 0 || std::string(text.data()) != "9,0.900,") {
        return "the next read gave " + std::to_string(result) + " \"" + text.data() + "\"";
    }
    return {};
}

// One cell: "" when it holds, else what went wrong. window: the frames the
// line may keep in flight (scalelink_set_window).
std::string runCell(const FaultRow& row, Column c, int window) {
    std::ostringstream problems;
    Files files;
    auto sim = std::make_unique<scalesim::Simulator>();
    if (!sim->start()) return "the simulator did not start: " + sim->error();
    preload(*sim);
    const int handle = setup_line(sim->descriptor().c_str(), &quietMessage, &quietData, 0, 0);
    if (handle == 0) return "no line";
    if (scalelink_set_window(handle, window) != 0) return "the window was refused";

    // The fault is on for the warm-up: its answer is the one the call gets.
    if (row.setup == Setup::WarmUp) {
        if (!sim->setFault(row.scalesim))
            return std::string("scalesim does not take ") + row.scalesim;
        const CMDHEADER h = header(kTare, 2);
        const Bytes r = tare(7, 0);
        std::vector<char> text(64);
        ProcBinStream(&h, r.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ",");
    }
    if (row.setup == Setup::RestartBefore) {
        if (runColumn(c, handle, files) != kSuccess[c])
            problems << "the call before the restart failed; ";
        scalesim::Options options;
        options.port = sim->port();
        sim.reset();
        sim = std::make_unique<scalesim::Simulator>(options);
        if (!sim->start()) return "the simulator did not start again: " + sim->error();
        preload(*sim);
    }

    std::vector<std::string> specs;
    if (row.setup == Setup::EveryOffset) {
        for (int offset = 1; offset <= 32; ++offset)
            specs.push_back("split-at=" + std::to_string(offset));
    } else {
        char spec[64];
        std::snprintf(spec, sizeof spec, row.scalesim, kStrikingFrame[c]);
        specs.push_back(spec);
    }
    for (const std::string& spec : specs) {
        if (row.setup != Setup::WarmUp) {
            sim->clearFaults();
            if (!spec.empty() && !sim->setFault(spec)) return "scalesim does not take " + spec;
        }
        const auto before = storeOf(*sim);
        const auto t0 = Clock::now();
        const int result = runColumn(c, handle, files);
        const int error = scalelink_last_error();
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - t0);
        sim->clearFaults();
        if (result != row.result[c]) {
            problems << spec << ": result " << result << ", not " << row.result[c] << "; ";
        }
        const int expectedError = row.result[c] == -1 ? row.error : SCALELINK_E_NONE;
        if (error != expectedError) {
            char text[256] = {};
            scalelink_last_error_text(text, sizeof text);
            problems << spec << ": last error " << error << " (" << text << "), not "
                     << expectedError << "; ";
        }
        if (took > kLimit + kMargin) problems << spec << ": took " << took.count() << " ms; ";
        const std::string foreign = foreignRecords(before, storeOf(*sim), c);
        if (!foreign.empty())
            problems << spec << ": the scale holds what nobody sent:" << foreign << "; ";
    }
    const std::string next = nextExchange(handle);
    if (!next.empty()) problems << next;
    kill_line(handle);
    return problems.str();
}

class FaultMatrix : public ::testing::TestWithParam<std::size_t> {
  protected:
    static void SetUpTestSuite() { registry::RegisterHandlers(6); }
};

TEST_P(FaultMatrix, EveryTransferEndsAsTheTableSays) {
    const FaultRow& row = faultRows()[GetParam()];
    SCOPED_TRACE(row.name);
    // Where every cell fails, none waits for a reply that comes in time:
    // those wait out the receive limit on the test clock.
    std::optional<test::TestClock> clock;
    if (row.result == kAllFail) clock.emplace();
    struct Cell {
        Column column;
        int window;
        std::future<std::string> problems;
    };
    std::vector<Cell> cells;
    auto start = [&](Column c, int window) {
        cells.push_back(
            {c, window, std::async(std::launch::async, runCell, std::cref(row), c, window)});
    };
    for (std::size_t c = 0; c < kColumns; ++c) start(static_cast<Column>(c), 1);
    // The loaders end alike when they keep several frames in flight.
    for (const Column c : kWindowColumns) start(c, kWideWindow);
    for (Cell& cell : cells) {
        EXPECT_EQ(cell.problems.get(), "")
            << kColumnNames[cell.column] << " with a window of " << cell.window;
    }
}

std::string rowName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name;
    for (const char ch : std::string(faultRows()[info.param].name)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::Range<std::size_t>(0, faultRows().size()),
                         rowName);

// docs/faults.md is the table written out. SCALELINK_UPDATE_DOCS=1 writes it.
TEST(FaultMatrixPage, IsTheTableWrittenOut) {
    const std::string path = std::string(SCALELINK_SOURCE_DIR) + "/docs/faults.md";
    const std::string expected = faultMatrixMarkdown();
    if (std::getenv("SCALELINK_UPDATE_DOCS")) {
        std::ofstream(path, std::ios::binary) << expected;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no " << path << " (SCALELINK_UPDATE_DOCS=1 writes it)";
    std::stringstream page;
    page << in.rdbuf();
    EXPECT_EQ(page.str(), expected) << "docs/faults.md is out of date: run the test with "
                                       "SCALELINK_UPDATE_DOCS=1";
}

}  // namespace
}  // namespace scalelink::reliability
