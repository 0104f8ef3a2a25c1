// model_writer.cc: the model built layer by layer, checked by the ONNX
// checker, then serialized.
#include "tools/onnx/model_writer.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/onnx/tensor_values.h"

namespace vorlix::onnx_tool {
namespace {

// Turns a layered network into a serialized ONNX graph. WrittenSources first decides, from the
// output layer down, which lower layers each layer reads; AddLayer then appends initializers and
// nodes in ascending layer order, because ONNX wants a node's inputs produced before the node.
// Names gives a layer's output the same name where it is produced and where it is read, which is
// what joins the nodes. ModelParameters counts from the same choice of sources, so its figure
// follows what WriteModel puts in the graph. The bytes are produced after the checker has accepted
// the model.
constexpr int64_t kIrVersion = 7;
constexpr int64_t kOpset = 13;

void SetShape(onnx::ValueInfoProto* info, const std::string& name, int32_t features) {
  info->set_name(name);
  auto* type = info->mutable_type()->mutable_tensor_type();
  type->set_elem_type(onnx::TensorProto::FLOAT);
  auto* shape = type->mutable_shape();
  shape->add_dim()->set_dim_param("N");
  shape->add_dim()->set_dim_value(features);
}

// A float initializer; raw_data is little-endian whatever the machine.
void AddInitializer(onnx::GraphProto* g, const std::string& name, std::vector<int64_t> dims,
                    const std::vector<float>& values) {
  auto* t = g->add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto::FLOAT);
  for (int64_t d : dims) t->add_dims(d);
  // Four bytes a value: 1.0f has the bits 0x3f800000 and is stored as 00 00 80 3f.
  std::string raw(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    uint32_t bits = 0;
    std::memcpy(&bits, &values[i], sizeof bits);
    // The shift binds tighter than the mask, so this takes byte b of the value, lowest first.
    for (int b = 0; b < 4; ++b) raw[4 * i + b] = static_cast<char>(bits >> (8 * b) & 0xff);
  }
  t->set_raw_data(raw);
}

// The graph keeps ownership of the returned node; callers use the pointer to add attributes, or
// inputs whose number varies.
onnx::NodeProto* AddNode(onnx::GraphProto* g, const std::string& op, const std::string& name,
                         std::initializer_list<std::string> inputs, const std::string& output) {
  auto* node = g->add_node();
  node->set_op_type(op);
  node->set_name(name);
  for (const std::string& in : inputs) node->add_input(in);
  node->add_output(output);
  return node;
}

void AddIntAttribute(onnx::NodeProto* node, const std::string& name, int64_t value) {
  auto* a = node->add_attribute();
  a->set_name(name);
  // ONNX wants an attribute to state its type beside its value.
  a->set_type(onnx::AttributeProto::INT);
  a->set_i(value);
}

// The source layers whose outputs each layer takes in the model, in order
// (none for a layer left out).
using LayerSources = std::array<std::vector<int>, kMaxLayers + 1>;

// Negative zero compares equal to zero and counts as zero, a NaN does not, and a block without
// weights is all zero.
bool AllZero(const std::vector<float>& weights) {
  for (float w : weights)
    if (w != 0.0f) return false;
  return true;
}

// From the output layer down, so that a hidden layer is kept only when a
// kept layer takes its output.
LayerSources WrittenSources(const Mlp& net, const ModelLayout& layout) {
  LayerSources sources;
  std::array<bool, kMaxLayers + 1> kept{};
  kept[static_cast<std::size_t>(net.nl)] = true;
  for (int k = net.nl; k >= 2; --k) {
    // A layer no kept layer reads keeps an empty source list, which the callers take as the sign
    // to leave it out.
    if (!kept[static_cast<std::size_t>(k)]) continue;
    auto& from = sources[static_cast<std::size_t>(k)];
    for (int j = net.ls[k]; j < k; ++j)
      if (!layout.omitZeroBlocks || !AllZero(net.w[k][j])) from.push_back(j);
    // Reached when every block into a kept layer was dropped as zero.
    if (from.empty()) {
      int smallest = net.ls[k];
      // The strict comparison keeps the lowest layer on a tie: of source layers 1 to 3 with 5, 3
      // and 3 units, layer 2 is taken.
      for (int j = net.ls[k]; j < k; ++j)
        if (net.nu[j] < net.nu[smallest]) smallest = j;
      from.push_back(smallest);
    }
    // Sources lie below k, so the descending loop still has to visit them and sees the mark in
    // time.
    for (int j : from) kept[static_cast<std::size_t>(j)] = true;
  }
  return sources;
}

// The names of the model's values.
class Names {
 public:
  // Holds references, so the network and the layout must outlive this object.
  Names(const Mlp& net, const ModelLayout& layout) : net_(net), layout_(layout) {}

  // The name of the output of layer k.
  std::string LayerOutput(int k) const {
    if (k == 1) return layout_.input;
    if (k == net_.nl) return layout_.output;
    return Internal("hidden" + std::to_string(k - 1));
  }

