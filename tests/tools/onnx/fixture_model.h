// fixture_model.h: the one_hidden fixture as an ONNX model to change in
// place, for tests that make variants and damaged copies of a real export.
#pragma once

#include <onnx/onnx_pb.h>

#include <stdexcept>
#include <string>

#include "file_bytes.h"
#include "onnx_tool_run.h"

namespace vorlix::testing {

/// The export of one_hidden: x -> /0/Gemm (0.weight [6,4], 0.bias [6]) ->
/// /1/Sigmoid -> /2/Gemm (2.weight [3,6], 2.bias [3]) -> y, transB = 1.
inline onnx::ModelProto Fixture() {
  onnx::ModelProto model;
  if (!model.ParseFromString(ReadFileBytes(OnnxFixture("one_hidden.onnx"))))
    throw std::runtime_error("cannot parse the fixture");
  return model;
}

/// The initializer of that name.
inline onnx::TensorProto& Initializer(onnx::ModelProto& m, const std::string& name) {
  for (auto& t : *m.mutable_graph()->mutable_initializer())
    if (t.name() == name) return t;
  throw std::runtime_error("no initializer " + name);
}

/// count Identity nodes in a chain between the input x and the first Gemm:
/// the same network in a model of count + 3 nodes.
inline void InsertIdentityChain(onnx::ModelProto& m, int count) {
  auto* g = m.mutable_graph();
  const auto nodes = g->node();
  g->clear_node();
  std::string previous = "x";
  for (int i = 0; i < count; ++i) {
    onnx::NodeProto* id = g->add_node();
    id->set_op_type("Identity");
    id->set_name("copy" + std::to_string(i));
    id->add_input(previous);
    previous = id->name();
    id->add_output(previous);
  }
  for (const auto& n : nodes) *g->add_node() = n;
  g->mutable_node(count)->set_input(0, previous);
}

}  // namespace vorlix::testing
