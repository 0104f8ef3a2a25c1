// model_reader.cc: the graph of an ONNX model followed node by node. Each
// value is a constant tensor, the outputs of whole layers side by side, or
// an affine map of layer outputs that is still to become a layer; a Sigmoid
// or Tanh makes an affine map a hidden layer, the graph output the output
// layer. Tanh layers become sigmoid layers once the whole network is read.
#include "tools/onnx/model_reader.h"

#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <variant>

#include "tools/onnx/tanh_layers.h"
#include "tools/onnx/tensor_values.h"

namespace vorlix::onnx_tool {
namespace {

// The outputs of whole layers, side by side in this order (layer 1 the
// network input).
struct Sources {
  // The order is that of the columns and need not ascend: a Concat of layer 2 and then layer 1
  // gives {2, 1}.
  std::vector<int> layers;
};

// out units, each an affine function of the concatenated outputs of the
// source layers: w holds out rows of width weights.
struct Affine {
  // Taken from the Sources the weights were applied to. The columns of w follow this order until
  // AddLayer splits them by layer.
  std::vector<int> layers;
  int64_t out = 0;
  int64_t width = 0;
  std::vector<float> w;
  std::vector<float> bias;
  // Stays false for a bare MatMul, whose layer then gets zero thresholds. Once true, a further
  // bias is refused.
  bool hasBias = false;
};

using Symbol = std::variant<Tensor, Sources, Affine>;

constexpr int kOldestOpset = 11;

std::string Quoted(const std::string& name) {
  std::string quoted(1, '\'');
  quoted.append(Printable(name)).push_back('\'');
  return quoted;
}

// Node names are optional in ONNX, so an unnamed node is told by its first output.
std::string NodeLabel(const onnx::NodeProto& node) {
  std::string name = node.name();
  if (name.empty() && node.output_size() > 0) name = node.output(0);
  return "node " + Quoted(name) + " (" + Printable(node.op_type()) + ")";
}

// ONNX has two spellings for its default domain, the empty string and "ai.onnx".
bool IsDefaultDomain(const std::string& domain) { return domain.empty() || domain == "ai.onnx"; }

// Versions of other domains are passed over here, because ReadNode refuses the nodes of those
// domains anyway. The -1 marks that no default domain was found.
void CheckOpset(const onnx::ModelProto& model) {
  int64_t version = -1;
  for (const auto& op : model.opset_import())
    if (IsDefaultDomain(op.domain())) version = op.version();
  if (version < 0) Refuse("the model names no opset of the default ONNX domain");
  if (version < kOldestOpset)
    Refuse("the model uses opset " + std::to_string(version) + "; opset " +
           std::to_string(kOldestOpset) + " or later is needed");
}

// The activations that exporters write, named in the refusal.
const std::set<std::string>& OtherActivations() {
  static const std::set<std::string> names = {
      "Relu",        "LeakyRelu", "Elu",   "Selu",      "Softplus", "Softsign",
      "PRelu",       "Gelu",      "Mish",  "HardSwish", "Celu",     "ThresholdedRelu",
      "HardSigmoid", "Sin",       "Cos",   "Exp",       "Log",      "Abs",
      "Erf",         "Clip",      "Swish", "Neg",       "Sqrt",     "Reciprocal"};
  return names;
}

bool IsSoftmax(const std::string& op) {
  return op == "Softmax" || op == "LogSoftmax" || op == "Hardmax";
}

class GraphReader {
 public:
  GraphReader(const onnx::GraphProto& graph, int32_t maxUnits, Mlp& net)
      : graph_(graph), maxUnits_(maxUnits), net_(net) {}

