// onnx_variants_test.cc: the forms that exporters write for one network,
// made from a real export by rewriting it: each is imported as the same
// structure and weights files as the export itself.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture_model.h"
#include "onnx_tool_run.h"
#include "run_vorlix.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

std::vector<float> Values(const onnx::TensorProto& t) {
  std::vector<float> v(t.raw_data().size() / 4);
  std::memcpy(v.data(), t.raw_data().data(), v.size() * 4);
  return v;
}

// The weight matrix [out, in] stored as [in, out].
void Transpose(onnx::TensorProto& t) {
  const std::vector<float> v = Values(t);
  const int64_t rows = t.dims(0), cols = t.dims(1);
  std::vector<float> out(v.size());
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c)
      out[static_cast<std::size_t>(c * rows + r)] = v[static_cast<std::size_t>(r * cols + c)];
  t.set_dims(0, cols);
  t.set_dims(1, rows);
  t.set_raw_data(std::string(reinterpret_cast<const char*>(out.data()), out.size() * 4));
}

void SetTransB(onnx::NodeProto& node, int64_t value) {
  for (auto& a : *node.mutable_attribute())
    if (a.name() == "transB") a.set_i(value);
}

// Gemm node `index` replaced by MatMul (weights transposed to [in, out])
// and an Add of its bias, the bias first when biasFirst.
void ToMatMulAdd(onnx::ModelProto& m, int index, bool biasFirst) {
  auto* nodes = m.mutable_graph()->mutable_node();
  onnx::NodeProto gemm = nodes->Get(index);
  Transpose(Initializer(m, gemm.input(1)));
  onnx::NodeProto matmul;
  matmul.set_op_type("MatMul");
  matmul.set_name(gemm.name() + "/MatMul");
  matmul.add_input(gemm.input(0));
  matmul.add_input(gemm.input(1));
  matmul.add_output(gemm.output(0) + "/product");
  onnx::NodeProto add;
  add.set_op_type("Add");
  add.set_name(gemm.name() + "/Add");
  add.add_input(biasFirst ? gemm.input(2) : matmul.output(0));
  add.add_input(biasFirst ? matmul.output(0) : gemm.input(2));
  add.add_output(gemm.output(0));
  *nodes->Mutable(index) = add;
  *nodes->Add() = matmul;
  // Back into order: the MatMul before its Add.
  for (int i = nodes->size() - 1; i > index; --i) nodes->SwapElements(i, i - 1);
}

