// text_read.cc: free-form reads (values separated by blanks, commas or line
// ends, with null values, repeat counts and the slash) and text reads of
// filename answers, from the console or a text channel.

#include "textio/text_read.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/console.h"
#include "textio/errors.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

// ---------------------------------------------------------------- lines

// The lines of one source: console answer lines or the lines of a channel.
class LineSource {
 public:
  explicit LineSource(int source) : source_(source) {}

  bool IsConsole() const { return source_ == kConsole; }

  // The next line's text; returns 0, -1 at end of file, or an error number.
  int Next(std::string_view& line) {
    if (!IsConsole()) return ReadTextLine(source_, line);
    switch (ReadConsoleLine(consoleLine_)) {
      case ConsoleRead::kOk:
        line = consoleLine_;
        return 0;
      case ConsoleRead::kEndOfFile:
        return kEndOfFile;
      case ConsoleRead::kTooLong:
        break;
    }
    return kLineTooLong;
  }

  // Ends the run with the diagnostic for a failed read (end of file is 6501).
  [[noreturn]] void Fail(int status) const {
    int number = status == kEndOfFile ? kEndOfFileError : status;
    if (IsConsole()) RuntimeError(number, IoOp::kRead, "CON");
    RuntimeError(number, IoOp::kRead, ChannelName(source_));
  }

 private:
  int source_;
  // Kept across reads so that its storage is reused.
  static inline std::string consoleLine_;
};

// ---------------------------------------------------------------- conversions

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a digit in bases up to 36 (letters of either case beyond 9);
// 36 for a character that is no digit.
int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// Integer: optional sign, then decimal digits or base#digits. Errors are
// found left to right; the range is checked on the signed value last.
int ConvertInteger(std::string_view s, int32_t& out) {
  // Magnitudes are capped just above the 32-bit range, which keeps every
  // step below 2^64 and still detects the overflow.
  constexpr uint64_t kCap = (uint64_t{1} << 32) + 1;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (IsDigit(c)) {
      magnitude = std::min(magnitude * 10 + static_cast<uint64_t>(c - '0'), kCap);
      continue;
    }
    if (c != '#') return kIntegerSyntax;
    uint64_t base = magnitude == 0 ? 16 : magnitude;
    if (base < 2 || base > 36) return kBaseRange;
    magnitude = 0;
    for (++i; i < s.size(); ++i) {
      if (s[i] == '#') return kMisplacedHash;
      uint64_t d = static_cast<uint64_t>(DigitValue(s[i]));
      if (d >= base) return kIntegerSyntax;
      magnitude = std::min(magnitude * base + d, kCap);
    }
    break;
  }
  uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return kIntegerRange;
  out = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                      : static_cast<int64_t>(magnitude));
  return 0;
}

// The parts of a real value found by its syntax check.
struct RealParts {
  bool negative = false;
  bool plusSign = false;
  std::size_t mantissaBegin = 0, mantissaEnd = 0;  // digits and point
  char marker = 0;                                 // E, e, D, d, or 0 for none or a sign
  std::size_t exponentBegin = 0;                   // its sign or first digit
  // The mantissa's digits as an integer (exact while there are at most 19
  // of them), their count, and the power of ten of the last digit.
  uint64_t digits = 0;
  int64_t digitCount = 0;
  int64_t scale = 0;
};

