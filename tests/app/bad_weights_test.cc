// bad_weights_test.cc: a weights file holding a value that is not a finite
// number ends the run with the MATH diagnostic before any analysis line and
// before anything is saved.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "record_bytes.h"
#include "run_vorlix.h"

namespace vorlix::testing {
namespace {

// One case: a single record of an otherwise finite weights file is replaced by value, so the
// diagnostic can come from that record alone.
struct BadWeight {
  const char* what;
  int record;  // 0-based record of the 2-2-1 network's 9 records
  float value;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its text instead
// of dumping the struct's bytes.
void PrintTo(const BadWeight& w, std::ostream* os) { *os << w.what; }

class BadWeights : public ::testing::TestWithParam<BadWeight> {};

TEST_P(BadWeights, EndTheRunWithTheInvalidDiagnostic) {
  const BadWeight& bad = GetParam();
  // Records: 4 weights into layer 2, 2 into the output, 2 + 1 thresholds.
  std::vector<float> values = {0.5f, -0.25f, 1.0f, 0.75f, 2.0f, -1.0f, 0.1f, 0.2f, 0.3f};
  // The index is unchecked, so record must stay within 0 to 8; record 6, for example, replaces
  // 0.1, the first hidden threshold.
  values[static_cast<size_t>(bad.record)] = bad.value;
  RunInput in;
  in.files["net.str"] = "3\r\n2 2 1\r\n1 2\r\n";
  in.files["net.dat"] = "1 2 3\r\n4 5 6\r\n";
  in.files["net.wts"] = WeightsFileBytes(values);
  // The answers continue past net.wts, so the run cannot end merely because its input ran out.
  in.stdin_bytes = "net.str\nnet.dat\n0\n0 0\nnet.wts\n0.5\nout.str\nout.wts\n";
  RunResult r = RunVorlix(in);

  const std::string last_prompt = "\r\nEnter filename containing weights ;    \r\n";
  ASSERT_GE(r.out.size(), last_prompt.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last_prompt.size()), last_prompt);
  EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
  EXPECT_EQ(r.exit_code, 1);
  // The sum is 0 only if neither output file exists; count, unlike operator[], adds no empty entry
  // to the map.
  EXPECT_EQ(r.files.count("out.str") + r.files.count("out.wts"), 0u);
  // The pattern store is written before the weights are read, and the error stop leaves it on
  // disk.
  EXPECT_EQ(r.files.count("junk1"), 1u);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The records chosen cover all four groups: hidden weights (0), output weights (4, 5), hidden
// threshold (6) and output threshold (8).
INSTANTIATE_TEST_SUITE_P(Cases, BadWeights,
                         ::testing::Values(BadWeight{"infinite input weight", 0, kInf},
                                           BadWeight{"infinite hidden-to-output weight", 4, kInf},
                                           BadWeight{"negative infinite output threshold", 8,
                                                     -kInf},
                                           BadWeight{"NaN hidden threshold", 6, kNaN},
                                           BadWeight{"NaN output weight", 5, kNaN}),
                         [](const ::testing::TestParamInfo<BadWeight>& info) {
                           std::string name = info.param.what;
                           // GoogleTest accepts only letters, digits and underscores here, so "NaN
                           // output weight" becomes NaN_output_weight; the results must also stay
                           // unique.
                           for (char& c : name)
                             if (c == ' ' || c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace vorlix::testing
