// onnx_damaged_test.cc: damaged and hostile models, made from a real export
// by changing one thing: each is refused with one line naming what is wrong,
// exit code 1, no file written, no crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "fixture_model.h"
#include "onnx_tool_run.h"
#include "run_vorlix.h"
#include "temp_dir.h"

namespace vorlix::testing {
namespace {

// Takes the one_hidden export, changes it in memory, runs the import program on the serialized
// bytes in an empty directory, and checks its error text, its exit code and the files left behind.
// Damages() pairs a change with the exact reason expected, and the parameterized test applies one
// change to a freshly parsed Fixture(), so cases cannot affect each other. Helpers address nodes
// by position: 0 is the first Gemm, 1 the Sigmoid, 2 the second Gemm, until a change inserts or
// deletes one. Separate tests feed bytes that no message object could give: cut, oversized, or
// with a huge node list.
onnx::NodeProto& Node(onnx::ModelProto& m, int index) {
  return *m.mutable_graph()->mutable_node(index);
}

// The float values of an initializer, rewritten as float_data.
void SetFloats(onnx::TensorProto& t, const std::function<void(std::vector<float>&)>& change) {
  // The count comes from raw_data, four bytes a value, so a tensor that keeps its values elsewhere
  // would give an empty vector. The dims are left alone: a caller that changes the number of
  // values must set them too, unless the mismatch is the damage wanted.
  std::vector<float> v(t.raw_data().size() / 4);
  std::memcpy(v.data(), t.raw_data().data(), v.size() * 4);
  change(v);
  // Without this the tensor would hold its values twice, in raw_data and in float_data.
  t.clear_raw_data();
  for (float f : v) t.add_float_data(f);
}

// A new node at index, the nodes from there on moved up by one.
onnx::NodeProto* InsertBefore(onnx::ModelProto& m, int index) {
  auto* nodes = m.mutable_graph()->mutable_node();
  nodes->Add();
  // Add() puts the empty node last, and the swaps carry it down while the others keep their order.
  // With three nodes and index 2, one swap leaves the new node at 2 and the second Gemm at 3.
  for (int i = nodes->size() - 1; i > index; --i) nodes->SwapElements(i, i - 1);
  return nodes->Mutable(index);
}

// The hidden layer's activation made x * sigmoid(x), the Mul's inputs in
// the order given, as exporters write SiLU.
void SiLU(onnx::ModelProto& m, const std::string& first, const std::string& second) {
  auto* mul = InsertBefore(m, 2);
  mul->set_op_type("Mul");
  mul->set_name("/1/Mul");
  mul->add_input(first);
  mul->add_input(second);
  mul->add_output("/1/Mul_output_0");
  // The insertion moved the second Gemm from 2 to 3. It now reads the product, so the Sigmoid's
  // output feeds the Mul alone.
  Node(m, 3).set_input(0, "/1/Mul_output_0");
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The reason is the message without the program and file prefix and without the line
// end.
struct Damage {
  std::string name;
  std::function<void(onnx::ModelProto&)> change;
  std::string reason;
};

// Without it gtest would print the struct as raw bytes when a case fails.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

std::vector<Damage> Damages() {
  return {
      {"raw_data_too_short",
       [](auto& m) {
         auto& t = Initializer(m, "0.weight");
         // The shape still asks for 6 x 4 floats, 96 bytes; dropping the first four leaves 92.
         t.set_raw_data(t.raw_data().substr(4));
       },
       "initializer '0.weight' of shape [6, 4] holds 92 bytes of data, not 96"},
      {"float_data_too_long",
       [](auto& m) { SetFloats(Initializer(m, "0.bias"), [](auto& v) { v.push_back(1); }); },
       "initializer '0.bias' of shape [6] holds 7 values, not 6"},
      {"weight_shape_does_not_fit",
       [](auto& m) {
         // 2 x 9 is 18 values, as many as 3 x 6, so the amount of data still agrees with the shape
         // and only the comparison with the layer below can fail.
         auto& t = Initializer(m, "2.weight");
         t.set_dims(0, 2);
         t.set_dims(1, 9);
       },
       "node '/2/Gemm' (Gemm): weight '2.weight' of shape [2, 9] does not fit the 6 values it "
       "gets"},
      {"bias_shape_does_not_fit",
       [](auto& m) {
         // Shape [3, 1] still means three values, so the size check passes and the rank is what is
         // refused.
         auto& t = Initializer(m, "2.bias");
         t.add_dims(1);
       },
       "node '/2/Gemm' (Gemm): bias '2.bias' of shape [3, 1] does not fit a layer of 3 units"},
      {"negative_dimension", [](auto& m) { Initializer(m, "0.bias").set_dims(0, -6); },
       "initializer '0.bias' has a negative dimension [-6]"},
      {"huge_dimensions",
       [](auto& m) {
         auto& t = Initializer(m, "0.weight");
         // 2^20 x 2^20 is 2^40 values, or 2^42 bytes as floats: too many for a 32-bit product, and
         // to be refused before memory is reserved for them.
         t.set_dims(0, int64_t{1} << 20);
         t.set_dims(1, int64_t{1} << 20);
       },
       "initializer '0.weight' of shape [1048576, 1048576] is too large"},
      {"cycle", [](auto& m) { Node(m, 0).set_input(0, "/1/Sigmoid_output_0"); },
       "node '/0/Gemm' (Gemm): its input '/1/Sigmoid_output_0' comes from a later node (the "
       "graph has a cycle or is out of order)"},
      {"missing_initializer",
       [](auto& m) {
         auto* inits = m.mutable_graph()->mutable_initializer();
         for (int i = 0; i < inits->size(); ++i)
           if (inits->Get(i).name() == "0.bias") inits->DeleteSubrange(i, 1);
       },
       "node '/0/Gemm' (Gemm): its input '0.bias' is defined nowhere (a missing initializer?)"},
      {"external_data",
       [](auto& m) {
         auto& t = Initializer(m, "0.weight");
         t.clear_raw_data();
         // The data has to be gone from the model as well, so that the location is its only
         // source. The path names a file that exists on a Linux system, so the refusal cannot stem
         // from a file not found.
         t.set_data_location(onnx::TensorProto::EXTERNAL);
         auto* e = t.add_external_data();
         e->set_key("location");
         e->set_value("/etc/passwd");
       },
       "initializer '0.weight' keeps its data in an external file"},
      {"double_weights",
       [](auto& m) {
         auto& t = Initializer(m, "2.bias");
         t.clear_raw_data();
         t.set_data_type(onnx::TensorProto::DOUBLE);
         // Three values for shape [3]: the count is right, and the type alone is the damage.
         for (int i = 0; i < 3; ++i) t.add_double_data(0.5);
       },
       "initializer '2.bias' is of type DOUBLE, not FLOAT"},
      {"nan_weight",
       [](auto& m) {
         SetFloats(Initializer(m, "2.weight"),
                   [](auto& v) { v[5] = std::numeric_limits<float>::quiet_NaN(); });
       },
       "initializer '2.weight' holds a value that is not a finite number"},
      {"infinite_bias",
       [](auto& m) {
         SetFloats(Initializer(m, "0.bias"),
                   [](auto& v) { v[0] = -std::numeric_limits<float>::infinity(); });
       },
       "initializer '0.bias' holds a value that is not a finite number"},
      {"unknown_op", [](auto& m) { Node(m, 1).set_op_type("Dropout"); },
       "node '/1/Sigmoid' (Dropout): an operator that vorlix-onnx does not know"},
      {"other_domain", [](auto& m) { Node(m, 1).set_domain("com.example"); },
       "node '/1/Sigmoid' (Sigmoid): an operator of domain 'com.example' that vorlix-onnx does "
       "not know"},
      {"softmax_output",
       [](auto& m) {
         // The Gemm gives up the name "y" so that the Softmax can make it. The graph output is
         // then still made by exactly one node, and the chain is whole but for its last operator.
         Node(m, 2).set_output(0, "logits");
         auto* n = m.mutable_graph()->add_node();
         n->set_op_type("Softmax");
         n->set_name("/3/Softmax");
         n->add_input("logits");
         n->add_output("y");
       },
       "node '/3/Softmax' (Softmax): a Softmax after the last layer; the output layer must be "
       "linear"},
      {"two_linear_layers",
       [](auto& m) {
         // Rewired before the Sigmoid is deleted, because the deletion moves this Gemm from index
         // 2 to 1.
         Node(m, 2).set_input(0, "/0/Gemm_output_0");
         m.mutable_graph()->mutable_node()->DeleteSubrange(1, 1);
       },
       "node '/2/Gemm' (Gemm): its input '/0/Gemm_output_0' is a layer without activation (two "
       "linear layers in a row)"},
      {"branch",
       [](auto& m) {
         auto* n = m.mutable_graph()->add_node();
         n->set_op_type("Sigmoid");
         n->set_name("second");
         // A second reader of the first Gemm's output. The new node's own output "z" is unused as
         // well, but the expected reason is the branch.
         n->add_input("/0/Gemm_output_0");
         n->add_output("z");
       },
       "node '/1/Sigmoid' (Sigmoid): '/0/Gemm_output_0' feeds more than one node; the graph is "
       "not one chain"},
      {"dead_node",
       [](auto& m) {
         auto* n = m.mutable_graph()->add_node();
         n->set_op_type("Identity");
         n->set_name("unused");
         // This gives "x" a second reader too, yet the reason expected is the unused output, so
         // the order of the checks matters here.
         n->add_input("x");
         n->add_output("z");
       },
       "node 'unused' (Identity): its output 'z' is used nowhere; the graph is not one chain"},
      {"alpha", [](auto& m) { Node(m, 0).mutable_attribute(0)->set_f(2.0f); },
       "node '/0/Gemm' (Gemm): alpha and beta other than 1 are not supported"},
      {"old_opset", [](auto& m) { m.mutable_opset_import(0)->set_version(9); },
       "the model uses opset 9; opset 11 or later is needed"},
      {"two_inputs",
       [](auto& m) {
         auto* in = m.mutable_graph()->add_input();
         *in = m.graph().input(0);
         in->set_name("x2");
       },
       "the graph has 2 inputs besides its initializers; a network has one"},
      {"input_41_features",
       [](auto& m) {
         // Only the declared input changes; the first weight still takes 4 values. The limit on
         // features must therefore be applied before the weight is compared with the input.
         m.mutable_graph()
             ->mutable_input(0)
             ->mutable_type()
             ->mutable_tensor_type()
             ->mutable_shape()
             ->mutable_dim(1)
             ->set_dim_value(41);
       },
       "input 'x' has 41 features; 1 to 40 are possible"},
      {"input_without_feature_count",
       [](auto& m) {
         // Value and name of a dimension share a protobuf oneof, so setting the name removes the
         // number 4.
         m.mutable_graph()
             ->mutable_input(0)
             ->mutable_type()
             ->mutable_tensor_type()
             ->mutable_shape()
             ->mutable_dim(1)
             ->set_dim_param("features");
       },
       "input 'x' has no fixed number of features"},
      {"name_with_line_end",
       [](auto& m) {
         // Relu is there to get a message that quotes the node's name. The line end and the
         // carriage return must come out as '?', or the refusal would no longer be one line.
         Node(m, 1).set_name("evil\nname\r");
         Node(m, 1).set_op_type("Relu");
       },
       "node 'evil?name?' (Relu): activation Relu is not possible; hidden units are logistic "
       "sigmoid units"},
      {"node_makes_the_input", [](auto& m) { Node(m, 1).set_output(0, "x"); },
       "node '/1/Sigmoid' (Sigmoid): its output 'x' is also made elsewhere"},
      {"no_graph", [](auto& m) { m.clear_graph(); }, "the model holds no graph"},
      {"output_made_by_no_node",
       [](auto& m) { m.mutable_graph()->mutable_output(0)->set_name("q"); },
       "output 'q' is made by no node"},
      {"silu", [](auto& m) { SiLU(m, "/0/Gemm_output_0", "/1/Sigmoid_output_0"); },
       "node '/1/Mul' (Mul): activation SiLU is not possible; hidden units are logistic sigmoid "
       "units"},
      {"silu_sigmoid_first", [](auto& m) { SiLU(m, "/1/Sigmoid_output_0", "/0/Gemm_output_0"); },
       "node '/1/Mul' (Mul): activation SiLU is not possible; hidden units are logistic sigmoid "
       "units"},
      // The weight fits the 12 values of the Concat, so that only the
      // refusal keeps the layer from being read as its own source twice.
      {"concat_of_one_layer_twice",
       [](auto& m) {
         auto* concat = InsertBefore(m, 2);
         concat->set_op_type("Concat");
         concat->set_name("joined");
         concat->add_input("/1/Sigmoid_output_0");
         concat->add_input("/1/Sigmoid_output_0");
         concat->add_output("joined");
         auto* axis = concat->add_attribute();
         axis->set_name("axis");
         axis->set_type(onnx::AttributeProto::INT);
         axis->set_i(1);
         Node(m, 3).set_input(0, "joined");
         auto& w = Initializer(m, "2.weight");
         // The 18 weights are kept and filled up to 3 x 12 = 36; the dimension set next has to
         // match, or the size check would refuse the tensor first.
         SetFloats(w, [](auto& v) { v.resize(3 * 12, 0.25f); });
         w.set_dims(1, 12);
       },
       "node 'joined' (Concat) takes the output of one layer twice"},
      // The hidden layer as a tanh layer, with a weight into it or a
      // threshold of the output layer beyond binary32 once the layer is a
      // sigmoid layer: 2 x 3e38, and 3e38 less the 6 weights of -1e37.
      {"tanh_weight_overflows",
       [](auto& m) {
         Node(m, 1).set_op_type("Tanh");
         SetFloats(Initializer(m, "0.weight"), [](auto& v) { v[5] = 3e38f; });
       },
       "node '/1/Sigmoid' (Tanh): a weight of 3.00000001e+38 into layer 2 overflows binary32 "
       "when doubled for tanh(x) = 2 sigmoid(2x) - 1"},
      {"tanh_next_threshold_overflows",
       [](auto& m) {
         Node(m, 1).set_op_type("Tanh");
         SetFloats(Initializer(m, "2.bias"), [](auto& v) { v[1] = 3e38f; });
         SetFloats(Initializer(m, "2.weight"), [](auto& v) {
           // Entries 6 to 11 are the row of unit 2 in the [3, 6] weight, and v[1] is that unit's
           // bias. Since w tanh = 2w sigmoid - w, the threshold becomes 3e38 + 6 x 1e37 = 3.6e38,
           // above the binary32 maximum of about 3.4e38, while the doubled weights of -2e37 still
           // fit.
           for (int i = 6; i < 12; ++i) v[static_cast<std::size_t>(i)] = -1e37f;
         });
       },
       "node '/1/Sigmoid' (Tanh): the threshold of unit 2 of layer 3 overflows binary32 for "
       "tanh(x) = 2 sigmoid(2x) - 1"},
      {"tanh_on_the_input",
       [](auto& m) {
         Node(m, 1).set_input(0, "x");
         Node(m, 1).set_op_type("Tanh");
       },
       "node '/1/Sigmoid' (Tanh): a Tanh on the network input is not a layer"},
      {"tanh_after_the_last_layer",
       [](auto& m) {
         auto* n = m.mutable_graph()->add_node();
         n->set_op_type("Tanh");
         n->set_name("squash");
         n->add_input("y");
         n->add_output("squashed");
         // The graph output follows the new last node; otherwise "squashed" would be an output
         // used nowhere.
         m.mutable_graph()->mutable_output(0)->set_name("squashed");
       },
       "node 'squash' (Tanh): a Tanh after the last layer; the output layer must be linear"},
      {"nodes_10001", [](auto& m) { InsertIdentityChain(m, 9998); },
       "the model has more than 10000 nodes"},
      {"nodes_10001_in_a_subgraph",
       [](auto& m) {
         auto* body = Node(m, 1).add_attribute();
         body->set_name("body");
         body->set_type(onnx::AttributeProto::GRAPH);
         // 9998 nodes here and the three of the graph make 10001, one over the limit. The top
         // level alone holds three, so the count has to go into the graphs held by attributes.
         for (int i = 0; i < 9998; ++i) {
           auto* n = body->mutable_g()->add_node();
           n->set_op_type("Identity");
           n->add_input("x");
           n->add_output("y" + std::to_string(i));
         }
       },
       "the model has more than 10000 nodes"},
  };
}

struct Refused {
  ProgramRun run;
  std::vector<std::string> files;
};

Refused ImportBytes(const std::string& bytes) {
  const TempDir dir;
  dir.Put("m.onnx", bytes);
  // Braced initializers are evaluated from left to right, so the program has finished before the
  // files are listed. The listing must be taken here, because the directory goes away with this
  // function.
  Refused r{RunOnnxTool({"import", "m.onnx", "-o", "net", "--data", OnnxFixture("one_hidden.csv")},
                        dir.path()),
            FilesIn(dir.path())};
  return r;
}

class OnnxDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(OnnxDamaged, RefusedWithItsReason) {
  onnx::ModelProto model = Fixture();
  GetParam().change(model);
  const Refused r = ImportBytes(model.SerializeAsString());
  // Compares the whole error output, so a second line or a warning fails the case as well.
  EXPECT_EQ(r.run.err, "vorlix-onnx: m.onnx: " + GetParam().reason + "\n");
  EXPECT_EQ(r.run.exit_code, 1);
  EXPECT_EQ(r.files, std::vector<std::string>{"m.onnx"});
}

// The instantiated suite is called Models/OnnxDamaged, so the plain tests below can use the name
// OnnxDamaged without clashing with it.
INSTANTIATE_TEST_SUITE_P(Models, OnnxDamaged, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return info.param.name; });

// Cut anywhere, the model is refused with one line (which line depends on
// where the cut falls) and never crashes the reader.
TEST(OnnxDamaged, TruncatedAnywhere) {
  const std::string bytes = ReadFileBytes(OnnxFixture("two_hidden.onnx"));
  // Steps of 7 bytes keep the number of program runs down while the cuts still fall at varying
  // places within fields. The full length is not reached, as that would be the intact model.
  for (std::size_t length = 0; length < bytes.size(); length += 7) {
    const Refused r = ImportBytes(bytes.substr(0, length));
    EXPECT_EQ(r.run.exit_code, 1) << "cut at " << length;
    EXPECT_EQ(r.run.err.rfind("vorlix-onnx: m.onnx: ", 0), 0u) << r.run.err;
    // The first line end must be the last character, which means exactly one line. For empty
    // output both sides would equal npos, but the prefix check above fails then.
    EXPECT_EQ(r.run.err.find('\n'), r.run.err.size() - 1) << r.run.err;
    EXPECT_EQ(r.files, std::vector<std::string>{"m.onnx"});
  }
  // Zero bytes are a valid protobuf message with no field set, so the parse succeeds and the
  // refusal comes from the graph that is not there. Half a file ends inside a field, and there the
  // parse itself fails.
  EXPECT_EQ(ImportBytes("").run.err, "vorlix-onnx: m.onnx: the model holds no graph\n");
  EXPECT_EQ(ImportBytes(bytes.substr(0, bytes.size() / 2)).run.err,
            "vorlix-onnx: m.onnx: not an ONNX model, or a damaged one\n");
}

TEST(OnnxDamaged, LargerThan64MegabytesIsNotRead) {
  const TempDir dir;
  const std::string path = dir / "big.onnx";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // One byte over 64 x 2^20 = 67108864. The content reads as zeros, which is no valid protobuf
  // either, so the message about size shows that the length is judged before the content.
  ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse: no disk space used
  close(fd);
  const ProgramRun run = RunOnnxTool({"import", "big.onnx", "-o", "net"}, dir.path());
  EXPECT_EQ(run.err, "vorlix-onnx: big.onnx: the model is larger than 64 MB\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"big.onnx"});
}

// A varint of the protobuf wire format.
void AppendVarint(std::string& bytes, uint64_t value) {
  // Seven bits go out at a time, lowest first, with the top bit set on all but the last byte; the
  // cast drops the higher bits. 300 becomes 0xAC 0x02, and 0 is a single zero byte.
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(value | 0x80);
  bytes += static_cast<char>(value);
}

// The nodes are counted in the model's bytes before any is parsed: 1.4
// million nodes in 25 MB, which would take about 1 GB once parsed, are
// refused within an address space of 256 MB.
TEST(OnnxDamaged, ManyNodesAreRefusedBeforeTheyAreParsed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap cannot be combined with a sanitizer's shadow memory";
#endif
  onnx::NodeProto node;
  node.set_op_type("Identity");
  node.add_input("x");
  node.add_output("e");
  // 16 bytes: 10 for the operator and 3 each for input and output. With a tag and a length byte a
  // node takes 18, and 1.4 million of them 25.2 million bytes.
  const std::string one = node.SerializeAsString();
  // A second graph field, which the parser merges into the first: its
  // nodes (field 1) follow the export's three.
  std::string nodes;
  for (int i = 0; i < 1400000; ++i) {
    // Field 1, length-delimited: 1 x 8 + 2 = 10. In the same way 0x3a below is field 7 of the
    // model, its graph: 7 x 8 + 2 = 58.
    nodes += '\x0a';
    AppendVarint(nodes, one.size());
    nodes += one;
  }
  std::string bytes = Fixture().SerializeAsString();
  bytes += '\x3a';
  AppendVarint(bytes, nodes.size());
  bytes += nodes;
  const TempDir dir;
  dir.Put("m.onnx", bytes);
  // The last argument caps the address space. An import that parsed first would run out of memory
  // and could not give the message expected below.
  const ProgramRun run = RunOnnxTool({"import", "m.onnx", "-o", "net"}, dir.path(), 256u << 20);
  EXPECT_EQ(run.err, "vorlix-onnx: m.onnx: the model has more than 10000 nodes\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"m.onnx"});
}

}  // namespace
}  // namespace vorlix::testing
