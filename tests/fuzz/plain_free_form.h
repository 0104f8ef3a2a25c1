// plain_free_form.h: a second, plain reading of free-form input, written
// straight from the reading rules for the harness to compare with: the
// conversions of one value, and whole read statements over the lines of a
// text with every line end a character of its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/text_read.h"

namespace vorlix::fuzz {

inline bool OneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

inline bool Digit(char c) { return c >= '0' && c <= '9'; }

/// A value (or a repeat count) of more characters is an invalid value.
inline constexpr std::size_t kMaxValueChars = 4096;

/// A real: sign, digits with an optional point (one digit at least), then
/// an exponent after E, e, D, d or a sign, with a sign and one digit at
/// least. Gives the status and, for 0, the value: the nearest binary64 (as
/// strtod finds it), then rounded to binary32. Call it with the traps off.
inline int PlainReal(std::string_view s, float& value) {
  if (s.size() > kMaxValueChars) return 6103;
  std::size_t i = 0;
  std::string text;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') text += '-';
    ++i;
  }
  std::size_t digits = 0;
  for (; i < s.size() && (Digit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.' && text.find('.') != std::string::npos) break;
    digits += Digit(s[i]);
    text += s[i];
  }
  if (digits == 0) return 6103;
  if (i < s.size()) {
    if (OneOf(s[i], "EeDd")) {
      ++i;
    } else if (s[i] != '+' && s[i] != '-') {
      return 6103;
    }
    text += 'e';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) text += s[i++];
    if (i == s.size()) return 6103;
    for (; i < s.size(); ++i) {
      if (!Digit(s[i])) return 6103;
      text += s[i];
    }
  }
  double wide = std::strtod(text.c_str(), nullptr);
  if (std::isinf(wide)) return 6102;
  float narrow = static_cast<float>(wide);
  if (std::isinf(narrow)) return 6104;
  value = narrow;
  return 0;
}

/// An integer: sign, then decimal digits, or a decimal base (none or zero:
/// 16), "#" and digits of that base; checked left to right, the range last.
inline int PlainInteger(std::string_view s, int32_t& value) {
  using Wide = uint64_t;                // magnitudes stay below 36 * kCap
  constexpr Wide kCap = Wide{1} << 40;  // far beyond the range, so it still shows
  if (s.size() > kMaxValueChars) return 6101;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  Wide magnitude = 0;
  std::size_t hash = s.find('#', i);
  std::string_view decimal = s.substr(i, hash == std::string_view::npos ? s.npos : hash - i);
  for (char c : decimal) {
    if (!Digit(c)) return 6101;
    magnitude = std::min<Wide>(magnitude * 10 + static_cast<unsigned>(c - '0'), kCap);
  }
  if (hash != std::string_view::npos) {
    Wide base = magnitude == 0 ? 16 : magnitude;
    if (base < 2 || base > 36) return 6303;
    magnitude = 0;
    for (char c : s.substr(hash + 1)) {
      if (c == '#') return 6302;
      unsigned d = Digit(c)                 ? static_cast<unsigned>(c - '0')
                   : (c >= 'a' && c <= 'z') ? static_cast<unsigned>(c - 'a' + 10)
                   : (c >= 'A' && c <= 'Z') ? static_cast<unsigned>(c - 'A' + 10)
                                            : 99;
      if (d >= base) return 6101;
      magnitude = std::min<Wide>(magnitude * base + d, kCap);
    }
  }
  long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < INT32_MIN || v > INT32_MAX) return 6100;
  value = static_cast<int32_t>(v);
  return 0;
}

