// data_rules_test.cc: data files read by their names, as vorlix-prune
// reads them: .npy arrays, the feature data file (.dat), CSV and other
// text; the row limit as a rule; every refusal naming the file, the line
// and the column.
#include <gtest/gtest.h>

#include <cstring>

#include "temp_dir.h"
#include "tools/onnx/data_file.h"

namespace vorlix::testing {
namespace {

using onnx_tool::DataRules;

// A .npy file of float64 values in C order.
std::string Npy(int64_t rows, int64_t columns, const std::vector<double>& values) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(columns) + "), }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string bytes = "\x93NUMPY\x01";
  bytes += '\0';
  bytes += static_cast<char>(header.size() & 0xff);
  bytes += static_cast<char>(header.size() >> 8);
  std::string data(values.size() * 8, '\0');
  std::memcpy(data.data(), values.data(), data.size());
  return bytes + header + data;
}

struct DataCase {
  std::string name;
  std::string file;
  std::string bytes;
  int64_t maxPatterns;
  std::vector<float> values;  // when read
  std::string err;            // when refused
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

const DataCase kCases[] = {
    {"csv_with_header", "a.csv", "x,y,z\n1,2,3\n", 10, {1, 2, 3}, ""},
    {"text_by_blanks", "a.txt", "1 2 3\n\n4\t5 6\n", 10, {1, 2, 3, 4, 5, 6}, ""},
    {"csv_named_but_an_array", "a.csv", Npy(1, 3, {1, 2, 3}), 10, {1, 2, 3}, ""},
    {"npy", "a.npy", Npy(2, 3, {1, 2, 3, 4, 5, 6}), 10, {1, 2, 3, 4, 5, 6}, ""},
    // The feature data file takes what vorlix reads: D exponents, a sign
    // before the exponent, a leading point.
    {"dat", "a.dat", "1 2 3\n1.5D0 -2-1 .5\n", 10, {1, 2, 3, 1.5f, -0.2f, 0.5f}, ""},
    {"dat_header_line",
     "a.dat",
     "x y z\n1 2 3\n",
     10,
     {},
     "a.dat line 1 column 1: \"x\" is not a number"},
    {"dat_short_row",
     "a.dat",
     "1 2 3\n\n1 2\n",
     10,
     {},
     "a.dat line 3 has 2 columns; the model needs 3"},
    {"dat_comma", "a.dat", "1,2,3\n", 10, {}, "a.dat line 1 has 1 columns; the model needs 3"},
    {"dat_beyond_binary32",
     "a.dat",
     "1 2 1e39\n",
     10,
     {},
     "a.dat line 1 column 3: 1e39 is not a finite binary32 number"},
    {"dat_nan",
     "a.dat",
     "1 nan 3\n",
     10,
     {},
     "a.dat line 1 column 2: nan is not a finite binary32 number"},
    // Lines are counted with the header line.
    {"csv_line_after_header",
     "a.csv",
     "x,y,z\n1,2,3\n1,q,3\n",
     10,
     {},
     "a.csv line 3 column 2: \"q\" is not a number"},
    {"npy_named_but_text", "a.npy", "1 2 3\n", 10, {}, "a.npy: not a .npy file"},
    {"csv_over_the_limit", "a.csv", "1 2 3\n4 5 6\n7 8 9\n", 2, {}, "a.csv has more than 2 rows"},
    {"dat_over_the_limit", "a.dat", "1 2 3\n4 5 6\n7 8 9\n", 2, {}, "a.dat has more than 2 rows"},
    {"npy_over_the_limit",
     "a.npy",
     Npy(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
     2,
     {},
     "a.npy: an array of more than 2 rows"},
};

class DataByName : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataByName, ReadOrRefusedWithItsPlace) {
  const DataCase& c = GetParam();
  const WorkingDir here;
  here.Put(c.file, c.bytes);
  onnx_tool::PatternTable table;
  std::string err;
  const bool read =
      onnx_tool::ReadPatterns(c.file, 3, DataRules{true, c.maxPatterns}, &table, &err);
  if (c.err.empty()) {
    ASSERT_TRUE(read) << err;
    EXPECT_EQ(table.columns, 3);
    EXPECT_EQ(table.rows, static_cast<int64_t>(c.values.size() / 3));
    EXPECT_EQ(table.values, c.values);
  } else {
    EXPECT_FALSE(read);
    EXPECT_EQ(err, c.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DataByName, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Told by content, as vorlix-onnx import reads: a .dat name is CSV text
// and a .npy name of text is CSV too.
TEST(DataByContent, NamesTellNothing) {
  const WorkingDir here;
  here.Put("a.dat", "x,y,z\n1,2,3\n");
  here.Put("b.npy", "1;2;3\n");
  onnx_tool::PatternTable table;
  std::string err;
  ASSERT_TRUE(onnx_tool::ReadPatterns("a.dat", 3, &table, &err)) << err;
  EXPECT_EQ(table.values, (std::vector<float>{1, 2, 3}));
  ASSERT_TRUE(onnx_tool::ReadPatterns("b.npy", 3, &table, &err)) << err;
  EXPECT_EQ(table.values, (std::vector<float>{1, 2, 3}));
}

}  // namespace
}  // namespace vorlix::testing