struct Variant {
  std::string name;
  std::function<void(onnx::ModelProto&)> change;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

const Variant kVariants[] = {
    {"as_exported", [](auto&) {}},
    {"gemm_trans_b_0",
     [](auto& m) {
       Transpose(Initializer(m, "0.weight"));
       SetTransB(*m.mutable_graph()->mutable_node(0), 0);
       Transpose(Initializer(m, "2.weight"));
       auto& last = *m.mutable_graph()->mutable_node(2);
       for (int i = 0; i < last.attribute_size(); ++i)
         if (last.attribute(i).name() == "transB") last.mutable_attribute()->DeleteSubrange(i, 1);
     }},
    {"matmul_then_add",
     [](auto& m) {
       ToMatMulAdd(m, 2, false);
       ToMatMulAdd(m, 0, true);
     }},
    {"bias_of_shape_1_n",
     [](auto& m) {
       auto& b = Initializer(m, "0.bias");
       b.clear_dims();
       b.add_dims(1);
       b.add_dims(6);
     }},
    {"float_data",
     [](auto& m) {
       for (auto& t : *m.mutable_graph()->mutable_initializer()) {
         for (float f : Values(t)) t.add_float_data(f);
         t.clear_raw_data();
       }
     }},
    {"weights_as_constants",
     [](auto& m) {
       auto* g = m.mutable_graph();
       std::vector<onnx::NodeProto> constants;
       for (const auto& t : g->initializer()) {
         onnx::NodeProto c;
         c.set_op_type("Constant");
         c.set_name(t.name() + "/Constant");
         c.add_output(t.name());
         auto* a = c.add_attribute();
         a->set_name("value");
         a->set_type(onnx::AttributeProto::TENSOR);
         *a->mutable_t() = t;
         constants.push_back(c);
       }
       g->clear_initializer();
       auto nodes = g->node();
       g->clear_node();
       for (const auto& c : constants) *g->add_node() = c;
       for (const auto& n : nodes) *g->add_node() = n;
     }},
    {"initializers_as_inputs",
     [](auto& m) {
       auto* g = m.mutable_graph();
       for (const auto& t : g->initializer()) {
         auto* in = g->add_input();
         in->set_name(t.name());
         in->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
       }
     }},
    {"identities_and_other_names",
     [](auto& m) {
       auto* g = m.mutable_graph();
       g->mutable_input(0)->set_name("features");
       auto* n0 = g->mutable_node(0);
       n0->set_input(0, "features_copy");
       onnx::NodeProto id;
       id.set_op_type("Identity");
       id.set_name("copy");
       id.add_input("features");
       id.add_output("features_copy");
       g->mutable_node(2)->set_output(0, "out_before");
       onnx::NodeProto last;
       last.set_op_type("Identity");
       last.set_name("last");
       last.add_input("out_before");
       last.add_output("prediction");
       g->mutable_output(0)->set_name("prediction");
       auto nodes = g->node();
       g->clear_node();
       *g->add_node() = id;
       for (const auto& n : nodes) *g->add_node() = n;
       *g->add_node() = last;
     }},
    {"fixed_batch_and_domain_named",
     [](auto& m) {
       m.mutable_graph()
           ->mutable_input(0)
           ->mutable_type()
           ->mutable_tensor_type()
           ->mutable_shape()
           ->mutable_dim(0)
           ->set_dim_value(120);
       m.mutable_opset_import(0)->set_domain("ai.onnx");
     }},
    // The most nodes a model may have.
    {"identity_chain_to_10000_nodes",
     [](auto& m) {
       InsertIdentityChain(m, 9997);
       EXPECT_EQ(m.graph().node_size(), 10000);
     }},
};

class OnnxVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(OnnxVariant, ImportedAsTheSameNetwork) {
  onnx::ModelProto model = Fixture();
  GetParam().change(model);
  const TempDir dir;
  dir.Put("m.onnx", model.SerializeAsString());
  const ProgramRun run = RunOnnxTool({"import", "m.onnx", "-o", "net"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.Read("net.str"), ReadFileBytes(OnnxFixture("expected/one_hidden.str")));
  EXPECT_EQ(dir.Read("net.wts"), ReadFileBytes(OnnxFixture("expected/one_hidden.wts")));
}

INSTANTIATE_TEST_SUITE_P(Forms, OnnxVariant, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return info.param.name; });

// A Concat that joins the layers in another order than the export's reads
// the columns of its weights in that order.
TEST(OnnxVariantConcat, ColumnsFollowTheConcatOrder) {
  const TempDir dir;
  ASSERT_EQ(
      RunOnnxTool({"import", OnnxFixture("two_hidden.onnx"), "-o", "a"}, dir.path()).exit_code, 0);
  // a.str feeds each layer from the one below (source layers 1 2 3), so the
  // export feeds each Gemm from one layer's output.
  ASSERT_EQ(RunOnnxTool({"export", "a.str", "a.wts", "-o", "a.onnx"}, dir.path()).exit_code, 0);
  onnx::ModelProto model;
  ASSERT_TRUE(model.ParseFromString(dir.Read("a.onnx")));
  // Layer 4 (the outputs) fed by hidden2 alone; rewrite it to Concat(hidden2,
  // input) with the input's columns of weight zero appended.
  auto* g = model.mutable_graph();
  onnx::TensorProto* w = nullptr;
  for (auto& t : *g->mutable_initializer())
    if (t.name() == "layer4.weight") w = &t;
  ASSERT_NE(w, nullptr);
  const std::vector<float> v = Values(*w);
  const int64_t rows = w->dims(0), cols = w->dims(1);
  std::vector<float> wide;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) wide.push_back(v[static_cast<std::size_t>(r * cols + c)]);
    for (int c = 0; c < 5; ++c) wide.push_back(0.0f);
  }
  w->set_dims(1, cols + 5);
  w->set_raw_data(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 4));
  onnx::NodeProto concat;
  concat.set_op_type("Concat");
  concat.set_name("joined");
  concat.add_input("hidden2");
  concat.add_input("input");
  concat.add_output("joined");
  auto* a = concat.add_attribute();
  a->set_name("axis");
  a->set_type(onnx::AttributeProto::INT);
  a->set_i(1);
  for (auto& n : *g->mutable_node())
    if (n.name() == "layer4") n.set_input(0, "joined");
  auto nodes = g->node();
  g->clear_node();
  for (const auto& n : nodes) {
    if (n.name() == "layer4") *g->add_node() = concat;
    *g->add_node() = n;
  }
  dir.Put("b.onnx", model.SerializeAsString());
  const ProgramRun run = RunOnnxTool({"import", "b.onnx", "-o", "b"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Layer 4 now counts the inputs among its sources: source layers 1 2 1,
  // so the file holds its weights from the inputs and from hidden layer 1
  // (all zero) before those from hidden layer 2.
  const std::string structure = dir.Read("b.str");
  EXPECT_EQ(structure.substr(structure.rfind('\n', structure.size() - 3) + 1),
            "           1           2           1\r\n");
  const std::string a_wts = dir.Read("a.wts"), b_wts = dir.Read("b.wts");
  // a: 35 + 28 weights into layers 2 and 3, then 8 into layer 4, then 13
  // thresholds; b: the same with 2 x 5 + 2 x 7 zero weights before the 8.
  // Each record is 6 bytes after the header byte.
  const std::size_t before = 1 + 6 * (35 + 28);
  EXPECT_EQ(b_wts.substr(0, before), a_wts.substr(0, before));
  std::string zeros;
  for (int i = 0; i < 2 * 5 + 2 * 7; ++i) zeros += std::string("\x04\0\0\0\0\x04", 6);
  EXPECT_EQ(b_wts.substr(before, zeros.size()), zeros);
  EXPECT_EQ(b_wts.substr(before + zeros.size()), a_wts.substr(before));
}

}  // namespace
}  // namespace vorlix::testing