  void Read() {
    if (graph_.sparse_initializer_size() > 0) Refuse("the model holds sparse initializers");
    for (const auto& t : graph_.initializer()) {
      if (t.name().empty()) Refuse("an initializer has no name");
      if (!initializers_.emplace(t.name(), &t).second)
        Refuse("initializer " + Quoted(t.name()) + " is given twice");
    }
    for (int n = 0; n < graph_.node_size(); ++n)
      for (const std::string& out : graph_.node(n).output()) {
        if (out.empty()) continue;
        if (initializers_.count(out) || IsGraphInput(out) || !producer_.emplace(out, n).second)
          Refuse(NodeLabel(graph_.node(n)) + ": its output " + Quoted(out) +
                 " is also made elsewhere");
      }
    for (const auto& node : graph_.node())
      for (const std::string& in : node.input())
        if (!in.empty()) ++uses_[in];
    for (const auto& out : graph_.output()) ++uses_[out.name()];

    ReadInput();
    for (const auto& node : graph_.node()) ReadNode(node);
    ReadOutput();
    CheckEverythingUsed();
    TanhOverflow overflow;
    if (!SigmoidFromTanh(tanh_, &net_, &overflow))
      Refuse(NodeLabel(*activationOf_[overflow.layer]) + ": " + overflow.reason);
  }

 private:
  bool IsGraphInput(const std::string& name) const {
    for (const auto& in : graph_.input())
      if (in.name() == name) return true;
    return false;
  }

  // The one graph input that is not an initializer: [batch, features].
  void ReadInput() {
    const onnx::ValueInfoProto* data = nullptr;
    int count = 0;
    for (const auto& in : graph_.input())
      if (!initializers_.count(in.name())) {
        data = &in;
        ++count;
      }
    if (count != 1)
      Refuse("the graph has " + std::to_string(count) +
             " inputs besides its initializers; a network has one");
    const std::string what = "input " + Quoted(data->name());
    if (!data->type().has_tensor_type()) Refuse(what + " is not a tensor");
    const auto& type = data->type().tensor_type();
    if (type.elem_type() != onnx::TensorProto::FLOAT) Refuse(what + " is not of type FLOAT");
    if (!type.has_shape() || type.shape().dim_size() != 2)
      Refuse(what + " is not of shape [batch, features]");
    const auto& features = type.shape().dim(1);
    if (!features.has_dim_value()) Refuse(what + " has no fixed number of features");
    const int64_t nin = features.dim_value();
    if (nin < 1 || nin > maxUnits_)
      Refuse(what + " has " + std::to_string(nin) + " features; 1 to " + std::to_string(maxUnits_) +
             " are possible");
    net_.nl = 1;
    net_.nu[1] = static_cast<int32_t>(nin);
    values_[data->name()] = Sources{{1}};
  }

  // The value of a node's input, initializers taken when first used.
  const Symbol& Input(const onnx::NodeProto& node, int index) {
    if (index >= node.input_size() || node.input(index).empty())
      Refuse(NodeLabel(node) + " lacks input " + std::to_string(index + 1));
    const std::string& name = node.input(index);
    auto found = values_.find(name);
    if (found != values_.end()) return found->second;
    // Because tensors are converted on first use, an initializer that no node takes is neither
    // converted nor refused.
    auto init = initializers_.find(name);
    if (init != initializers_.end())
      return values_[name] = FloatTensor(*init->second, "initializer " + Quoted(name));
    // Nodes are read in graph order and define their output at the end, so a known producer
    // without a value is this node itself or one further on.
    if (producer_.count(name))
      Refuse(NodeLabel(node) + ": its input " + Quoted(name) +
             " comes from a later node (the graph has a cycle or is out of order)");
    Refuse(NodeLabel(node) + ": its input " + Quoted(name) +
           " is defined nowhere (a missing initializer?)");
  }

  const Tensor& TensorInput(const onnx::NodeProto& node, int index) {
    const Symbol& s = Input(node, index);
    if (!std::holds_alternative<Tensor>(s))
      Refuse(NodeLabel(node) + ": its input " + Quoted(node.input(index)) +
             " should be a constant tensor");
    return std::get<Tensor>(s);
  }

