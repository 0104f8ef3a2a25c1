// fuzz_onnx_reader.cc: the ONNX model reader on arbitrary bytes. It must
// refuse with a reason or give a network whose shape the structure and
// weights files can hold; anything else (a crash, a sanitizer report, an
// accepted network out of bounds) keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/onnx/model_reader.h"

namespace {

// Larger inputs are passed over: a model of the reader's interest is small.
constexpr std::size_t kMaxInput = 1 << 16;

// The accepted network: layer counts and table sizes as the files need them.
bool Consistent(const vorlix::onnx_tool::Mlp& net) {
  using namespace vorlix::onnx_tool;
  if (net.nl < 2 || net.nl > kMaxLayers) return false;
  for (int k = 1; k <= net.nl; ++k) {
    const int least = (k == 1 || k == net.nl) ? 1 : 0;
    if (net.nu[k] < least || net.nu[k] > kMaxUnits) return false;
  }
  for (int k = 2; k <= net.nl; ++k) {
    if (net.ls[k] < 1 || net.ls[k] > k - 1) return false;
    if (net.th[k].size() != static_cast<std::size_t>(net.nu[k])) return false;
    for (int j = net.ls[k]; j < k; ++j)
      if (net.w[k][j].size() != static_cast<std::size_t>(net.nu[k] * net.nu[j])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  vorlix::onnx_tool::Mlp net;
  std::string err;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (vorlix::onnx_tool::ReadModel(bytes, &net, &err)) {
    if (!Consistent(net)) std::abort();
  } else if (err.empty() || err.find('\n') != std::string::npos) {
    std::abort();  // a refusal is one line
  }
  return 0;
}
