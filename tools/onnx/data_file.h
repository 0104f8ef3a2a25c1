// data_file.h: training patterns from a CSV file or a NumPy .npy array, and
// their text in the feature data file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlix::onnx_tool {

/// Patterns beyond this count are refused, as the program reads no more.
inline constexpr int64_t kMaxPatterns = 100000;

/// The engine's limit on the patterns of a run.
inline constexpr int64_t kEngineMaxPatterns = 10000000;

/// How a data file is read. Told by content (vorlix-onnx import): a .npy
/// array by its magic bytes, anything else CSV text. Told by name: a name
/// ending in ".npy" must be a .npy array, one ending in ".dat" is the
/// feature data file (values separated by blanks and tabs, converted as
/// vorlix converts text, no header line), anything else is read as told
/// by content.
struct DataRules {
  bool byName = false;
  int64_t maxPatterns = kMaxPatterns;
};

/// The patterns of a data file: rows of `columns` binary32 values.
struct PatternTable {
  int64_t columns = 0;
  int64_t rows = 0;
  std::vector<float> values;
};

/// Reads a .npy array (2-D, float32 or float64; told by its magic bytes) or
/// CSV text (comma or semicolon separated, or by blanks and tabs; an
/// optional header line) with `columns` columns. CSV numbers become the binary64 nearest to
/// the text, then binary32. False with a one-line reason otherwise.
bool ReadPatterns(const std::string& path, int64_t columns, PatternTable* table, std::string* err);

/// ReadPatterns by the rules: lines and columns are counted from 1, a
/// header line and blank lines included.
bool ReadPatterns(const std::string& path, int64_t columns, const DataRules& rules,
                  PatternTable* table, std::string* err);

/// One line of the feature data file: the values of a row separated by one
/// blank, each the shortest text that reads back as the same binary32.
std::string PatternLine(const float* row, int64_t columns);

/// The shortest text of v that reads back (nearest binary64, then binary32)
/// as v.
std::string ShortestText(float v);

}  // namespace vorlix::onnx_tool
