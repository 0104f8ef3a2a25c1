// text_write.h: free-form lines and layout lines (prompts included) to the
// console or a text channel.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vorlix {

/// One value of a write: a text (written as it is, trailing blanks
/// included), a 32-bit integer or a 32-bit real.
struct Value {
  enum class Kind { kText, kInteger, kReal };
  Kind kind;
  std::string_view text;
  int32_t integer = 0;
  float real = 0.0f;

  Value(std::string_view t) : kind(Kind::kText), text(t) {}
  Value(const char* t) : kind(Kind::kText), text(t) {}
  Value(int32_t v) : kind(Kind::kInteger), integer(v) {}
  Value(float v) : kind(Kind::kReal), real(v) {}
};

/// One item of a layout.
struct LayoutItem {
  enum class Kind { kText, kSkip, kInteger, kFixed, kTextField, kBreak, kNoLineEnd };
  Kind kind;
  std::string_view text = {};
  int width = 0;
  int decimals = 0;
};

/// A layout: its items in order.
using Layout = std::span<const LayoutItem>;

/// Constructors of layout items in the program's notation.
namespace layout {
constexpr LayoutItem Text(std::string_view t) { return {LayoutItem::Kind::kText, t}; }
constexpr LayoutItem X(int n) { return {LayoutItem::Kind::kSkip, {}, n}; }
constexpr LayoutItem I(int w) { return {LayoutItem::Kind::kInteger, {}, w}; }
constexpr LayoutItem F(int w, int d) { return {LayoutItem::Kind::kFixed, {}, w, d}; }
constexpr LayoutItem A(int w) { return {LayoutItem::Kind::kTextField, {}, w}; }
constexpr LayoutItem Slash() { return {LayoutItem::Kind::kBreak}; }
constexpr LayoutItem Dollar() { return {LayoutItem::Kind::kNoLineEnd}; }
}  // namespace layout

/// Writes a free-form line (one or more records) to the console (kConsole)
/// or a text channel.
void WriteFreeForm(int dest, std::span<const Value> values);
void WriteFreeForm(int dest, std::initializer_list<Value> values);

/// The records of a free-form line as a text file holds them, each ended by
/// kLineEnd (textio/record_end.h): the bytes WriteFreeForm writes to a text
/// channel.
std::string FreeFormLines(std::span<const Value> values);
std::string FreeFormLines(std::initializer_list<Value> values);

/// Writes values through a layout; a layout with the no-line-end marker
/// written to the console is a prompt.
void WriteLayout(int dest, Layout items, std::span<const Value> values);
void WriteLayout(int dest, Layout items, std::initializer_list<Value> values = {});

}  // namespace vorlix
