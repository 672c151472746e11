// What went wrong, as a sentence a person can act on, with its exit code;
// and the one map from the library's last error to the exit code of its cause.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/exit_codes.h"

namespace scalectl {

class Failure : public std::runtime_error {
  public:
    Failure(int exitCode, const std::string& sentence)
        : std::runtime_error(sentence), m_exitCode(exitCode) {}
    int exitCode() const { return m_exitCode; }

  private:
    int m_exitCode;
};

// The exit code of a failed transfer whose thread's last error is this
// SCALELINK_E_... code. mappedExitCode is nullopt for a code the map does not
// list (a test keeps it listing every code the library names).
std::optional<int> mappedExitCode(int lastError);
int exitCodeOfError(int lastError);

class Line;

// How the sentence of a transfer's failure ends: what to check, or, for a
// sync that broke off, that running the command again sends what is missing.
enum class FailureAdvice { Check, RunAgain };

// Why the transfer that just failed on this thread failed, from the
// library's last error, as a Failure to throw or show.
Failure transferFailure(const Line& line, int result, const std::string& what,
                        FailureAdvice advice = FailureAdvice::Check);

}  // namespace scalectl
