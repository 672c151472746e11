// The one map from the library's last error to an exit code, and the
// sentence that tells a person what to check.
#include "core/failure.h"

#include "core/line.h"
#include "scalelink.h"

namespace scalectl {

namespace {

// Every code the library has, with the exit code of its cause. A code that
// names no fault of the scale or the line (a refused argument, a busy line)
// keeps the exit code of a transfer that did not go through.
struct ErrorExit {
    int error;
    int exit;
};
constexpr ErrorExit kErrorExits[] = {
    {SCALELINK_E_NONE, kExitNotAcknowledged},
    {SCALELINK_E_BAD_ARGUMENT, kExitNotAcknowledged},
    {SCALELINK_E_UNKNOWN_HANDLE, kExitNotAcknowledged},
    {SCALELINK_E_BAD_DESCRIPTOR, kExitConnect},
    {SCALELINK_E_CONNECT_FAILED, kExitConnect},
    {SCALELINK_E_TIMEOUT, kExitNoReply},
    {SCALELINK_E_CONNECTION_CLOSED, kExitConnect},
    {SCALELINK_E_NAK, kExitNotAcknowledged},
    {SCALELINK_E_BAD_REPLY, kExitNotAcknowledged},
    {SCALELINK_E_FILE_OPEN, kExitFile},
    {SCALELINK_E_BAD_FILE_LINE, kExitFile},
    {SCALELINK_E_BUFFER_TOO_SMALL, kExitNotAcknowledged},
    {SCALELINK_E_CANCELLED, kExitConnect},
    {SCALELINK_E_OUT_OF_MEMORY, kExitNotAcknowledged},
    {SCALELINK_E_NOT_IDENTIFIED, kExitNotAcknowledged},
    {SCALELINK_E_LINE_BUSY, kExitNotAcknowledged},
    {SCALELINK_E_INTERNAL, kExitNotAcknowledged},
    {SCALELINK_E_BAD_TEXT, kExitFile},
    {SCALELINK_E_UNMAPPABLE, kExitFile},
};

}  // namespace

std::optional<int> mappedExitCode(int lastError) {
    for (const ErrorExit& e : kErrorExits) {
        if (e.error == lastError) return e.exit;
    }
    return std::nullopt;
}

int exitCodeOfError(int lastError) {
    return mappedExitCode(lastError).value_or(kExitNotAcknowledged);
}

Failure transferFailure(const Line& line, int result, const std::string& what,
                        FailureAdvice advice) {
    const std::string where = line.target().where();
    // The library names the cause of its thread's last failure.
    const int cause = scalelink_last_error();
    char text[512] = "";
    const std::string detail =
        scalelink_last_error_text(text, sizeof text) > 0 ? std::string(" (") + text + ")" : "";
    const bool runAgain = advice == FailureAdvice::RunAgain;
    const bool lineBroke =
        cause == SCALELINK_E_CONNECT_FAILED || cause == SCALELINK_E_CONNECTION_CLOSED;
    // The exit code is the map's; the words say what to check.
    const int exit = exitCodeOfError(cause);
    std::string sentence;
    switch (exit) {
        case kExitNoReply:
            sentence = runAgain ? "no reply from " + where + " while " + what + detail +
                                      "; check that the scale is still switched on"
                                : "no reply within 5 s from " + where + " while " + what + detail +
                                      "; check that the scale is still switched on and connected";
            break;
        case kExitConnect:
            if (lineBroke && runAgain) {
                sentence = "the line to " + where + " broke while " + what + detail +
                           "; once it is back, run the same command again: it sends what is "
                           "still missing";
            } else if (lineBroke) {
                sentence = "the connection to " + where + " dropped while " + what + detail +
                           "; check the network and send again";
            } else {
                sentence = "the connection to " + where + " dropped while " + what + detail +
                           "; check the network connection and send again";
            }
            break;
        case kExitFile:
            sentence = "the library could not read the file while " + what + detail;
            break;
        default:
            if (runAgain && (cause == SCALELINK_E_NAK || cause == SCALELINK_E_BAD_REPLY)) {
                sentence = "the scale at " + where +
                           " did not acknowledge or answered badly while " + what + detail;
            } else if (cause == SCALELINK_E_NAK) {
                sentence = "the scale at " + where + " refused (NAK) " + what + detail +
                           "; check the records and the key range";
            } else if (cause == SCALELINK_E_BAD_REPLY) {
                sentence = "the scale at " + where +
                           " gave an answer that could not be used while " + what + detail +
                           "; try again, and record a trace with -v if it persists";
            } else {
                sentence = "the scale at " + where + " did not acknowledge while " + what +
                           " (result " + std::to_string(result) +
                           (cause != 0 ? ", error " + std::to_string(cause) : "") + detail +
                           "); check that the records are in the type's line form";
            }
            break;
    }
    return Failure(exit, sentence);
}

}  // namespace scalectl