  // A name of the writer's own, kept apart from the input's and output's.
  std::string Internal(std::string name) const {
    while (name == layout_.input || name == layout_.output) name += '_';
    // With an input named "hidden1" and an output named "hidden1_", the first hidden layer's
    // output becomes "hidden1__".
    return name;
  }

 private:
  const Mlp& net_;
  const ModelLayout& layout_;
};

// Needs at least one source, as the first is read unconditionally. The order of sources must be
// the same for the Concat and for the weight columns, or weights would meet the wrong units.
void AddLayer(const Mlp& net, int k, const std::vector<int>& sources, const Names& names,
              onnx::GraphProto* g) {
  const std::string layer = "layer" + std::to_string(k);
  std::string source = names.LayerOutput(sources.front());
  int64_t width = 0;
  for (int j : sources) width += net.nu[j];
  if (sources.size() > 1) {
    source = names.Internal(layer + "_sources");
    auto* concat = AddNode(g, "Concat", layer + "_sources", {}, source);
    for (int j : sources) concat->add_input(names.LayerOutput(j));
    // Axis 1 holds the features; axis 0 is the batch, which must stay as it is.
    AddIntAttribute(concat, "axis", 1);
  }
  // Rows of the weight matrix: the weights into one unit from every source
  // layer in turn, as the Concat lays out their outputs.
  std::vector<float> weights;
  weights.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(net.nu[k]));
  for (int32_t i = 0; i < net.nu[k]; ++i)
    for (int j : sources) {
      // Row i of a block starts at i times the source's units. With sources of 3 and 2 units, row
      // 1 takes elements 3 to 5 of the first block and 2 to 3 of the second, giving a width of 5.
      const auto row = net.w[k][j].begin() + int64_t{i} * net.nu[j];
      weights.insert(weights.end(), row, row + net.nu[j]);
    }
  const std::string weight = names.Internal(layer + ".weight");
  const std::string bias = names.Internal(layer + ".bias");
  AddInitializer(g, weight, {net.nu[k], width}, weights);
  AddInitializer(g, bias, {net.nu[k]}, net.th[k]);
  const bool hidden = k < net.nl;
  // The output layer is linear, so its Gemm writes the graph's output directly; a hidden layer
  // needs a value between Gemm and Sigmoid.
  const std::string net_input = hidden ? names.Internal(layer + "_net") : names.LayerOutput(k);
  auto* gemm = AddNode(g, "Gemm", layer, {source, weight, bias}, net_input);
  // The weights are stored as units by width, while Gemm multiplies an N by width input from the
  // right, so they must be transposed.
  AddIntAttribute(gemm, "transB", 1);
  if (hidden) AddNode(g, "Sigmoid", layer + "_sigmoid", {net_input}, names.LayerOutput(k));
}

}  // namespace

int64_t ModelParameters(const Mlp& net, const ModelLayout& layout) {
  const LayerSources sources = WrittenSources(net, layout);
  int64_t count = 0;
  for (int k = 2; k <= net.nl; ++k) {
    const auto& from = sources[static_cast<std::size_t>(k)];
    // A layer left out contributes no thresholds either.
    if (from.empty()) continue;
    count += net.nu[k];
    // Widened before multiplying so the product is formed in 64 bits. Layers of 3, 2 and 1 units,
    // each fed by the one below, give 2 + 6 + 1 + 2 = 11.
    for (int j : from) count += int64_t{net.nu[k]} * net.nu[j];
  }
  return count;
}

bool WriteModel(const Mlp& net, std::string* bytes, std::string* err) {
  return WriteModel(net, ModelLayout{}, bytes, err);
}

bool WriteModel(const Mlp& net, const ModelLayout& layout, std::string* bytes, std::string* err) {
  if (layout.input.empty() || layout.output.empty() || layout.input == layout.output) {
    *err = "the model's input and output need two different names";
    return false;
  }
  onnx::ModelProto model;
  model.set_ir_version(kIrVersion);
  model.set_producer_name("vorlix-onnx");
  model.set_producer_version("1.104");
  model.set_doc_string(
      "Multilayer perceptron: logistic sigmoid hidden units, linear outputs; each layer is fed "
      "by the outputs of a range of lower layers");
  auto* opset = model.add_opset_import();
  opset->set_domain("");
  opset->set_version(kOpset);
  auto* g = model.mutable_graph();
  g->set_name("vorlix_network");
  SetShape(g->add_input(), layout.input, net.nu[1]);
  SetShape(g->add_output(), layout.output, net.nu[net.nl]);
  const LayerSources sources = WrittenSources(net, layout);
  const Names names(net, layout);
  for (int k = 2; k <= net.nl; ++k)
    if (!sources[static_cast<std::size_t>(k)].empty())
      AddLayer(net, k, sources[static_cast<std::size_t>(k)], names, g);
  try {
    // The checker reports a bad model by throwing; bytes is still untouched at this point.
    onnx::checker::check_model(model);
  } catch (const std::exception& e) {
    *err = std::string("the ONNX checker refuses the model: ") + Printable(e.what());
    return false;
  }
  if (!model.SerializeToString(bytes)) {
    *err = "the model cannot be serialized";
    return false;
  }
  return true;
}

}  // namespace vorlix::onnx_tool
