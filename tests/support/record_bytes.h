// record_bytes.h: the bytes of an unformatted file of 32-bit reals, framed
// as the program writes them, for tests that hand the program such a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlix::testing {

/// An unformatted file of one record a list of reals: header 75, each record
/// as blocks of 128 bytes framed by 129, then its last 1 to 128 bytes framed
/// by their count, and the end marker 130.
inline std::string RecordFileBytes(const std::vector<std::vector<float>>& records) {
  std::string bytes(1, '\x4b');
  for (const auto& r : records) {
    const char* data = reinterpret_cast<const char*>(r.data());
    std::size_t left = r.size() * sizeof(float);
    for (; left > 128; left -= 128, data += 128) {
      bytes += '\x81';
      bytes.append(data, 128);
      bytes += '\x81';
    }
    bytes += static_cast<char>(left);
    bytes.append(data, left);
    bytes += static_cast<char>(left);
  }
  return bytes + '\x82';
}

/// A weights file: one real a record.
inline std::string WeightsFileBytes(const std::vector<float>& values) {
  std::vector<std::vector<float>> records;
  for (float v : values) records.push_back({v});
  return RecordFileBytes(records);
}

}  // namespace vorlix::testing
