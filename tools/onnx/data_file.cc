// data_file.cc: CSV and .npy patterns read with every value checked, and
// written back as the shortest text that gives the same binary32.
#include "tools/onnx/data_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "textio/number_text.h"
#include "tools/onnx/printable.h"

namespace vorlix::onnx_tool {
namespace {

constexpr std::string_view kNpyMagic = "\x93NUMPY";

// binary64 values from 2^128 - 2^103 up round to infinity in binary32.
constexpr double kSingleLimit = 0x1.ffffffp127;

std::string Where(const std::string& path, int64_t line) {
  return path + " line " + std::to_string(line);
}

// The binary64 nearest to a number's text. False for text that is not one
// whole number. Beyond the binary64 range, a value too small reads as zero
// of its sign, as vorlix reads it, and one too large as infinity.
bool ParseNumber(std::string_view text, double* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (end != text.data() + text.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Every text from_chars takes is also one of vorlix's reals.
    float single = 0;
    *value = ConvertReal(text, single) == 0 ? single : HUGE_VAL;
    return true;
  }
  return ec == std::errc();
}

// A value of the file quoted in a message: its first 40 bytes, control
// characters shown as '?'.
std::string Quoted(std::string_view value) { return Printable(std::string(value.substr(0, 40))); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The fields of one line: split at the separator, or at runs of blanks
// and tabs when the separator is ' '.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  if (separator == ' ') {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) break;
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      fields.push_back(Trim(line.substr(i, end - i)));
      i = end;
    }
    return fields;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = line.find(separator, start);
    fields.push_back(Trim(line.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

// A comma, else a semicolon; else the values are separated by blanks and
// tabs.
char Separator(std::string_view line) {
  for (char c : {',', ';'})
    if (line.find(c) != std::string_view::npos) return c;
  return ' ';
}

// Lines longer than this are refused, so that memory stays bounded on a
// file without line ends: 80 values of 4096 characters fit easily.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// Reads the next line (without its LF) into text: false at the end of the
// input, or with *tooLong set when the line is longer than kLongestLine.
bool NextLine(std::istream& in, std::string& text, bool* tooLong) {
  text.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return !text.empty();
    if (c == '\n') return true;
    if (text.size() == kLongestLine) {
      *tooLong = true;
      return false;
    }
    text.push_back(static_cast<char>(c));
  }
}

// The value of a field of the feature data file: what vorlix reads for it.
// False for text that is not a number; true with *finite false for a
// number beyond binary32.
bool ParseDatNumber(std::string_view text, float* value, bool* finite) {
  if (ConvertReal(text, *value) == 0) {
    *finite = std::isfinite(*value);
    return true;
  }
  double wide = 0;
  *finite = false;
  return ParseNumber(text, &wide);
}

// CSV text, or with dat the feature data file's text.
bool ReadCsv(const std::string& path, std::istream& in, int64_t columns, bool dat,
             int64_t maxPatterns, PatternTable* table, std::string* err) {
  std::string text;
  int64_t lineNumber = 0;
  char separator = 0;
  bool first = true;
  bool tooLong = false;
  while (NextLine(in, text, &tooLong)) {
    ++lineNumber;
    std::string_view line = text;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) continue;
    if (separator == 0) separator = dat ? ' ' : Separator(line);
    const std::vector<std::string_view> fields = Fields(line, separator);
    // A first line without a single number is a header line.
    const bool header = !dat && first && [&] {
      double v = 0;
      for (std::string_view f : fields)
        if (ParseNumber(f, &v)) return false;
      return true;
    }();
    if (static_cast<int64_t>(fields.size()) != columns) {
      *err = Where(path, lineNumber) + " has " + std::to_string(fields.size()) +
             " columns; the model needs " + std::to_string(columns);
      return false;
    }
    first = false;
    if (header) continue;
    if (table->rows == maxPatterns) {
      *err = path + " has more than " + std::to_string(maxPatterns) + " rows";
      return false;
    }
    for (std::size_t c = 0; c < fields.size(); ++c) {
      double v = 0;
      const std::string where = Where(path, lineNumber) + " column " + std::to_string(c + 1);
      if (dat) {
        float f = 0;
        bool finite = false;
        if (!ParseDatNumber(fields[c], &f, &finite)) {
          *err = where + ": \"" + Quoted(fields[c]) + "\" is not a number";
          return false;
        }
        if (!finite) {
          *err = where + ": " + Quoted(fields[c]) + " is not a finite binary32 number";
          return false;
        }
        table->values.push_back(f);
        continue;
      }
      if (!ParseNumber(fields[c], &v)) {
        *err = where + ": \"" + Quoted(fields[c]) + "\" is not a number";
        return false;
      }
      if (!std::isfinite(v) || std::fabs(v) >= kSingleLimit) {
        *err = where + ": " + Quoted(fields[c]) + " is not a finite binary32 number";
        return false;
      }
      table->values.push_back(static_cast<float>(v));
    }
    ++table->rows;
  }
  if (tooLong) {
    *err = Where(path, lineNumber + 1) + " is longer than " + std::to_string(kLongestLine) +
           " characters";
    return false;
  }
  table->columns = columns;
  return true;
}

// The value of a key of the .npy header dictionary: the text after
// "'key':" up to the next top-level comma or closing brace.
std::string HeaderValue(std::string_view header, std::string_view key) {
  std::string quoted(1, '\'');
  quoted.append(key).push_back('\'');
  std::size_t at = header.find(quoted);
  if (at == std::string_view::npos) return "";
  at = header.find(':', at + quoted.size());
  if (at == std::string_view::npos) return "";
  std::string value;
  int depth = 0;
  for (std::size_t i = at + 1; i < header.size(); ++i) {
    const char c = header[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth == 0 && (c == ',' || c == '}')) break;
    if (c != ' ') value += c;
  }
  return value;
}

bool ReadNpy(const std::string& path, const std::string& bytes, int64_t columns,
             int64_t maxPatterns, PatternTable* table, std::string* err) {
  auto refuse = [&](const std::string& why) {
    *err = path + ": " + why;
    return false;
  };
  if (bytes.size() < 10) return refuse("a truncated .npy file");
  const auto major = static_cast<unsigned char>(bytes[6]);
  std::size_t headerLength = 0;
  std::size_t start = 0;
  auto byte = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
  };
  if (major == 1) {
    headerLength = byte(8) | byte(9) << 8;
    start = 10;
  } else if (major == 2 || major == 3) {
    if (bytes.size() < 12) return refuse("a truncated .npy file");
    headerLength = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
    start = 12;
  } else {
    return refuse("a .npy file of unknown version " + std::to_string(major));
  }
  if (headerLength > bytes.size() - start) return refuse("a truncated .npy file");
  const std::string_view header(bytes.data() + start, headerLength);
  const std::string descr = HeaderValue(header, "descr");
  const std::string order = HeaderValue(header, "fortran_order");
  const std::string shape = HeaderValue(header, "shape");
  std::size_t item = 0;
  bool bigEndian = false;
  if (descr == "'<f4'" || descr == "'>f4'") item = 4;
  if (descr == "'<f8'" || descr == "'>f8'") item = 8;
  bigEndian = descr.size() > 1 && descr[1] == '>';
  if (item == 0) return refuse("an array of " + Printable(descr) + ", not float32 or float64");
  if (order != "True" && order != "False") return refuse("a .npy header without fortran_order");
  int64_t dims[2] = {0, 0};
  {
    // shape is "(rows,columns)".
    std::string_view s = shape;
    if (s.size() < 2 || s.front() != '(' || s.back() != ')')
      return refuse("a .npy header without shape");
    s = s.substr(1, s.size() - 2);
    int n = 0;
    while (!s.empty()) {
      const std::size_t comma = s.find(',');
      std::string_view part = s.substr(0, comma);
      if (n == 2) return refuse("an array of more than 2 dimensions");
      auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), dims[n]);
      if (ec != std::errc() || end != part.data() + part.size() || dims[n] < 0)
        return refuse("a .npy header with a damaged shape");
      ++n;
      if (comma == std::string_view::npos) break;
      s.remove_prefix(comma + 1);
    }
    if (n != 2) return refuse("an array of " + std::to_string(n) + " dimensions; 2 are needed");
  }
  if (dims[1] != columns)
    return refuse("an array of " + std::to_string(dims[1]) + " columns; the model needs " +
                  std::to_string(columns));
  if (dims[0] > maxPatterns)
    return refuse("an array of more than " + std::to_string(maxPatterns) + " rows");
  const auto count = static_cast<std::size_t>(dims[0] * dims[1]);
  const std::size_t dataStart = start + headerLength;
  if (bytes.size() - dataStart != count * item)
    return refuse("holds " + std::to_string(bytes.size() - dataStart) + " bytes of data, not " +
                  std::to_string(count * item));
  table->columns = columns;
  table->rows = dims[0];
  table->values.resize(count);
  for (std::size_t r = 0; r < static_cast<std::size_t>(dims[0]); ++r)
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c) {
      const std::size_t index = order == "True" ? c * static_cast<std::size_t>(dims[0]) + r
                                                : r * static_cast<std::size_t>(columns) + c;
      uint64_t bits = 0;
      for (std::size_t b = 0; b < item; ++b) {
        const std::size_t at = dataStart + index * item + (bigEndian ? b : item - 1 - b);
        bits = bits << 8 | byte(at);
      }
      double v = 0;
      if (item == 4) {
        float f = 0;
        const auto b32 = static_cast<uint32_t>(bits);
        std::memcpy(&f, &b32, sizeof f);
        v = f;
      } else {
        std::memcpy(&v, &bits, sizeof v);
      }
      if (!std::isfinite(v) || std::fabs(v) >= kSingleLimit)
        return refuse("row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                      " is not a finite binary32 number");
      table->values[r * static_cast<std::size_t>(columns) + c] = static_cast<float>(v);
    }
  return true;
}

}  // namespace

