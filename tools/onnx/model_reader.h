// model_reader.h: an ONNX model of a sigmoid multilayer perceptron read into
// the layers of the structure and weights files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/onnx/mlp.h"

namespace vorlix::onnx_tool {

/// Models larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxModelBytes = std::size_t{64} << 20;

/// Models of more nodes than this (counted in every graph and function of
/// the model) are refused before they are parsed: a network needs a few
/// dozen, and a parsed node takes many times its bytes in the file.
inline constexpr int64_t kMaxNodes = 10000;

/// Reads the serialized model into net: the chains of Gemm, MatMul, Add,
/// Sigmoid, Tanh, Concat, Identity and Constant nodes that exporters write
/// for a network of at most two sigmoid or tanh hidden layers and a linear
/// output layer. A tanh layer becomes a sigmoid layer (SigmoidFromTanh of
/// tanh_layers.h); a weight or threshold that overflows there is refused.
/// Anything else gives false and a one-line reason naming the node. The
/// inputs, the units of each layer and the outputs are at most maxUnits
/// each: kMaxUnits (the program's limit, vorlix-onnx's) or kEngineMaxUnits.
bool ReadModel(std::string_view bytes, int32_t maxUnits, Mlp* net, std::string* err);
bool ReadModel(std::string_view bytes, Mlp* net, std::string* err);

/// Reads the model file at path (refusing one over kMaxModelBytes).
bool ReadModelFile(const std::string& path, int32_t maxUnits, Mlp* net, std::string* err);
bool ReadModelFile(const std::string& path, Mlp* net, std::string* err);

}  // namespace vorlix::onnx_tool