  // An affine value gets its own refusal, as it means a linear layer fed straight into another,
  // which the network form cannot hold.
  const Sources& SourcesInput(const onnx::NodeProto& node, int index) {
    const Symbol& s = Input(node, index);
    if (std::holds_alternative<Affine>(s))
      Refuse(NodeLabel(node) + ": its input " + Quoted(node.input(index)) +
             " is a layer without activation (two linear layers in a row)");
    if (!std::holds_alternative<Sources>(s))
      Refuse(NodeLabel(node) + ": its input " + Quoted(node.input(index)) +
             " should be the network input or a layer's output");
    return std::get<Sources>(s);
  }

  // An affine input is taken by its one consumer.
  Affine AffineInput(const onnx::NodeProto& node, int index) {
    const Symbol& s = Input(node, index);
    if (!std::holds_alternative<Affine>(s))
      Refuse(NodeLabel(node) + ": its input " + Quoted(node.input(index)) +
             " is not the output of a Gemm, MatMul or Add");
    // An affine map becomes exactly one layer, with one bias at most. With a second consumer it
    // could turn into two different layers, so only the outputs of finished layers may be shared.
    if (uses_[node.input(index)] > 1)
      Refuse(NodeLabel(node) + ": " + Quoted(node.input(index)) +
             " feeds more than one node; the graph is not one chain");
    return std::get<Affine>(s);
  }

  // Inputs with empty names are counted too: a Gemm with an empty third input has three here, and
  // Gemm itself skips the empty one.
  void CheckArity(const onnx::NodeProto& node, int leastIn, int mostIn) {
    if (node.input_size() < leastIn || node.input_size() > mostIn)
      Refuse(NodeLabel(node) + " has " + std::to_string(node.input_size()) + " inputs");
    if (node.output_size() != 1 || node.output(0).empty())
      Refuse(NodeLabel(node) + " should have one output");
  }

  // An unknown attribute could change what the node computes, so it is refused and not ignored.
  void CheckAttributes(const onnx::NodeProto& node, const std::set<std::string>& known) {
    for (const auto& a : node.attribute())
      if (!known.count(a.name()))
        Refuse(NodeLabel(node) + ": attribute " + Quoted(a.name()) + " is not understood");
  }

  static const onnx::AttributeProto* Attribute(const onnx::NodeProto& node,
                                               const std::string& name) {
    for (const auto& a : node.attribute())
      if (a.name() == name) return &a;
    return nullptr;
  }

  // The fallback is the value that holds when the attribute is absent; an attribute of the wrong
  // type is refused and does not fall back.
  static int64_t IntAttribute(const onnx::NodeProto& node, const std::string& name,
                              int64_t fallback) {
    const onnx::AttributeProto* a = Attribute(node, name);
    if (!a) return fallback;
    if (a->type() != onnx::AttributeProto::INT)
      Refuse(NodeLabel(node) + ": attribute " + Quoted(name) + " is not an integer");
    return a->i();
  }

  static float FloatAttribute(const onnx::NodeProto& node, const std::string& name,
                              float fallback) {
    const onnx::AttributeProto* a = Attribute(node, name);
    if (!a) return fallback;
    if (a->type() != onnx::AttributeProto::FLOAT)
      Refuse(NodeLabel(node) + ": attribute " + Quoted(name) + " is not a float");
    return a->f();
  }

  // The number of columns when the layers stand side by side: layers of 8 and 10 units give 18.
  int64_t Width(const Sources& s) const {
    int64_t width = 0;
    for (int layer : s.layers) width += net_.nu[layer];
    return width;
  }

