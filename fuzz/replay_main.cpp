// Runs the fuzz target without a fuzzing engine: on the files named on the
// command line (a saved crash becomes a regression case), and on a fixed
// number of generated inputs from a fixed seed, so the test suite replays
// the same cases on every run:
//   TARGET_replay [--generate N] [--seed S] [FILE or FOLDER...]
// A folder stands for every file in it (a seed corpus).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Inputs shaped like what the converters and parsers see: record lines of
// numbers, separators and markup, frames that start like replies, and noise.
std::vector<std::uint8_t> generate(std::mt19937& rng) {
    static const char* const kPieces[] = {
        ",",           ";",        "::",       "\t",      "0",
        "1",           "-",        "255",      "65535",   "4294967295",
        "99999999999", "1.5",      "-0.125",   "1e40",    ".",
        " ",           "<br>",     "<p font=", ">",       "<p font=-26>",
        "\x10",        "\x1a",     "\x81",     "\xfe",    "\r\n",
        "PLU",         "WRITE",    "READ GE",  "D:A",     "\x02",
        "\x06",        "\x8d\x03", "\x02\x00", "\xff\xff"};
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(rng()));
    const int pieces = static_cast<int>(rng() % 80);
    for (int i = 0; i < pieces; ++i) {
        if (rng() % 4 == 0) {
            out.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            const char* p = kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
            out.insert(out.end(), p, p + std::strlen(p));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    long generated = 0;
    unsigned seed = 1;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--generate") && i + 1 < argc) {
            generated = std::atol(argv[++i]);
        } else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
            seed = static_cast<unsigned>(std::atol(argv[++i]));
        } else {
            std::vector<std::filesystem::path> paths;
            std::error_code error;
            if (std::filesystem::is_directory(argv[i], error)) {
                for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                    if (entry.is_regular_file()) paths.push_back(entry.path());
                }
                if (paths.empty()) {
                    std::fprintf(stderr, "no inputs in %s\n", argv[i]);
                    return 2;
                }
            } else {
                paths.emplace_back(argv[i]);
            }
            for (const auto& path : paths) {
                std::ifstream f(path, std::ios::binary);
                if (!f) {
                    std::fprintf(stderr, "cannot read %s\n", path.c_str());
                    return 2;
                }
                const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(f), {}};
                LLVMFuzzerTestOneInput(data.data(), data.size());
                ++files;
            }
        }
    }
    std::mt19937 rng(seed);
    for (long i = 0; i < generated; ++i) {
        const std::vector<std::uint8_t> data = generate(rng);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("replayed %d files and %ld generated inputs\n", files, generated);
    return 0;
}