// Real syntax: optional sign, digits with an optional point (at least one
// digit), then an optional exponent after E, e, D, d or a sign, with an
// optional sign and at least one digit.
bool ParseRealSyntax(std::string_view s, RealParts& p) {
  constexpr int64_t kExponentCap = int64_t{1} << 40;
  const char* c = s.data();
  std::size_t i = 0, n = s.size();
  if (i < n && (c[i] == '+' || c[i] == '-')) {
    p.negative = c[i] == '-';
    p.plusSign = c[i] == '+';
    ++i;
  }
  p.mantissaBegin = i;
  uint64_t digits = 0;  // wraps beyond 19 digits; then only the count is used
  for (; i < n && IsDigit(c[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(c[i] - '0');
  int64_t integerDigits = static_cast<int64_t>(i - p.mantissaBegin);
  int64_t fractionDigits = 0;
  if (i < n && c[i] == '.') {
    std::size_t fractionBegin = ++i;
    for (; i < n && IsDigit(c[i]); ++i) digits = digits * 10 + static_cast<uint64_t>(c[i] - '0');
    fractionDigits = static_cast<int64_t>(i - fractionBegin);
  }
  p.mantissaEnd = i;
  p.digits = digits;
  p.digitCount = integerDigits + fractionDigits;
  p.scale = -fractionDigits;
  p.exponentBegin = n;
  if (p.digitCount == 0) return false;
  if (i == n) return true;
  char m = c[i];
  if (m == 'E' || m == 'e' || m == 'D' || m == 'd') {
    p.marker = m;
    ++i;
  } else if (m != '+' && m != '-') {
    return false;
  }
  p.exponentBegin = i;
  bool negativeExponent = i < n && c[i] == '-';
  if (i < n && (c[i] == '+' || c[i] == '-')) ++i;
  if (i == n) return false;
  int64_t exponent = 0;
  for (; i < n; ++i) {
    if (!IsDigit(c[i])) return false;
    exponent = std::min(exponent * 10 + (c[i] - '0'), kExponentCap);
  }
  p.scale += negativeExponent ? -exponent : exponent;
  return true;
}

// The nearest binary64 when one IEEE operation gives it: an integer
// mantissa below 2^53 times or divided by an exact power of ten up to 1e22.
bool ExactConversion(const RealParts& p, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (p.digitCount > 19 || p.digits > (uint64_t{1} << 53)) return false;
  if (p.scale < -22 || p.scale > 22) return false;
  double m = static_cast<double>(p.digits);
  value = p.scale >= 0 ? m * kPowers[p.scale] : m / kPowers[-p.scale];
  if (p.negative) value = -value;
  return true;
}

// Any other valid real, through from_chars (which raises no floating-point
// exception); a value too small for binary64 reads as zero.
int GeneralConversion(std::string_view s, const RealParts& p, double& value) {
  // The text as from_chars takes it: no plus sign, exponent after 'e'.
  std::string_view text = s;
  static std::string normalized;
  if (p.plusSign || p.marker == 'D' || p.marker == 'd' ||
      (p.marker == 0 && p.exponentBegin < s.size())) {
    normalized.clear();
    if (p.negative) normalized.push_back('-');
    normalized.append(s.substr(p.mantissaBegin, p.mantissaEnd - p.mantissaBegin));
    if (p.exponentBegin < s.size()) {
      normalized.push_back('e');
      normalized.append(s.substr(p.exponentBegin));
    }
    text = normalized;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large when its decimal order (its first nonzero digit's place
    // after the exponent is applied) is positive; else too small.
    std::string_view mantissa = s.substr(p.mantissaBegin, p.mantissaEnd - p.mantissaBegin);
    std::size_t first = mantissa.find_first_not_of("0.");
    if (first != std::string_view::npos) {
      int64_t significant = static_cast<int64_t>(mantissa.size() - first) -
                            (mantissa.find('.', first) != std::string_view::npos);
      if (p.scale + significant > 0) return kRealRange;
    }
    value = p.negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return kRealSyntax;
  }
  return 0;
}

// Real: converted to the nearest binary64, then rounded to binary32. The
// range is checked before the narrowing, which must not overflow.
int ConvertReal(std::string_view s, float& out) {
  // Binary64 values from 2^128 - 2^103 up round to infinity in binary32.
  constexpr double kSingleLimit = 0x1.ffffffp127;
  RealParts p;
  if (!ParseRealSyntax(s, p)) return kRealSyntax;
  double value = 0.0;
  if (!ExactConversion(p, value)) {
    int status = GeneralConversion(s, p, value);
    if (status != 0) return status;
  }
  if (std::fabs(value) >= kSingleLimit) return kSingleRange;
  out = static_cast<float>(value);
  return 0;
}

// ---------------------------------------------------------------- scanning

enum class Separator { kComma, kBlank, kSlash };

// One scanned value: null (the target keeps its value), plain characters,
// or a quoted or parenthesized value.
struct Scanned {
  enum class Kind { kNull, kPlain, kQuoted };
  Kind kind = Kind::kNull;
  std::string_view text;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The characters that end a plain value's run of characters: blank, tab,
// comma, slash, and "*" (which may make the characters before it a repeat count).
constexpr auto kEndsPlain = [] {
  std::array<bool, 256> ends{};
  for (unsigned char c : {' ', '\t', ',', '/', '*'}) ends[c] = true;
  return ends;
}();

// The state of one free-form read statement over its source's lines.
class FreeFormScanner {
 public:
  explicit FreeFormScanner(LineSource& source) : source_(source) {}

  Separator LastSeparator() const { return last_; }

  // A read with no values still takes one line of its source.
  int TakeLineIfNone() {
    std::string_view unused;
    return haveLine_ ? 0 : source_.Next(unused);
  }

  // Scans the next value; repeat receives its repeat count (0 for none).
  // Returns 0 or a status.
  int Scan(Scanned& value, int64_t& repeat) {
    repeat = 0;
    value = Scanned{};
    // Blanks and line ends before the value; a comma after blanks that
    // ended the previous value belongs to that value.
    bool commaBelongsToLast = last_ == Separator::kBlank;
    for (;;) {
      while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
      if (pos_ == line_.size()) {
        if (int status = NextLine()) return status;
        continue;
      }
      if (commaBelongsToLast && line_[pos_] == ',') {
        commaBelongsToLast = false;
        ++pos_;
        continue;
      }
      break;
    }
    for (;;) {
      if (pos_ == line_.size() || IsBlank(line_[pos_])) {
        // Only after "r*": r null values ended by a blank or the line end.
        if (pos_ < line_.size()) ++pos_;
        last_ = Separator::kBlank;
        return 0;
      }
      char c = line_[pos_];
      if (c == ',' || c == '/') {
        ++pos_;
        last_ = c == ',' ? Separator::kComma : Separator::kSlash;
        return 0;
      }
      if (c == '\'' || c == '"' || c == '(') {
        value.kind = Scanned::Kind::kQuoted;
        int status = c == '(' ? SkipParenthesized() : SkipQuoted(c);
        if (status != 0) return status;
        TakeSeparatorAfterClose();
        return 0;
      }
      // The value's characters; "*" after digits only makes them a repeat count.
      std::size_t begin = pos_;
      pos_ = EndOfPlain(pos_, false);
      if (pos_ < line_.size() && line_[pos_] == '*') {
        std::string_view count = line_.substr(begin, pos_ - begin);
        if (pos_ > begin && std::all_of(count.begin(), count.end(), IsDigit)) {
          if (repeat != 0) return kSecondRepeat;
          repeat = RepeatCount(count);
          if (repeat < 1) return kRepeatBelowOne;
          ++pos_;
          continue;
        }
        pos_ = EndOfPlain(pos_, true);
      }
      value.kind = Scanned::Kind::kPlain;
      value.text = line_.substr(begin, pos_ - begin);
      last_ = Separator::kBlank;
      if (pos_ < line_.size()) {
        if (line_[pos_] == ',') last_ = Separator::kComma;
        if (line_[pos_] == '/') last_ = Separator::kSlash;
        ++pos_;
      }
      return 0;
    }
  }

 private:
  int NextLine() {
    int status = source_.Next(line_);
    pos_ = 0;
    if (status != 0) line_ = {};
    haveLine_ = true;
    return status;
  }

  // The end of a plain value's characters from position i: the next blank,
  // tab, comma, slash or line end, or the next "*" unless starsToo.
  std::size_t EndOfPlain(std::size_t i, bool starsToo) const {
    const char* p = line_.data();
    std::size_t n = line_.size();
    while (i < n && !kEndsPlain[static_cast<unsigned char>(p[i])]) ++i;
    while (starsToo && i < n && (p[i] == '*' || !kEndsPlain[static_cast<unsigned char>(p[i])])) ++i;
    return i;
  }

  // Digits before "*", capped far above any count of targets.
  static int64_t RepeatCount(std::string_view digits) {
    int64_t r = 0;
    for (char c : digits) r = std::min<int64_t>(r * 10 + (c - '0'), int64_t{1} << 40);
    return r;
  }

  // From the opening quote to the closing one; a doubled quote stands for
  // one, and a line end inside is dropped with the next line's first character.
  int SkipQuoted(char quote) {
    ++pos_;
    for (;;) {
      if (pos_ == line_.size()) {
        if (int status = NextLine()) return status;
        if (!line_.empty()) pos_ = 1;
        continue;
      }
      if (line_[pos_++] != quote) continue;
      if (pos_ < line_.size() && line_[pos_] == quote) {
        ++pos_;
        continue;
      }
      return 0;
    }
  }

  int SkipParenthesized() {
    ++pos_;
    for (;;) {
      if (pos_ == line_.size()) {
        if (int status = NextLine()) return status;
        continue;
      }
      if (line_[pos_++] == ')') return 0;
    }
  }

  // The character after a closing quote or parenthesis is the separator:
  // comma or slash as themselves, anything else as a blank.
  void TakeSeparatorAfterClose() {
    last_ = Separator::kBlank;
    if (pos_ == line_.size()) return;
    char c = line_[pos_++];
    if (c == ',') last_ = Separator::kComma;
    if (c == '/') last_ = Separator::kSlash;
  }

  LineSource& source_;
  std::string_view line_;
  std::size_t pos_ = 0;
  bool haveLine_ = false;
  Separator last_ = Separator::kComma;
};

// Converts a plain value into element i of the target (a dropped integer
// is converted for its check only).
int Assign(const Target& target, int i, std::string_view text) {
  if (target.kind == Target::Kind::kInteger) {
    int32_t dropped;
    return ConvertInteger(text, target.data ? static_cast<int32_t*>(target.data)[i] : dropped);
  }
  return ConvertReal(text, static_cast<float*>(target.data)[i]);
}

int ReadValues(FreeFormScanner& scanner, std::span<const Target> targets) {
  Scanned value;
  int64_t pending = 0;  // targets still to take the repeated value
  for (const Target& target : targets) {
    for (int i = 0; i < target.count; ++i) {
      if (pending > 0 && target.data == nullptr && i > 0) {
        // The element before took the repeated value as an integer, so the
        // rest of a dropped target takes its share of the repeat at once.
        const int64_t taken = std::min<int64_t>(pending, target.count - i);
        pending -= taken;
        i += static_cast<int>(taken) - 1;
        continue;
      }
      if (pending > 0) {
        --pending;
      } else {
        if (scanner.LastSeparator() == Separator::kSlash) return 0;
        int64_t repeat;
        if (int status = scanner.Scan(value, repeat)) return status;
        if (repeat > 0) pending = repeat - 1;
      }
      if (value.kind == Scanned::Kind::kQuoted) return kQuotedNumber;
      if (value.kind == Scanned::Kind::kPlain) {
        if (int status = Assign(target, i, value.text)) return status;
      }
    }
  }
  return scanner.TakeLineIfNone();
}

}  // namespace

int ReadFreeForm(int source, std::span<const Target> targets, OnError onError) {
  LineSource lines(source);
  if (lines.IsConsole()) BeginConsoleRead();
  FreeFormScanner scanner(lines);
  int status = ReadValues(scanner, targets);
  if (lines.IsConsole()) EndConsoleRead(status == 0);
  if (status != 0 && onError == OnError::kEndRun) lines.Fail(status);
  return status;
}

int ReadFreeForm(int source, std::initializer_list<Target> targets, OnError onError) {
  return ReadFreeForm(source, std::span<const Target>(targets.begin(), targets.size()), onError);
}

void ReadText(int source, NameField& field) {
  LineSource lines(source);
  if (lines.IsConsole()) BeginConsoleRead();
  std::string_view line;
  int status = lines.Next(line);
  if (lines.IsConsole()) EndConsoleRead(status == 0);
  if (status != 0) lines.Fail(status);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  field.assign(line);
  if (field.size() < kNameFieldWidth) field.resize(kNameFieldWidth, ' ');
}

}  // namespace vorlix