  // x * B (B of shape [in, out]) or x * B' (B of shape [out, in]).
  Affine Product(const onnx::NodeProto& node, const Sources& x, const Tensor& b, bool transB) {
    const std::string what = NodeLabel(node) + ": weight " + Quoted(node.input(1));
    if (b.dims.size() != 2) Refuse(what + " of shape " + ShapeText(b.dims) + " is not a matrix");
    Affine a;
    a.layers = x.layers;
    a.width = Width(x);
    const int64_t in = transB ? b.dims[1] : b.dims[0];
    a.out = transB ? b.dims[0] : b.dims[1];
    if (in != a.width)
      Refuse(what + " of shape " + ShapeText(b.dims) + " does not fit the " +
             std::to_string(a.width) + " values it gets");
    if (a.out > maxUnits_)
      Refuse(NodeLabel(node) + ": a layer of " + std::to_string(a.out) + " units; at most " +
             std::to_string(maxUnits_) + " are possible");
    a.w.resize(static_cast<std::size_t>(a.out * a.width));
    for (int64_t i = 0; i < a.out; ++i)
      for (int64_t c = 0; c < a.width; ++c)
        a.w[static_cast<std::size_t>(i * a.width + c)] =
            b.values[static_cast<std::size_t>(transB ? i * in + c : c * a.out + i)];
    return a;
  }

  void AddBias(const onnx::NodeProto& node, Affine& a, const Tensor& bias, int index) {
    const std::string what = NodeLabel(node) + ": bias " + Quoted(node.input(index));
    if (a.hasBias) Refuse(NodeLabel(node) + " adds a second bias to one layer");
    const auto count = static_cast<int64_t>(bias.values.size());
    // Takes shapes [n] and [1, n], and a scalar for a layer of one unit. The count must equal the
    // units, so a single value is not spread over a wider layer, and [n, 1] with n above 1 is
    // refused because it would run along the batch.
    const bool fits =
        count == a.out && (bias.dims.size() == 1 || (bias.dims.size() == 2 && bias.dims[0] == 1) ||
                           (bias.dims.empty() && a.out == 1));
    if (!fits)
      Refuse(what + " of shape " + ShapeText(bias.dims) + " does not fit a layer of " +
             std::to_string(a.out) + " units");
    a.bias = bias.values;
    a.hasBias = true;
  }

  // Read has made sure that output names are unique, so this does not replace the value of another
  // node.
  void Define(const onnx::NodeProto& node, Symbol value) {
    values_[node.output(0)] = std::move(value);
  }

  void Gemm(const onnx::NodeProto& node) {
    CheckArity(node, 2, 3);
    CheckAttributes(node, {"alpha", "beta", "transA", "transB"});
    // Gemm computes alpha * A * B + beta * C. With both factors 1, the weights and the bias can be
    // taken over unchanged.
    if (FloatAttribute(node, "alpha", 1.0f) != 1.0f || FloatAttribute(node, "beta", 1.0f) != 1.0f)
      Refuse(NodeLabel(node) + ": alpha and beta other than 1 are not supported");
    if (IntAttribute(node, "transA", 0) != 0) Refuse(NodeLabel(node) + ": transA is not supported");
    const int64_t transB = IntAttribute(node, "transB", 0);
    if (transB != 0 && transB != 1) Refuse(NodeLabel(node) + ": transB should be 0 or 1");
    const Sources x = SourcesInput(node, 0);
    Affine a = Product(node, x, TensorInput(node, 1), transB == 1);
    // The bias may be left out either by giving two inputs or by an empty third name.
    if (node.input_size() == 3 && !node.input(2).empty()) AddBias(node, a, TensorInput(node, 2), 2);
    Define(node, std::move(a));
  }

  void MatMul(const onnx::NodeProto& node) {
    CheckArity(node, 2, 2);
    CheckAttributes(node, {});
    // The layer outputs must be the first operand. A constant there is refused by SourcesInput, so
    // the weight is of shape [in, out] and needs no transposition.
    const Sources x = SourcesInput(node, 0);
    Define(node, Product(node, x, TensorInput(node, 1), false));
  }

