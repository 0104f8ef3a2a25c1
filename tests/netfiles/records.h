// records.h: the bytes of small unformatted files, built from the values
// they hold, for the expected contents of weights files and pattern stores.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

namespace vorlix::testing {

/// The unformatted record of a few 32-bit reals (at most 32, one block):
/// length byte, the values' bytes least significant first, length byte.
inline std::string RealsRecord(std::initializer_list<float> values) {
  std::string data;
  for (float v : values) {
    char b[4];
    std::memcpy(b, &v, 4);
    data.append(b, 4);
  }
  const char length = static_cast<char>(data.size());
  return length + data + length;
}

/// A whole unformatted file: the header byte 75, the records, the end byte 130.
inline std::string UnformattedFile(const std::string& records) { return "K" + records + "\x82"; }

}  // namespace vorlix::testing
