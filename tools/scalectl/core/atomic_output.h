// Output files that are whole or not there: a regular file is written under
// a temporary name beside its target, flushed, fsync'ed and renamed over it,
// so that a full disk or a crash leaves the old file as it was. A device, a
// pipe or standard output is written in place, every write and the close
// checked. Every failure is a file Failure (exit 6).
#pragma once

#include <string>
#include <string_view>

namespace scalectl {

// Replaces path with bytes ("-" or empty: standard output).
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Appends bytes to path and makes them durable (flush and fsync) before it
// returns; creates the file when it is missing.
void appendDurably(const std::string& path, std::string_view bytes);

// Throws the file Failure when path cannot be opened to append to.
void checkAppendable(const std::string& path);

}  // namespace scalectl