  void Add(const onnx::NodeProto& node) {
    CheckArity(node, 2, 2);
    CheckAttributes(node, {});
    // Either operand may be the affine one. When input 0 is not, input 1 is tried, and AffineInput
    // refuses if that is not affine either.
    const int affine = std::holds_alternative<Affine>(Input(node, 0)) ? 0 : 1;
    Affine a = AffineInput(node, affine);
    // The other operand, 1 - affine, must be the constant; a sum of two affine maps is refused by
    // TensorInput.
    AddBias(node, a, TensorInput(node, 1 - affine), 1 - affine);
    Define(node, std::move(a));
  }

  void Concat(const onnx::NodeProto& node) {
    if (node.input_size() < 1 || node.output_size() != 1 || node.output(0).empty())
      Refuse(NodeLabel(node) + " should have inputs and one output");
    CheckAttributes(node, {"axis"});
    // ONNX requires the axis, so the fallback 0 only leads a node without one to the refusal
    // below. For [batch, features], axis -1 is the same as axis 1.
    const int64_t axis = IntAttribute(node, "axis", 0);
    if (axis != 1 && axis != -1)
      Refuse(NodeLabel(node) + ": only a Concat along axis 1 joins layer outputs");
    Sources joined;
    for (int i = 0; i < node.input_size(); ++i)
      for (int layer : SourcesInput(node, i).layers) {
        // The network has one matrix w[k][j] for a pair of layers, so a repeated source would have
        // no place of its own.
        if (std::count(joined.layers.begin(), joined.layers.end(), layer))
          Refuse(NodeLabel(node) + " takes the output of one layer twice");
        joined.layers.push_back(layer);
      }
    Define(node, std::move(joined));
  }

  void Constant(const onnx::NodeProto& node) {
    CheckArity(node, 0, 0);
    if (node.attribute_size() != 1)
      Refuse(NodeLabel(node) + " should have one attribute, its value");
    const auto& a = node.attribute(0);
    Tensor t;
    if (a.name() == "value" && a.type() == onnx::AttributeProto::TENSOR) {
      t = FloatTensor(a.t(), NodeLabel(node));
    } else if (a.name() == "value_float" && a.type() == onnx::AttributeProto::FLOAT) {
      // The dims stay empty, which makes it a scalar; AddBias takes that only for a layer of one
      // unit.
      t.values = {a.f()};
    } else if (a.name() == "value_floats" && a.type() == onnx::AttributeProto::FLOATS) {
      // Checked before the values are copied.
      if (a.floats_size() > kMaxTensorValues) Refuse(NodeLabel(node) + " is too large");
      t.dims = {a.floats_size()};
      t.values.assign(a.floats().begin(), a.floats().end());
    } else {
      Refuse(NodeLabel(node) + ": a constant of kind " + Quoted(a.name()) +
             " is not a float tensor");
    }
    for (float v : t.values)
      if (!std::isfinite(v)) Refuse(NodeLabel(node) + " holds a value that is not a finite number");
    Define(node, std::move(t));
  }

