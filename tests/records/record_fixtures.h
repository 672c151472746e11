// Helpers of the record converter tests: the shared byte builders, converter
// rows and assertions, and what only records need.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "scalelink.h"
#include "support/bytes.h"
#include "support/converter_checks.h"
#include "support/expect.h"

namespace scalelink::records::testing {

using test::Bytes;
using test::bytesOf;
using test::checkReads;
using test::checkWrites;
using test::le16;
using test::le32;
using test::Piece;
using test::ReadBack;
using test::ReadCase;
using test::ReadFn;
using test::readLine;
using test::WriteCase;
using test::WriteFn;
using test::writeLine;
using test::Written;

// Runs a test under a double-byte code page and restores the single-byte one.
class DoubleByteCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        m_previous = scalelink::platform::codePage();
        scalelink::platform::setCodePage(936);
    }
    void TearDown() override { scalelink::platform::setCodePage(m_previous); }

  private:
    int m_previous = 0;
};

// A written line without its closing "\r\n", as a line of a text file
// reaches a reader.
inline std::string withoutLineEnd(std::string line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
    return line;
}

}  // namespace scalelink::records::testing
