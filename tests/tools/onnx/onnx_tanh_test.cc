// onnx_tanh_test.cc: tanh hidden layers read as sigmoid layers. The
// arithmetic on hand-checked networks, and models of tanh layers (a real
// export and models built here) imported, exported back and run in ONNX
// Runtime beside the tanh model: the same outputs within binary32's reach.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "onnx_tool_run.h"
#include "random_model.h"
#include "temp_dir.h"
#include "tools/onnx/data_file.h"
#include "tools/onnx/model_writer.h"
#include "tools/onnx/tanh_layers.h"

namespace vorlix::testing {
namespace {

using onnx_tool::Mlp;
using onnx_tool::TanhLayers;

TanhLayers Tanh(std::initializer_list<int> layers) {
  TanhLayers tanh{};
  for (int k : layers) tanh[static_cast<std::size_t>(k)] = true;
  return tanh;
}

// One input, two tanh units, one output whose weights from them are each
// 0.625 x 2^-24: its threshold 1 less their sum is 1 - 1.25 x 2^-24 in
// binary64, which rounds once to 1 - 2^-24; subtracted one by one in
// binary32 it would be 1 - 2^-23.
TEST(SigmoidFromTanh, OneLayerTheThresholdRoundedOnce) {
  Mlp net;
  net.nl = 3;
  net.nu = {0, 1, 2, 1, 0};
  net.ls = {0, 0, 1, 2, 0};
  net.w[2][1] = {0.5f, -1.25f};
  net.th[2] = {0.25f, 3.0f};
  net.w[3][2] = {0x1.4p-25f, 0x1.4p-25f};
  net.th[3] = {1.0f};
  onnx_tool::TanhOverflow overflow;
  ASSERT_TRUE(SigmoidFromTanh(Tanh({2}), &net, &overflow)) << overflow.reason;
  EXPECT_EQ(net.w[2][1], (std::vector<float>{1.0f, -2.5f}));
  EXPECT_EQ(net.th[2], (std::vector<float>{0.5f, 6.0f}));
  EXPECT_EQ(net.w[3][2], (std::vector<float>{0x1.4p-24f, 0x1.4p-24f}));
  EXPECT_EQ(net.th[3], std::vector<float>{0x1.fffffep-1f});
}

// Two tanh layers, each layer fed by all below: out = 5x - 7 tanh(a) +
// 0.125 tanh(b), a = 1.5x - 0.5, b = 2x + 3 tanh(a) + 0.75. As sigmoid
// layers: s2 = sigmoid(3x - 1); s3 = sigmoid(4x + 12 s2 - 4.5), as
// 2b = 4x + 6 (2 s2 - 1) + 1.5; out = 5x - 14 s2 + 0.25 s3 + 7.875, as
// 1 - (-7) - 0.125 = 7.875. The input's weights are doubled only into a
// tanh layer.
TEST(SigmoidFromTanh, TwoLayersFedByAllBelow) {
  Mlp net;
  net.nl = 4;
  net.nu = {0, 1, 1, 1, 1};
  net.ls = {0, 0, 1, 1, 1};
  net.w[2][1] = {1.5f};
  net.th[2] = {-0.5f};
  net.w[3][1] = {2.0f};
  net.w[3][2] = {3.0f};
  net.th[3] = {0.75f};
  net.w[4][1] = {5.0f};
  net.w[4][2] = {-7.0f};
  net.w[4][3] = {0.125f};
  net.th[4] = {1.0f};
  onnx_tool::TanhOverflow overflow;
  ASSERT_TRUE(SigmoidFromTanh(Tanh({2, 3}), &net, &overflow)) << overflow.reason;
  EXPECT_EQ(net.w[2][1], std::vector<float>{3.0f});
  EXPECT_EQ(net.th[2], std::vector<float>{-1.0f});
  EXPECT_EQ(net.w[3][1], std::vector<float>{4.0f});
  EXPECT_EQ(net.w[3][2], std::vector<float>{12.0f});
  EXPECT_EQ(net.th[3], std::vector<float>{-4.5f});
  EXPECT_EQ(net.w[4][1], std::vector<float>{5.0f});
  EXPECT_EQ(net.w[4][2], std::vector<float>{-14.0f});
  EXPECT_EQ(net.w[4][3], std::vector<float>{0.25f});
  EXPECT_EQ(net.th[4], std::vector<float>{7.875f});
}

// An overflow leaves the network as it was and names the tanh layer
// whose conversion overflows.
TEST(SigmoidFromTanh, AnOverflowChangesNothing) {
  Mlp net;
  net.nl = 4;
  net.nu = {0, 1, 1, 1, 1};
  net.ls = {0, 0, 1, 2, 3};
  net.w[2][1] = {1.0f};
  net.th[2] = {0.0f};
  net.w[3][2] = {1.0f};
  net.th[3] = {0.0f};
  net.w[4][3] = {2e38f};
  net.th[4] = {0.0f};
  const Mlp before = net;
  onnx_tool::TanhOverflow overflow;
  EXPECT_FALSE(SigmoidFromTanh(Tanh({2, 3}), &net, &overflow));
  EXPECT_EQ(overflow.layer, 3);
  EXPECT_EQ(overflow.reason,
            "a weight of 1.99999994e+38 into layer 4 overflows binary32 when doubled for "
            "tanh(x) = 2 sigmoid(2x) - 1");
  EXPECT_EQ(net.w, before.w);
  EXPECT_EQ(net.th, before.th);
}

// Patterns of nin inputs drawn from [-3, 3) and nout zero targets.
std::string Patterns(int nin, int nout, int count) {
  std::mt19937 bits(7);
  std::string text;
  std::vector<float> row(static_cast<std::size_t>(nin + nout), 0.0f);
  for (int p = 0; p < count; ++p) {
    for (int c = 0; c < nin; ++c)
      row[static_cast<std::size_t>(c)] = static_cast<float>((bits() >> 8) * 0x1p-24 * 6.0 - 3.0);
    text += onnx_tool::PatternLine(row.data(), nin + nout) + "\n";
  }
  return text;
}

struct TanhCase {
  std::string name;
  std::string fixture;  // a model of tests/data/onnx, or "" for one built here
  std::vector<int32_t> nu;
  std::vector<int32_t> ls;
  std::vector<int> tanh;
};

void PrintTo(const TanhCase& c, std::ostream* os) { *os << c.name; }

const TanhCase kCases[] = {
    {"real_export", "tanh.onnx", {3, 4, 4, 1}, {}, {}},
    {"one_hidden", "", {4, 6, 3}, {1, 2}, {2}},
    {"two_tanh", "", {5, 7, 4, 2}, {1, 2, 3}, {2, 3}},
    {"tanh_then_sigmoid", "", {5, 7, 4, 2}, {1, 2, 3}, {2}},
    {"sigmoid_then_tanh", "", {5, 7, 4, 2}, {1, 2, 3}, {3}},
    {"two_tanh_fed_by_all_below", "", {4, 9, 6, 3}, {1, 1, 1}, {2, 3}},
    {"widest", "", {40, 40, 40, 40}, {1, 1, 1}, {2, 3}},
};

class TanhInOnnxRuntime : public ::testing::TestWithParam<TanhCase> {};

TEST_P(TanhInOnnxRuntime, TheSigmoidNetworkGivesTheTanhModelsOutputs) {
  const std::string missing = OnnxRuntimeMissing();
  if (!missing.empty()) {
    if (std::getenv("VORLIX_REQUIRE_ORT")) FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  const TanhCase& c = GetParam();
  const TempDir dir;
  std::vector<int> tanh = c.tanh;
  if (c.fixture.empty()) {
    TanhLayers layers{};
    for (int k : c.tanh) layers[static_cast<std::size_t>(k)] = true;
    dir.Put("tanh.onnx", TanhModel(RandomNetwork(c.nu, c.ls, 11), layers));
  } else {
    dir.Put("tanh.onnx", ReadFileBytes(OnnxFixture(c.fixture)));
  }
  const ProgramRun import = RunOnnxTool({"import", "tanh.onnx", "-o", "net"}, dir.path());
  ASSERT_EQ(import.exit_code, 0) << import.err;
  const ProgramRun exported =
      RunOnnxTool({"export", "net.str", "net.wts", "-o", "sigmoid.onnx"}, dir.path());
  ASSERT_EQ(exported.exit_code, 0) << exported.err;

  const int nin = c.nu.front();
  const int nout = c.nu.back();
  dir.Put("patterns.dat", Patterns(nin, nout, 500));
  const std::vector<float> fromTanh =
      OnnxRuntimeOutputs(dir / "tanh.onnx", dir / "patterns.dat", nin, nout);
  const std::vector<float> fromSigmoid =
      OnnxRuntimeOutputs(dir / "sigmoid.onnx", dir / "patterns.dat", nin, nout);
  ASSERT_EQ(fromTanh.size(), static_cast<std::size_t>(500 * nout));
  ASSERT_EQ(fromSigmoid.size(), fromTanh.size());
  double largest = 0, worst = 0;
  for (std::size_t i = 0; i < fromTanh.size(); ++i) {
    const double difference = std::fabs(double{fromTanh[i]} - fromSigmoid[i]);
    largest = std::max(largest, std::fabs(double{fromTanh[i]}));
    worst = std::max(worst, difference);
  }
  // Measured: at most 6.3e-7 of the largest output (2.9e-5 on outputs up
  // to 45 of the widest case), from the binary32 rounding of the hidden
  // values in either model; a threshold or weight converted wrongly is off
  // by whole units.
  RecordProperty("largest_output", std::to_string(largest));
  RecordProperty("largest_difference", std::to_string(worst));
  EXPECT_LE(worst, 4e-6 * std::max(1.0, largest));
}

INSTANTIATE_TEST_SUITE_P(Models, TanhInOnnxRuntime, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorlix::testing