/// Read statements over the lines of a text file or of the console's
/// input: each one starts on the line after the last one used, and returns
/// 0, -1 at the end of the file, or the error number. On the console a line
/// of more than 130 characters is 6407 and a line of only Ctrl-Z an end of
/// file, each when the read comes to it; the next statement goes on after it.
class PlainReader {
 public:
  PlainReader(std::string_view text, bool console) : console_(console) {
    while (!text.empty()) {
      std::size_t lf = text.find('\n');
      std::string_view line = text.substr(0, lf);
      lines_.push_back(line.substr(0, line.find('\r')));
      text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
  }

  /// True when no line is left for the next statement.
  bool AtEnd() const { return next_ >= lines_.size(); }

  int Statement(std::span<const Target> targets) {
    line_ = next_;
    col_ = 0;
    int status = Values(targets);
    next_ = std::min(line_ + 1, lines_.size());
    return status;
  }

 private:
  static constexpr int kEol = 256;
  static constexpr int kEof = -1;
  static constexpr int kTooLong = -6407;
  enum class Sep { kComma, kBlank, kSlash };
  enum class Kind { kNull, kPlain, kQuoted };

  // The character at the position, kEol at a line end, or a negative
  // code: kEof, or kTooLong for a console line too long.
  int Peek() const {
    if (line_ >= lines_.size()) return kEof;
    std::string_view line = lines_[line_];
    if (console_ && line.size() > 130) return kTooLong;
    if (console_ && line == "\x1a") return kEof;
    if (col_ < line.size()) return static_cast<unsigned char>(line[col_]);
    return kEol;
  }
  static int Status(int code) { return code == kEof ? -1 : -code; }
  void Advance() {
    if (col_ < lines_[line_].size()) {
      ++col_;
    } else {
      ++line_;
      col_ = 0;
    }
  }
  static bool IsBlank(int c) { return c == ' ' || c == '\t'; }
  static bool EndsPlain(int c) { return c == kEol || IsBlank(c) || c == ',' || c == '/'; }

  int Values(std::span<const Target> targets) {
    sep_ = Sep::kComma;
    int64_t pending = 0;
    bool any = false;
    for (const Target& t : targets) {
      for (int i = 0; i < t.count; ++i) {
        any = true;
        if (pending > 0) {
          --pending;
        } else {
          if (sep_ == Sep::kSlash) return 0;
          int64_t repeat = 0;
          if (int status = Scan(repeat)) return status;
          if (repeat > 0) pending = repeat - 1;
        }
        if (kind_ == Kind::kQuoted) return 6504;
        if (kind_ == Kind::kPlain) {
          int status = t.kind == Target::Kind::kInteger
                           ? PlainInteger(text_, static_cast<int32_t*>(t.data)[i])
                           : PlainReal(text_, static_cast<float*>(t.data)[i]);
          if (status != 0) return status;
        }
      }
    }
    // A statement without values still takes its line.
    return !any && Peek() < 0 ? Status(Peek()) : 0;
  }

  // One value, with its repeat count (0 for none).
  int Scan(int64_t& repeat) {
    kind_ = Kind::kNull;
    text_.clear();
    bool commaTaken = sep_ != Sep::kBlank;
    for (;;) {
      int c = Peek();
      if (c < 0) return Status(c);
      if (IsBlank(c) || c == kEol) {
        Advance();
      } else if (c == ',' && !commaTaken) {
        commaTaken = true;
        Advance();
      } else {
        break;
      }
    }
    for (;;) {
      int c = Peek();
      if (IsBlank(c) || c == kEol) {  // only after a repeat count
        if (c != kEol) Advance();
        sep_ = Sep::kBlank;
        return 0;
      }
      if (c == ',' || c == '/') {
        Advance();
        sep_ = c == ',' ? Sep::kComma : Sep::kSlash;
        return 0;
      }
      if (c == '\'' || c == '"' || c == '(') {
        kind_ = Kind::kQuoted;
        Advance();
        if (int status = c == '(' ? SkipTo(')', false) : SkipTo(static_cast<char>(c), true))
          return status;
        int after = Peek();
        sep_ = after == ',' ? Sep::kComma : after == '/' ? Sep::kSlash : Sep::kBlank;
        if (after != kEol) Advance();
        return 0;
      }
      std::string run;
      std::size_t start = col_;
      while (!EndsPlain(Peek())) {
        run += static_cast<char>(Peek());
        Advance();
      }
      std::size_t star = run.find('*');
      // A repeat count too long to be one is a value too long to be read.
      if (star != std::string::npos && star > 0 && star <= kMaxValueChars &&
          run.find_first_not_of("0123456789") == star) {
        if (repeat != 0) return 6503;
        int64_t r = 0;
        for (std::size_t k = 0; k < star; ++k)
          r = std::min<int64_t>(r * 10 + (run[k] - '0'), int64_t{1} << 40);
        if (r < 1) return 6502;
        repeat = r;
        col_ = start + star + 1;
        continue;
      }
      kind_ = Kind::kPlain;
      text_ = run;
      int after = Peek();
      sep_ = after == ',' ? Sep::kComma : after == '/' ? Sep::kSlash : Sep::kBlank;
      if (after != kEol) Advance();
      return 0;
    }
  }

  // Past the closing character; in quotes a doubled one stands for one,
  // and a line end is dropped with the next line's first character.
  int SkipTo(char close, bool quoted) {
    for (;;) {
      int c = Peek();
      if (c < 0) return Status(c);
      Advance();
      if (c == kEol) {
        if (Peek() < 0) return Status(Peek());
        if (quoted && Peek() != kEol) Advance();
        continue;
      }
      if (c != close) continue;
      if (quoted && Peek() == close) {
        Advance();
        continue;
      }
      return 0;
    }
  }

  bool console_;
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;  // the line the next statement starts on
  std::size_t line_ = 0;  // the current line and position in it
  std::size_t col_ = 0;
  Sep sep_ = Sep::kComma;
  Kind kind_ = Kind::kNull;
  std::string text_;
};

}  // namespace vorlix::fuzz
