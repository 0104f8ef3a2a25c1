// printable.cc: control characters replaced, long text cut.
#include "tools/onnx/printable.h"

namespace vorlix::onnx_tool {

std::string Printable(const std::string& text) {
  constexpr std::size_t kLongest = 80;
  std::string printable;
  for (char c : text) {
    if (printable.size() == kLongest) {
      printable += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    printable += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  return printable;
}

}  // namespace vorlix::onnx_tool
