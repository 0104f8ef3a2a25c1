// file_bytes.h: whole files read and written as bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vorlix::testing {

/// Contents of a file by path; empty if missing.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Writes a file by path, replacing one of that name.
inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vorlix::testing