  // Makes the affine map the next layer of the network.
  int AddLayer(const onnx::NodeProto* node, const Affine& a, bool output) {
    const std::string label = node ? NodeLabel(*node) : "output " + Quoted(graph_.output(0).name());
    // nl counts the input layer too, so nl - 1 hidden layers exist so far. Two hidden layers bring
    // nl to 3 and the output layer makes it 4, which is kMaxLayers and the last index of the
    // arrays.
    if (!output && net_.nl - 1 == kMaxHiddenLayers)
      Refuse(label + ": a third hidden layer; at most two hidden layers are possible");
    if (output && a.out < 1) Refuse(label + ": an output layer without units");
    const int k = net_.nl + 1;
    // The network form feeds a layer from an unbroken range of lower layers. Sources 1 and 3 of
    // layer 4 therefore give ls = 1, and layer 2 in between gets a matrix of zeros, which adds
    // nothing to the result.
    const int ls = *std::min_element(a.layers.begin(), a.layers.end());
    const auto units = static_cast<std::size_t>(a.out);
    for (int j = ls; j < k; ++j)
      net_.w[k][j].assign(units * static_cast<std::size_t>(net_.nu[j]), 0.0f);
    // The first column of the current source in a row of a.w, in the order of a.layers. For {2, 1}
    // with 10 and 8 units, layer 2 has columns 0 to 9 and layer 1 has columns 10 to 17.
    int64_t column = 0;
    for (int j : a.layers) {
      const auto width = static_cast<std::size_t>(net_.nu[j]);
      for (std::size_t i = 0; i < units; ++i)
        for (std::size_t l = 0; l < width; ++l)
          net_.w[k][j][i * width + l] =
              a.w[i * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(column) + l];
      column += net_.nu[j];
      // Only true sources are noted; a layer that merely got zeros above does not count as fed
      // onward.
      fed_.insert(j);
    }
    // There is one threshold per unit even without a bias, as ParameterCount assumes.
    net_.th[k] = a.hasBias ? a.bias : std::vector<float>(units, 0.0f);
    net_.nl = k;
    net_.nu[k] = static_cast<int32_t>(a.out);
    net_.ls[k] = ls;
    return k;
  }

  // A Mul of the Sigmoid's input by its output, x * sigmoid(x): the SiLU
  // (or Swish) activation as exporters write it.
  void RefuseSiLU(const onnx::NodeProto& sigmoid) {
    const std::set<std::string> silu = {sigmoid.input(0), sigmoid.output(0)};
    for (const auto& node : graph_.node())
      if (node.op_type() == "Mul" && IsDefaultDomain(node.domain()) && node.input_size() == 2 &&
          std::set<std::string>(node.input().begin(), node.input().end()) == silu)
        Refuse(NodeLabel(node) +
               ": activation SiLU is not possible; hidden units are logistic sigmoid units");
  }

  // A Sigmoid or Tanh node: the hidden layer of the affine map it takes.
  void Activation(const onnx::NodeProto& node) {
    CheckArity(node, 1, 1);
    CheckAttributes(node, {});
    const bool tanh = node.op_type() == "Tanh";
    if (!tanh) RefuseSiLU(node);
    const Symbol& in = Input(node, 0);
    if (std::holds_alternative<Sources>(in))
      Refuse(NodeLabel(node) + ": a " + node.op_type() + " on " +
             (std::get<Sources>(in).layers == std::vector<int>{1} ? "the network input"
                                                                  : "a layer's output") +
             " is not a layer");
    const int k = AddLayer(&node, AffineInput(node, 0), false);
    activationOf_[k] = &node;
    tanh_[k] = tanh;
    Define(node, Sources{{k}});
  }

  void ReadNode(const onnx::NodeProto& node) {
    const std::string& op = node.op_type();
    if (!IsDefaultDomain(node.domain()))
      Refuse(NodeLabel(node) + ": an operator of domain " + Quoted(node.domain()) +
             " that vorlix-onnx does not know");
    if (op == "Gemm") return Gemm(node);
    if (op == "MatMul") return MatMul(node);
    if (op == "Add") return Add(node);
    if (op == "Sigmoid" || op == "Tanh") return Activation(node);
    if (op == "Concat") return Concat(node);
    if (op == "Constant") return Constant(node);
    if (op == "Identity") {
      CheckArity(node, 1, 1);
      const Symbol& in = Input(node, 0);
      if (std::holds_alternative<Affine>(in)) return Define(node, AffineInput(node, 0));
      if (std::holds_alternative<Sources>(in)) return Define(node, std::get<Sources>(in));
      return Define(node, std::get<Tensor>(in));
    }
    if (OtherActivations().count(op))
      Refuse(NodeLabel(node) + ": activation " + Printable(op) +
             " is not possible; hidden units are logistic sigmoid units");
    if (IsSoftmax(op))
      Refuse(NodeLabel(node) + ": a " + Printable(op) +
             " after the last layer; the output layer must be linear");
    Refuse(NodeLabel(node) + ": an operator that vorlix-onnx does not know");
  }

