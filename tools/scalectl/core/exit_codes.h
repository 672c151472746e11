// Exit codes by cause, the same for every subcommand. This table is their one
// source: the enum below, `scalectl --help`, and (checked against --help by
// the scalectl_exit_codes test) the man page's EXIT STATUS and the README.
#pragma once

#include <string>

namespace scalectl {

// X(name, code, meaning): the meaning is the sentence --help prints.
#define SCALECTL_EXIT_CODES(X)                                                                  \
    X(kExitOk, 0, "done (for send --verify: the records read back match)")                      \
    X(kExitFailed, 1,                                                                           \
      "a transfer failed, records read back differ, bad lines were skipped, or a scale of a "   \
      "push failed")                                                                            \
    X(kExitUsage, 2, "bad arguments: unknown type name, key out of range, no scale named")      \
    X(kExitConnect, 3,                                                                          \
      "no connection, or the connection was closed, reset or refused (on identification or "    \
      "during a transfer)")                                                                     \
    X(kExitNoReply, 4, "no reply from the scale within 5 s (a time-out only)")                  \
    X(kExitNotAcknowledged, 5,                                                                  \
      "the scale answered but refused (NAK, not acknowledged) or its answer was unusable (bad " \
      "CRC, garbage)")                                                                          \
    X(kExitFile, 6, "a file cannot be opened, read, parsed or written; bad lines in a data file")

enum Exit : int {
#define SCALECTL_EXIT_ENUM(name, code, meaning) name = code,
    SCALECTL_EXIT_CODES(SCALECTL_EXIT_ENUM)
#undef SCALECTL_EXIT_ENUM
};

// "Exit codes:" and one line per code, as --help shows them.
std::string exitCodeHelp();

}  // namespace scalectl
