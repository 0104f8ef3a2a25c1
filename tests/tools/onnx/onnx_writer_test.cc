// onnx_writer_test.cc: the model writer's layouts: the names of the input
// and output, blocks of zero weights left out (the model then the size of
// the network they were added to, and the same outputs in ONNX Runtime),
// and the parameter count against the model's own values.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "onnx_tool_run.h"
#include "temp_dir.h"
#include "tools/onnx/data_file.h"
#include "tools/onnx/model_reader.h"
#include "tools/onnx/model_writer.h"

namespace vorlix::testing {
namespace {

using onnx_tool::Mlp;
using onnx_tool::ModelLayout;

// A network of the given unit counts, each layer fed by all lower layers,
// with distinct nonzero weights and thresholds; the blocks listed as
// {k, j} hold zeros.
Mlp Network(std::vector<int32_t> nu, std::vector<std::pair<int, int>> zeroBlocks) {
  Mlp net;
  net.nl = static_cast<int32_t>(nu.size());
  float next = 0.0f;
  for (int k = 1; k <= net.nl; ++k) net.nu[k] = nu[static_cast<std::size_t>(k - 1)];
  for (int k = 2; k <= net.nl; ++k) {
    net.ls[k] = 1;
    for (int j = 1; j < k; ++j) {
      const bool zero =
          std::find(zeroBlocks.begin(), zeroBlocks.end(), std::pair{k, j}) != zeroBlocks.end();
      for (int n = 0; n < net.nu[k] * net.nu[j]; ++n)
        net.w[k][j].push_back(zero ? 0.0f : std::sin(next += 1.0f));
    }
    for (int i = 0; i < net.nu[k]; ++i) net.th[k].push_back(std::cos(next += 1.0f));
  }
  return net;
}

// The values the model holds, counted from the model: the elements of
// every initializer and of every Constant's tensor.
int64_t HeldValues(const onnx::ModelProto& model) {
  auto elements = [](const onnx::TensorProto& t) {
    int64_t n = 1;
    for (int64_t d : t.dims()) n *= d;
    return n;
  };
  int64_t count = 0;
  for (const auto& t : model.graph().initializer()) count += elements(t);
  for (const auto& node : model.graph().node())
    if (node.op_type() == "Constant")
      for (const auto& a : node.attribute()) count += a.has_t() ? elements(a.t()) : a.floats_size();
  return count;
}

onnx::ModelProto Written(const Mlp& net, const ModelLayout& layout) {
  std::string bytes, err;
  if (!onnx_tool::WriteModel(net, layout, &bytes, &err)) throw std::runtime_error(err);
  onnx::ModelProto model;
  if (!model.ParseFromString(bytes)) throw std::runtime_error("cannot parse the model");
  return model;
}

struct Layout {
  std::string name;
  std::vector<int32_t> nu;
  std::vector<std::pair<int, int>> zeroBlocks;
  int64_t parameters;  // with the zero blocks left out, counted by hand
  int nodes;           // the model's nodes then
};

void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

// A saved network whose units were all kept: 5-7-4-2 as trained (84
// parameters), the inputs' weights into the second hidden layer and the
// outputs, and the first hidden layer's into the outputs, all zero.
const Layout kLayouts[] = {
    {"unpruned_two_hidden", {5, 7, 4, 2}, {{3, 1}, {4, 1}, {4, 2}}, 84, 5},
    {"unpruned_one_hidden", {4, 6, 3}, {{3, 1}}, 51, 3},
    {"no_zero_block", {4, 6, 3}, {}, 30 + 21 + 12, 4},
    // The second hidden layer feeds nothing: it is left out whole.
    {"second_hidden_feeds_nothing", {4, 5, 3, 2}, {{4, 3}}, 25 + 10 + 8 + 2, 4},
    // Every unit of both hidden layers folded: the empty layers go, and
    // the outputs are a Gemm of the inputs.
    {"hidden_layers_of_no_units", {4, 0, 0, 2}, {}, 8 + 2, 1},
    // The output layer's blocks all zero: it keeps its smallest one.
    {"outputs_all_zero", {4, 2, 3, 2}, {{4, 1}, {4, 2}, {4, 3}}, 10 + 4 + 2, 3},
};

class WriterLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(WriterLayout, ParametersAreTheModelsValues) {
  const Layout& c = GetParam();
  const Mlp net = Network(c.nu, c.zeroBlocks);
  for (const bool omit : {false, true}) {
    const ModelLayout layout{"input", "output", omit};
    const onnx::ModelProto model = Written(net, layout);
    EXPECT_EQ(onnx_tool::ModelParameters(net, layout), HeldValues(model)) << omit;
    if (omit) {
      EXPECT_EQ(HeldValues(model), c.parameters);
      EXPECT_EQ(model.graph().node_size(), c.nodes);
    } else {
      EXPECT_EQ(HeldValues(model), onnx_tool::ParameterCount(net));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Networks, WriterLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return info.param.name; });

// Patterns of nin inputs drawn from [-2, 2] and nout zero targets.
std::string Patterns(int nin, int nout, int count) {
  std::string text;
  std::vector<float> row(static_cast<std::size_t>(nin + nout), 0.0f);
  for (int p = 0; p < count; ++p) {
    for (int c = 0; c < nin; ++c)
      row[static_cast<std::size_t>(c)] = 2.0f * std::sin(static_cast<float>(p * nin + c) * 0.7f);
    text += onnx_tool::PatternLine(row.data(), nin + nout) + "\n";
  }
  return text;
}

TEST_P(WriterLayout, ZeroBlocksLeftOutGiveTheSameOutputsInOnnxRuntime) {
  const std::string missing = OnnxRuntimeMissing();
  if (!missing.empty()) {
    if (std::getenv("VORLIX_REQUIRE_ORT")) FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  const Layout& c = GetParam();
  const Mlp net = Network(c.nu, c.zeroBlocks);
  const TempDir dir;
  dir.Put("all.onnx", Written(net, {"input", "output", false}).SerializeAsString());
  dir.Put("omitted.onnx", Written(net, {"input", "output", true}).SerializeAsString());
  const int nin = c.nu.front(), nout = c.nu.back();
  dir.Put("patterns.dat", Patterns(nin, nout, 200));
  const std::vector<float> all =
      OnnxRuntimeOutputs(dir / "all.onnx", dir / "patterns.dat", nin, nout);
  const std::vector<float> omitted =
      OnnxRuntimeOutputs(dir / "omitted.onnx", dir / "patterns.dat", nin, nout);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(200 * nout));
  ASSERT_EQ(omitted.size(), all.size());
  // Sums of the same nonzero terms; the runtime may add them in another
  // order when the rows are shorter.
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_NEAR(omitted[i], all[i], 1e-6 * std::max(1.0f, std::fabs(all[i]))) << i;
}

// The input and output keep the names given, and the writer's own names
// step aside where they are the same.
TEST(WriterNames, TheGivenNamesAndNoClash) {
  const Mlp net = Network({4, 5, 3, 2}, {});
  const onnx::ModelProto model = Written(net, {"hidden1", "layer4.weight", false});
  EXPECT_EQ(model.graph().input(0).name(), "hidden1");
  EXPECT_EQ(model.graph().output(0).name(), "layer4.weight");
  std::vector<std::string> made;
  for (const auto& node : model.graph().node())
    for (const auto& out : node.output()) made.push_back(out);
  for (const auto& t : model.graph().initializer()) made.push_back(t.name());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
  EXPECT_EQ(std::count(made.begin(), made.end(), "hidden1"), 0);
  EXPECT_EQ(std::count(made.begin(), made.end(), "hidden1_"), 1);
  EXPECT_EQ(std::count(made.begin(), made.end(), "layer4.weight_"), 1);
  EXPECT_EQ(std::count(made.begin(), made.end(), "layer4.weight"), 1);  // the output
  // Read back, it is the same network.
  Mlp back;
  std::string err;
  ASSERT_TRUE(onnx_tool::ReadModel(model.SerializeAsString(), &back, &err)) << err;
  EXPECT_EQ(back.w, net.w);
  EXPECT_EQ(back.th, net.th);

  std::string bytes;
  EXPECT_FALSE(onnx_tool::WriteModel(net, {"x", "x", false}, &bytes, &err));
  EXPECT_EQ(err, "the model's input and output need two different names");
  EXPECT_FALSE(onnx_tool::WriteModel(net, {"", "y", false}, &bytes, &err));
}

}  // namespace
}  // namespace vorlix::testing
