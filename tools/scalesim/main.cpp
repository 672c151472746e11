// scalesim: serve the scale's side of the protocol until SIGINT or SIGTERM.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <string>

#include "simulator.h"

namespace {

bool splitListen(const std::string& listen, std::string& address, std::uint16_t& port) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) return false;
    address = listen.substr(0, colon);
    const std::string p = listen.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(p);
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"scalesim: a scale simulator speaking the scale's side of the protocol over TCP"};
    std::string listen = "127.0.0.1:0";
    bool variantMode = false;
    int variantNumber = -1;
    std::string stateFile;
    std::string reportFile;
    bool trace = false;
    int drop = 0;
    int delayMs = 0;
    int splitMs = -1;
    bool corruptCrc = false;
    std::string nak = "none";
    int closeAfter = 0;
    std::size_t logLimit = 10000;

    app.add_option("--listen", listen, "ADDR:PORT to listen on (port 0: a free port)");
    app.add_flag("--variant-mode", variantMode, "answer the clock frame with 102 and a variant");
    app.add_option("--variant-number", variantNumber,
                   "variant number to report (implies --variant-mode)")
        ->check(CLI::Range(0, 255));
    app.add_option("--state", stateFile, "keep the store in this file across restarts");
    app.add_option("--report-data", reportFile, "load report data from this file");
    app.add_flag("--trace", trace, "one line per frame on stderr");
    app.add_option("--drop", drop, "no reply to the first N frames")->check(CLI::NonNegativeNumber);
    app.add_option("--delay", delayMs, "reply after MS milliseconds")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--split", splitMs, "send each reply in two segments, MS milliseconds apart")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--corrupt-crc", corruptCrc, "spoil the CRC of every reply that has one");
    app.add_option("--nak", nak, "answer NAK to every frame (all) or to deletes (deletes)")
        ->check(CLI::IsMember({"none", "all", "deletes"}));
    app.add_option("--close-after", closeAfter,
                   "close the connection on the Nth frame, without answering it")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--log-limit", logLimit, "frames kept in the in-memory log (0: all)");
    CLI11_PARSE(app, argc, argv);

    scalesim::Options options;
    if (!splitListen(listen, options.address, options.port)) {
        std::fprintf(stderr, "scalesim: --listen wants ADDR:PORT, got '%s'\n", listen.c_str());
        return 2;
    }
    options.variantMode = variantMode || variantNumber >= 0;
    options.variantNumber = static_cast<std::uint8_t>(variantNumber < 0 ? 0 : variantNumber);
    options.stateFile = stateFile;
    options.trace = trace;
    options.frameLogLimit = logLimit;

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    scalesim::Simulator sim(options);
    if (!reportFile.empty()) {
        std::string error;
        if (!sim.loadReportData(reportFile, &error)) {
            std::fprintf(stderr, "scalesim: %s\n", error.c_str());
            return 1;
        }
    }
    sim.dropReplies(drop);
    sim.setReplyDelay(std::chrono::milliseconds(delayMs));
    if (splitMs >= 0) sim.setSplitReplies(true, std::chrono::milliseconds(splitMs));
    sim.setCorruptCrc(corruptCrc);
    sim.setNak(nak == "all"       ? scalesim::NakMode::All
               : nak == "deletes" ? scalesim::NakMode::Deletes
                                  : scalesim::NakMode::None);
    sim.closeAfterFrames(closeAfter);

    if (!sim.start()) {
        std::fprintf(stderr, "scalesim: %s\n", sim.error().c_str());
        return 1;
    }
    std::printf("scalesim listening on %s:%u (%s)\n", options.address.c_str(),
                static_cast<unsigned>(sim.port()), sim.descriptor().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.stop();
    return 0;
}
