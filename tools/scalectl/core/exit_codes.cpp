/*
 * Builds the help text by expanding the exit code table, one line per row in table order.
 */
#include "core/exit_codes.h"

namespace scalectl {

std::string exitCodeHelp() {
    std::string text = "Exit codes:\n";
#define SCALECTL_EXIT_LINE(name, code, meaning) \
    text += "  " + std::to_string(code) + "  " + meaning + "\n";
    SCALECTL_EXIT_CODES(SCALECTL_EXIT_LINE)
#undef SCALECTL_EXIT_LINE
    return text;
}

}  // namespace scalectl
