// onnx_units_test.cc: the model writer and reader against each other on
// every wiring of layers, the graph of a network without hidden layers, and
// the shortest text of binary32 values.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/onnx/data_file.h"
#include "tools/onnx/model_reader.h"
#include "tools/onnx/model_writer.h"

namespace vorlix::onnx_tool {
namespace {

// A network of the given unit counts and source layers with distinct
// weights and thresholds.
Mlp Network(std::vector<int32_t> nu, std::vector<int32_t> ls) {
  // Layers count from 1 in Mlp but from 0 in the arguments, hence k - 1 for nu; ls starts at layer
  // 2, hence k - 2.
  Mlp net;
  net.nl = static_cast<int32_t>(nu.size());
  // Steps of 0.125 and 0.5 stay exact in binary32 at the sizes used here, so no two values
  // coincide and a swapped or transposed entry shows. Network({3, 2}, {1}) gets weights 0.375, 0.5
  // up to 1.0 and thresholds -1.5 and -2.
  float next = 0.25f;
  for (int k = 1; k <= net.nl; ++k) net.nu[k] = nu[static_cast<std::size_t>(k - 1)];
  for (int k = 2; k <= net.nl; ++k) {
    net.ls[k] = ls[static_cast<std::size_t>(k - 2)];
    // Layer k is fed by layers ls[k] to k - 1: with ls[4] = 1, layer 4 gets weights from layers 1,
    // 2 and 3, with ls[4] = 3 from layer 3 alone. Nothing is pushed for the other pairs, nor for a
    // layer of no units.
    for (int j = net.ls[k]; j < k; ++j)
      for (int n = 0; n < net.nu[k] * net.nu[j]; ++n) net.w[k][j].push_back(next += 0.125f);
    for (int i = 0; i < net.nu[k]; ++i) net.th[k].push_back(-(next += 0.5f));
  }
  return net;
}

// nu lists the units of each layer from the inputs to the outputs; ls lists the first source layer
// of each layer after the inputs, so it is one entry shorter.
struct Wiring {
  std::string name;
  std::vector<int32_t> nu;
  std::vector<int32_t> ls;
};

void PrintTo(const Wiring& w, std::ostream* os) { *os << w.name; }

// In "mixed", layer 3 reads layer 2 alone while layer 4 reads layers 1 to 3. In
// "empty_hidden_chain" the outputs read only a layer of no units, so the network has thresholds
// for its outputs but no weights at all.
const Wiring kWirings[] = {
    {"no_hidden", {3, 2}, {1}},
    {"chain", {4, 5, 3, 2}, {1, 2, 3}},
    {"all_from_below", {4, 5, 3, 2}, {1, 1, 1}},
    {"mixed", {4, 5, 3, 2}, {1, 2, 1}},
    {"outputs_from_second_hidden", {2, 3, 2, 1}, {1, 1, 3}},
    {"empty_first_hidden", {4, 0, 3, 2}, {1, 1, 1}},
    {"empty_both", {4, 0, 0, 2}, {1, 1, 1}},
    {"empty_hidden_chain", {4, 0, 2}, {1, 2}},
    {"widest", {40, 40, 40, 40}, {1, 1, 1}},
};

class ModelWiring : public ::testing::TestWithParam<Wiring> {};

// Floats are compared exactly, as no rounding is allowed on the way through the model. Equal ls
// means the reader recovered the wiring from the graph, including layers of no units.
TEST_P(ModelWiring, ReadBackAsWritten) {
  const Mlp net = Network(GetParam().nu, GetParam().ls);
  std::string bytes, err;
  ASSERT_TRUE(WriteModel(net, &bytes, &err)) << err;
  Mlp back;
  ASSERT_TRUE(ReadModel(bytes, &back, &err)) << err;
  EXPECT_EQ(back.nl, net.nl);
  EXPECT_EQ(back.nu, net.nu);
  EXPECT_EQ(back.ls, net.ls);
  EXPECT_EQ(back.th, net.th);
  EXPECT_EQ(back.w, net.w);
  EXPECT_EQ(ParameterCount(back), ParameterCount(net));
}

INSTANTIATE_TEST_SUITE_P(Layers, ModelWiring, ::testing::ValuesIn(kWirings),
                         [](const auto& info) { return info.param.name; });

// The reader's limits: vorlix-onnx's 40 units (its refusal lines exactly)
// or the engine's 256, on the inputs, a hidden layer and the outputs alike.
struct Limit {
  std::string name;
  std::vector<int32_t> nu;
  // Passed to ReadModel as its limit; the largest unit count that is still read.
  int32_t maxUnits;
  std::string refusal;  // "" when the model is read
};

void PrintTo(const Limit& c, std::ostream* os) { *os << c.name; }

// Cases sit at the limit and one above it. Node names count the inputs as layer 1, so 41 units in
// {4, 41, 2} are refused at 'layer2' and in {4, 3, 41} at 'layer3'; too many inputs are refused at
// the graph input instead.
const Limit kLimits[] = {
    {"program_40", {40, 40, 40, 40}, kMaxUnits, ""},
    {"program_41_inputs",
     {41, 4, 2},
     kMaxUnits,
     "input 'input' has 41 features; 1 to 40 are possible"},
    {"program_41_hidden",
     {4, 41, 2},
     kMaxUnits,
     "node 'layer2' (Gemm): a layer of 41 units; at most 40 are possible"},
    {"program_41_outputs",
     {4, 3, 41},
     kMaxUnits,
     "node 'layer3' (Gemm): a layer of 41 units; at most 40 are possible"},
    {"engine_256", {256, 256, 256, 256}, kEngineMaxUnits, ""},
    {"engine_257_inputs",
     {257, 4, 2},
     kEngineMaxUnits,
     "input 'input' has 257 features; 1 to 256 are possible"},
    {"engine_257_second_hidden",
     {4, 3, 257, 2},
     kEngineMaxUnits,
     "node 'layer3' (Gemm): a layer of 257 units; at most 256 are possible"},
    {"engine_257_outputs",
     {4, 3, 257},
     kEngineMaxUnits,
     "node 'layer3' (Gemm): a layer of 257 units; at most 256 are possible"},
};

class ReaderLimit : public ::testing::TestWithParam<Limit> {};

TEST_P(ReaderLimit, ReadsUpToTheLimitAndRefusesBeyond) {
  const Limit& c = GetParam();
  std::vector<int32_t> ls(c.nu.size() - 1);
  // Each layer is fed by the one below: three layers give ls = {1, 2}.
  for (std::size_t k = 0; k < ls.size(); ++k) ls[k] = static_cast<int32_t>(k + 1);
  const Mlp net = Network(c.nu, ls);
  std::string bytes, err;
  // The writer must accept networks beyond the limit too, so that the refusal checked below comes
  // from the reader.
  ASSERT_TRUE(WriteModel(net, &bytes, &err)) << err;
  Mlp back;
  const bool read = ReadModel(bytes, c.maxUnits, &back, &err);
  if (c.refusal.empty()) {
    ASSERT_TRUE(read) << err;
    EXPECT_EQ(back.nu, net.nu);
    EXPECT_EQ(back.w, net.w);
  } else {
    EXPECT_FALSE(read);
    EXPECT_EQ(err, c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Units, ReaderLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return info.param.name; });

TEST(ModelWriter, TheModelAsDescribed) {
  std::string bytes, err;
  ASSERT_TRUE(WriteModel(Network({3, 2}, {1}), &bytes, &err)) << err;
  onnx::ModelProto m;
  ASSERT_TRUE(m.ParseFromString(bytes));
  EXPECT_EQ(m.ir_version(), 7);
  ASSERT_EQ(m.opset_import_size(), 1);
  EXPECT_EQ(m.opset_import(0).version(), 13);
  // Without hidden layers the graph is a single Gemm, with no Sigmoid after it: the outputs are
  // linear.
  ASSERT_EQ(m.graph().node_size(), 1);
  EXPECT_EQ(m.graph().node(0).op_type(), "Gemm");
  ASSERT_EQ(m.graph().input_size(), 1);
  const auto& in = m.graph().input(0);
  EXPECT_EQ(in.name(), "input");
  EXPECT_EQ(in.type().tensor_type().elem_type(), onnx::TensorProto::FLOAT);
  // The batch dimension is a name and not a number, so the model takes any count of patterns.
  EXPECT_EQ(in.type().tensor_type().shape().dim(0).dim_param(), "N");
  EXPECT_EQ(in.type().tensor_type().shape().dim(1).dim_value(), 3);
  EXPECT_EQ(m.graph().output(0).name(), "output");
  EXPECT_EQ(m.graph().output(0).type().tensor_type().shape().dim(1).dim_value(), 2);
  ASSERT_EQ(m.graph().initializer_size(), 2);
  // Raw binary32 data of 4 bytes a value: 3 x 2 = 6 weights take 24 bytes, the 2 thresholds 8.
  EXPECT_EQ(m.graph().initializer(0).raw_data().size(), 6u * 4);
  EXPECT_EQ(m.graph().initializer(1).raw_data().size(), 2u * 4);
}

struct Shortest {
  float value;
  const char* text;
};

TEST(ShortestText, ReadsBackAsTheSameBinary32) {
  // The smallest subnormal is about 1.4e-45, yet "1e-45" is enough, since it is nearer to that
  // value than to 0 or to the next one up. The largest float needs all 8 digits.
  const Shortest cases[] = {
      {0.1f, "0.1"},
      {-0.0f, "-0"},
      {1.0f, "1"},
      {16777216.0f, "16777216"},
      {1e-4f, "1e-04"},
      {0.000123f, "0.000123"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      {1.0f / 3.0f, "0.33333334"},
  };
  for (const Shortest& c : cases) {
    const std::string text = ShortestText(c.value);
    EXPECT_EQ(text, c.text);
    const float back = static_cast<float>(std::strtod(text.c_str(), nullptr));
    // -0 and 0 compare equal, so only the sign bit shows that the minus of "-0" survived.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    EXPECT_EQ(back, c.value) << text;
  }
}

}  // namespace
}  // namespace vorlix::onnx_tool
