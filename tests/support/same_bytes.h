// same_bytes.h: byte-for-byte comparison of a program's output with its
// expected bytes that, on a difference, shows only where it is: the line
// and column of the first differing byte and that line on both sides.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorlix::testing {

/// A line with CR, LF, tabs and other control bytes written as escapes.
inline std::string Escaped(std::string_view line) {
  std::string out;
  for (unsigned char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

/// Success when actual and expected are the same bytes.
inline ::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::size_t at =
      std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()),
                    expected.begin())
          .first -
      actual.begin();
  const std::size_t lineStart = actual.substr(0, at).rfind('\n') + 1;  // npos + 1 == 0
  const std::size_t line = std::count(actual.begin(), actual.begin() + at, '\n') + 1;
  auto lineOf = [lineStart](std::string_view bytes) {
    if (lineStart >= bytes.size()) return std::string("(end)");
    const std::size_t end = bytes.find('\n', lineStart);
    return Escaped(bytes.substr(lineStart, end == bytes.npos ? bytes.npos : end + 1 - lineStart));
  };
  return ::testing::AssertionFailure()
         << "first difference at line " << line << ", column " << at - lineStart + 1 << " (byte "
         << at << "; sizes " << actual.size() << " and " << expected.size() << ")\n"
         << "  actual:   " << lineOf(actual) << "\n"
         << "  expected: " << lineOf(expected);
}

}  // namespace vorlix::testing
