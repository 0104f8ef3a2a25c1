// model_names.cc: an ONNX model's input and output names from its graph.
#include "tools/prune/model_names.h"

#include <onnx/onnx_pb.h>

#include <fstream>
#include <set>
#include <sstream>

namespace vorlix::prune {

// Parses the whole file into an ONNX ModelProto, then takes the first graph input whose name no
// initializer shares, and output 0; a failed read or parse sets only err.
bool ReadModelNames(const std::string& path, std::string* input, std::string* output,
                    std::string* err) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  onnx::ModelProto model;
  if (!file || !model.ParseFromString(bytes.str()) || model.graph().output_size() < 1) {
    *err = path + ": the model cannot be read again";
    return false;
  }
  // ONNX graphs may list weights among their inputs too, so initializer names are gathered first
  // to tell them from real data inputs.
  std::set<std::string> initializers;
  for (const auto& t : model.graph().initializer()) initializers.insert(t.name());
  for (const auto& in : model.graph().input())
    if (!initializers.count(in.name())) {
      *input = in.name();
      break;
    }
  *output = model.graph().output(0).name();
  return true;
}

}  // namespace vorlix::prune
