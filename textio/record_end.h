// record_end.h: how a text record ends, on the console and in text files.
#pragma once

#include <string_view>

namespace vorlix {

/// A line ends with CR LF (on the console, when the next record begins); a
/// prompt, the last record of a layout with the no-line-end marker, has no
/// line end, and on the console the answer continues its line.
enum class RecordEnd { kLine, kPrompt };

/// The end of each record of a text file.
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace vorlix
