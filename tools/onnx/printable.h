// printable.h: bytes from a model or a data file made fit to be quoted in a
// one-line message.
#pragma once

#include <string>

namespace vorlix::onnx_tool {

/// The text with every control character (NUL, line ends, escapes ...)
/// replaced by '?', cut to at most 80 characters (then "..." follows).
std::string Printable(const std::string& text);

}  // namespace vorlix::onnx_tool