  void ReadOutput() {
    if (graph_.output_size() != 1)
      Refuse("the graph has " + std::to_string(graph_.output_size()) +
             " outputs; a network has one");
    const std::string& name = graph_.output(0).name();
    auto found = values_.find(name);
    if (found == values_.end()) {
      if (initializers_.count(name)) Refuse("output " + Quoted(name) + " is a constant");
      Refuse("output " + Quoted(name) + " is made by no node");
    }
    if (std::holds_alternative<Sources>(found->second)) {
      const Sources& s = std::get<Sources>(found->second);
      if (s.layers.size() == 1 && activationOf_.count(s.layers[0])) {
        const onnx::NodeProto& last = *activationOf_[s.layers[0]];
        Refuse(NodeLabel(last) + ": a " + last.op_type() +
               " after the last layer; the output layer must be linear");
      }
      Refuse("output " + Quoted(name) + " is not made by a layer");
    }
    if (!std::holds_alternative<Affine>(found->second))
      Refuse("output " + Quoted(name) + " is a constant");
    if (uses_[name] > 1)
      Refuse("output " + Quoted(name) + " also feeds a node; the graph is not one chain");
    AddLayer(nullptr, std::get<Affine>(found->second), true);
    const auto& type = graph_.output(0).type();
    if (type.has_tensor_type() && type.tensor_type().elem_type() != onnx::TensorProto::FLOAT)
      Refuse("output " + Quoted(name) + " is not of type FLOAT");
  }

  void CheckEverythingUsed() {
    // The last layer is left out because it is the output. For the others, fed_ shows whether a
    // later layer really takes them.
    for (int k = 1; k < net_.nl; ++k)
      if (!fed_.count(k)) Refuse("layer " + std::to_string(k) + " feeds no later layer");
    for (const auto& node : graph_.node()) {
      // Constants may stay unused, just as unused initializers may, since they do not change the
      // network.
      if (node.op_type() == "Constant") continue;
      for (const std::string& out : node.output())
        if (!out.empty() && uses_[out] == 0)
          Refuse(NodeLabel(node) + ": its output " + Quoted(out) +
                 " is used nowhere; the graph is not one chain");
    }
  }

  const onnx::GraphProto& graph_;
  const int32_t maxUnits_;
  Mlp& net_;
  std::map<std::string, const onnx::TensorProto*> initializers_;
  std::map<std::string, int> producer_;
  std::map<std::string, int> uses_;
  std::map<std::string, Symbol> values_;
  std::map<int, const onnx::NodeProto*> activationOf_;
  TanhLayers tanh_{};
  std::set<int> fed_;
};

// The messages of a model that hold nodes, or lead to ones that do.
enum class Holder { kModel, kTrainingInfo, kGraph, kFunction, kNode, kAttribute, kNone };

// What the field of a message holds: NodeProto in GraphProto.node (1) and
// FunctionProto.node (7); graphs in ModelProto.graph (7),
// TrainingInfoProto.initialization and .algorithm (1, 2), AttributeProto.g
// and .graphs (6, 11).
Holder FieldHolds(Holder message, uint32_t field) {
  switch (message) {
    case Holder::kModel:
      if (field == 7) return Holder::kGraph;
      if (field == 20) return Holder::kTrainingInfo;
      if (field == 25) return Holder::kFunction;
      break;
    case Holder::kTrainingInfo:
      if (field == 1 || field == 2) return Holder::kGraph;
      break;
    case Holder::kGraph:
      if (field == 1) return Holder::kNode;
      break;
    case Holder::kFunction:
      if (field == 7) return Holder::kNode;
      break;
    case Holder::kNode:
      if (field == 5) return Holder::kAttribute;
      break;
    case Holder::kAttribute:
      if (field == 6 || field == 11) return Holder::kGraph;
      break;
    case Holder::kNone:
      break;
  }
  return Holder::kNone;
}

// Adds the nodes in the message (up to the stream's limit) to *nodes,
// stopping once there are more than kMaxNodes. The wire data is only
// walked: where it is damaged the walk stops, and the parse says so.
void CountNodes(google::protobuf::io::CodedInputStream& in, Holder message, int depth,
                int64_t* nodes) {
  constexpr int kDeepest = 64;  // the parser's nesting limit
  while (*nodes <= kMaxNodes) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) return;
    uint64_t varint = 0;
    uint32_t length = 0;
    switch (tag & 7) {
      case 0:  // varint
        if (!in.ReadVarint64(&varint)) return;
        break;
      case 1:  // fixed64
        if (!in.Skip(8)) return;
        break;
      case 5:  // fixed32
        if (!in.Skip(4)) return;
        break;
      case 2: {  // length-delimited
        if (!in.ReadVarint32(&length)) return;
        const Holder holds = FieldHolds(message, tag >> 3);
        if (holds == Holder::kNone || depth == kDeepest) {
          if (!in.Skip(static_cast<int>(length))) return;
          break;
        }
        if (holds == Holder::kNode) ++*nodes;
        const auto limit = in.PushLimit(static_cast<int>(length));
        CountNodes(in, holds, depth + 1, nodes);
        const bool whole = in.BytesUntilLimit() == 0;
        in.PopLimit(limit);
        if (!whole) return;
        break;
      }
      default:  // groups, which no ONNX message has, or damage
        return;
    }
  }
}

