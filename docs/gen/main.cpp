// scalelink_docgen: writes the pages generated from the library's tables.
//
//   scalelink_docgen formats                 the formats page on stdout
//   scalelink_docgen formats --output FILE   written to FILE
//   scalelink_docgen formats --check FILE    exit 1 when FILE differs
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "formats.h"

namespace {

// Hands back 2, so a caller can tell a bad command line from the 1 that stands for a failure or a
// differing page.
int usage() {
    std::cerr << "usage: scalelink_docgen formats [--output FILE | --check FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // An option without its file makes argc 3 and ends here too; argv[1] is read only once argc is
    // known to reach it.
    if (argc < 2 || std::string(argv[1]) != "formats" || (argc != 2 && argc != 4)) return usage();
    std::string page;
    try {
        // Built whole before a file is opened, so an example that fails to convert leaves the old
        // page untouched.
        page = scalelink::docs::formatsPage();
    } catch (const std::exception& e) {
        std::cerr << "scalelink_docgen: " << e.what() << "\n";
        return 1;
    }
    if (argc == 2) {
        std::cout << page;
        return std::cout.good() ? 0 : 1;
    }
    const std::string option = argv[2];
    const std::string path = argv[3];
    if (option == "--output") {
        std::ofstream out(path, std::ios::binary);
        out << page;
        // Closing flushes the buffer, so the test below also catches a write that fails only now,
        // as on a full disk.
        out.close();
        if (!out) {
            std::cerr << "scalelink_docgen: cannot write " << path << "\n";
            return 1;
        }
        return 0;
    }
    if (option == "--check") {
        // Binary like the writing side, so line ends compare byte for byte.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "scalelink_docgen: cannot read " << path << "\n";
            return 1;
        }
        std::ostringstream held;
        held << in.rdbuf();
        if (held.str() != page) {
            std::cerr << path
                      << " differs from the tables; regenerate it with "
                         "`cmake --build build --target regenerate`\n";
            return 1;
        }
        return 0;
    }
    return usage();
}
