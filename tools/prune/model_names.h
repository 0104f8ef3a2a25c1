// model_names.h: the names of an ONNX model's input and output, which
// vorlix-prune's exported model keeps.
#pragma once

#include <string>

namespace vorlix::prune {

/// The name of the graph input that is not an initializer and of the first
/// graph output of the model file at path (a model ReadModelFile took).
/// False with a one-line reason when the file cannot be read again.
bool ReadModelNames(const std::string& path, std::string* input, std::string* output,
                    std::string* err);

}  // namespace vorlix::prune