void Parse(std::string_view bytes, onnx::ModelProto& model) {
  // Parse errors are told by the refusal, not by the library's log.
  static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
  (void)quiet;
  if (bytes.size() > kMaxModelBytes) Refuse("the model is larger than 64 MB");
  {
    google::protobuf::io::CodedInputStream walk(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<int>(bytes.size()));
    walk.SetTotalBytesLimit(static_cast<int>(kMaxModelBytes));
    int64_t nodes = 0;
    CountNodes(walk, Holder::kModel, 0, &nodes);
    if (nodes > kMaxNodes)
      Refuse("the model has more than " + std::to_string(kMaxNodes) + " nodes");
  }
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  in.SetTotalBytesLimit(static_cast<int>(kMaxModelBytes));
  constexpr int kNesting = 64;
  in.SetRecursionLimit(kNesting);
  if (!model.ParseFromCodedStream(&in) || !in.ConsumedEntireMessage())
    Refuse("not an ONNX model, or a damaged one");
  if (!model.has_graph()) Refuse("the model holds no graph");
}

}  // namespace

bool ReadModel(std::string_view bytes, int32_t maxUnits, Mlp* net, std::string* err) {
  try {
    onnx::ModelProto model;
    Parse(bytes, model);
    CheckOpset(model);
    Mlp read;
    GraphReader(model.graph(), maxUnits, read).Read();
    *net = std::move(read);
    return true;
  } catch (const Refusal& r) {
    *err = r.reason;
  } catch (const std::bad_alloc&) {
    *err = "not enough memory to read the model";
  } catch (const std::exception& e) {
    *err = std::string("the model cannot be read: ") + Printable(e.what());
  } catch (...) {
    *err = "the model cannot be read";
  }
  return false;
}

bool ReadModel(std::string_view bytes, Mlp* net, std::string* err) {
  return ReadModel(bytes, kMaxUnits, net, err);
}

bool ReadModelFile(const std::string& path, int32_t maxUnits, Mlp* net, std::string* err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxModelBytes) {
      ::close(fd);
      *err = "the model is larger than 64 MB";
      return false;
    }
  }
  ::close(fd);
  return ReadModel(bytes, maxUnits, net, err);
}

bool ReadModelFile(const std::string& path, Mlp* net, std::string* err) {
  return ReadModelFile(path, kMaxUnits, net, err);
}

}  // namespace vorlix::onnx_tool