bool ReadPatterns(const std::string& path, int64_t columns, PatternTable* table, std::string* err) {
  return ReadPatterns(path, columns, DataRules{}, table, err);
}

bool ReadPatterns(const std::string& path, int64_t columns, const DataRules& rules,
                  PatternTable* table, std::string* err) {
  *table = PatternTable{};
  const bool npyByName = rules.byName && path.ends_with(".npy");
  const bool dat = rules.byName && path.ends_with(".dat");
  // One stream from start to end, so that a pipe works like a file.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  std::streambuf* buffer = in.rdbuf();
  if (dat) return ReadCsv(path, in, columns, true, rules.maxPatterns, table, err);
  if (buffer->sgetc() == static_cast<unsigned char>(kNpyMagic[0]) || npyByName) {
    // The largest array that can pass: the row limit times 80 float64
    // columns (or the columns asked for, when more), and its header.
    const std::size_t kMostBytes = static_cast<std::size_t>(rules.maxPatterns) *
                                       static_cast<std::size_t>(std::max<int64_t>(columns, 80)) *
                                       8 +
                                   (1 << 20);
    std::string bytes;
    char chunk[1 << 16];
    for (;;) {
      const std::streamsize n = buffer->sgetn(chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
      if (bytes.size() > kMostBytes) {
        *err = path + ": an array of more than " + std::to_string(kMaxPatterns) + " rows";
        return false;
      }
    }
    if (bytes.compare(0, kNpyMagic.size(), kNpyMagic) == 0)
      return ReadNpy(path, bytes, columns, rules.maxPatterns, table, err);
    if (npyByName) {
      *err = path + ": not a .npy file";
      return false;
    }
    std::istringstream text(bytes);
    return ReadCsv(path, text, columns, false, rules.maxPatterns, table, err);
  }
  return ReadCsv(path, in, columns, false, rules.maxPatterns, table, err);
}

std::string ShortestText(float v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text(buffer, end);
  // The program reads text as the nearest binary64, then binary32; where
  // that double rounding differs, the exact binary64 digits are used.
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  if (static_cast<float>(back) != v || std::signbit(static_cast<float>(back)) != std::signbit(v)) {
    auto [e2, ec2] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v));
    text.assign(buffer, e2);
  }
  return text;
}

std::string PatternLine(const float* row, int64_t columns) {
  std::string line;
  for (int64_t c = 0; c < columns; ++c) {
    if (c > 0) line += ' ';
    line += ShortestText(row[c]);
  }
  return line;
}

}  // namespace vorlix::onnx_tool
