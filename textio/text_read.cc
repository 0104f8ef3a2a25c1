// text_read.cc: free-form reads (values separated by blanks, commas or line
// ends, with null values, repeat counts and the slash) and text reads of
// filename answers, from the console or a text channel. Lines of a channel
// arrive in pieces, so that no line is ever held whole.

#include "textio/text_read.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/console.h"
#include "textio/console_input.h"
#include "textio/errors.h"
#include "textio/number_text.h"
#include "textio/runend.h"

namespace vorlix {
namespace {

// A value (or a repeat count) of more characters is refused as unreadable,
// so that what a read holds of a line stays bounded.
constexpr std::size_t kMaxValueChars = 4096;
static_assert(kMaxValueChars < kMaxLineCarry);

// ---------------------------------------------------------------- lines

// The lines of one source, piece by piece: a console answer line is one
// piece, a channel's line may be several.
class LineSource {
 public:
  explicit LineSource(int source) : source_(source) {}

  bool IsConsole() const { return source_ == kConsole; }

  // The start of the next line; returns 0, -1 at end of file, or an error
  // number.
  int Next(LinePiece& piece) {
    if (!IsConsole()) return ReadTextLine(source_, piece);
    switch (ReadConsoleLine(consoleLine_)) {
      case ConsoleRead::kOk:
        piece = {consoleLine_, true};
        return 0;
      case ConsoleRead::kEndOfFile:
        return kEndOfFile;
      case ConsoleRead::kTooLong:
        break;
    }
    return kLineTooLong;
  }

  // The next piece of a line that its piece did not end (only a channel's
  // line goes on): the characters after the first `used` are kept.
  void More(std::size_t used, LinePiece& piece) { ContinueTextLine(source_, used, piece); }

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

// ---------------------------------------------------------------- scanning

enum class Separator { kComma, kBlank, kSlash };

// One scanned value: null (the target keeps its value), plain characters,
// a quoted or parenthesized value, or characters too many to be read.
struct Scanned {
  enum class Kind { kNull, kPlain, kQuoted, kTooLong };
  Kind kind = Kind::kNull;
  std::string_view text;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The characters that end a plain value's run of characters: blank, tab,
// comma, slash, and "*" (which may make the characters before it a repeat count).
constexpr auto kEndsPlain = [] {
  std::array<bool, 256> ends{};
  for (unsigned char c : {' ', '\t', ',', '/', '*'}) ends[c] = true;
  return ends;
}();

// Up to this many characters, a plain value that ReadPlainDecimal leaves
// (more digits than one exact operation converts, a power of ten beyond
// 1e22, as numbers written with all their digits come) is converted in the
// fast path too.
constexpr std::ptrdiff_t kLongDecimalChars = 64;

// The characters of a value from p on, up to a separator, a CR or end, as
// the general read converts a plain value's characters: their end, with
// out set, or nullptr where there are none, too many or no real in them
// (the general read then takes the value, and any error of it).
const char* ReadLongDecimal(const char* p, const char* end, float& out) {
  const char* limit = end - p > kLongDecimalChars ? p + kLongDecimalChars + 1 : end;
  // Mostly all of the value is what from_chars takes of it.
  if (const char* taken = ConvertRealPrefix(p, limit, out);
      taken != nullptr && taken - p <= kLongDecimalChars &&
      (taken == end || *taken == '\r' || kEndsPlain[static_cast<unsigned char>(*taken)]))
    return taken;
  const char* stop = p;
  while (stop < limit && !kEndsPlain[static_cast<unsigned char>(*stop)] && *stop != '\r') ++stop;
  if (stop == p || stop - p > kLongDecimalChars) return nullptr;
  return ConvertReal({p, static_cast<std::size_t>(stop - p)}, out) == 0 ? stop : nullptr;
}

// Reads consecutive reals into out from p on, as long as each is a plain
// decimal number (after its blanks and a comma that belongs to the value
// before; see ReadPlainDecimal and ReadLongDecimal) that ends at a
// separator before end, a CR, or end itself when the line ends there; a CR
// ends the line as its end does. last is the separator before p and is
// kept up to date; p is left after the separator of the last value read.
// Stops before the first value that the general scan must take, and after
// a slash. Returns the number of values read.
inline int PlainReals(const char*& at, const char* end, bool lineEnds, Separator& lastSeparator,
                      float* out, int count) {
  const char* p = at;
  Separator last = lastSeparator;
  int read = 0;
  for (; read < count && last != Separator::kSlash; ++read) {
    const char* q = p;
    while (q < end && IsBlank(*q)) ++q;
    // The shape most data files are written in, a digit, a point and six
    // digits, then a blank, a tab or a comma: taken as the lines below take
    // it, without their tests for the other shapes and separators.
    if (end - q > exact_decimal::kPointSixBytes + 1) {
      const bool negative = *q == '-';
      const char* digitsAt = q + negative;
      const char after = digitsAt[exact_decimal::kPointSixBytes];
      uint64_t digits;
      if ((after == ' ' || after == ',' || after == '\t') &&
          exact_decimal::PointSix(digitsAt, digits)) {
        out[read] = static_cast<float>(exact_decimal::Scaled(digits, -6, negative));
        last = after == ',' ? Separator::kComma : Separator::kBlank;
        p = digitsAt + exact_decimal::kPointSixBytes + 1;
        continue;
      }
    }
    if (last == Separator::kBlank && q < end && *q == ',') {
      ++q;
      while (q < end && IsBlank(*q)) ++q;
    }
    float value;
    const char* stop = ReadPlainDecimal(q, end, value);
    if (stop == nullptr) stop = ReadLongDecimal(q, end, value);
    if (stop == nullptr) break;
    if (stop == end || *stop == '\r') {
      if (stop == end && !lineEnds) break;
      last = Separator::kBlank;
      p = stop;
      end = stop;
    } else {
      const char c = *stop;
      if (c == '*' || !kEndsPlain[static_cast<unsigned char>(c)]) break;
      last = c == ',' ? Separator::kComma : c == '/' ? Separator::kSlash : Separator::kBlank;
      p = stop + 1;
    }
    out[read] = value;
  }
  at = p;
  lastSeparator = last;
  return read;
}

// The state of one free-form read statement over its source's lines. The
// current piece is text_ with the position pos_; at its end the line goes
// on (a further piece) unless lineEnds_.
class FreeFormScanner {
 public:
  explicit FreeFormScanner(LineSource& source) : source_(source) {}

  Separator LastSeparator() const { return last_; }

  // The lines this read has started, and the one the value ScanValue
  // scanned last started on.
  int64_t Lines() const { return lines_; }
  int64_t ValueLine() const { return valueLine_; }

  // A read with no values still takes one line of its source.
  int TakeLineIfNone() {
    LinePiece unused;
    if (haveLine_) return 0;
    const int status = source_.Next(unused);
    if (status == 0) ++lines_;
    return status;
  }

  // Passes the blanks and line ends before the next value, and a comma
  // after blanks that ended the previous value (it belongs to that value).
  // Returns 0 or a status.
  int SkipToValue() {
    valueStart_ = kNoValue;
    bool commaBelongsToLast = last_ == Separator::kBlank;
    for (;;) {
      while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
      if (pos_ == text_.size()) {
        if (!MorePiece(pos_)) {
          if (int status = NextLine()) return status;
        }
        continue;
      }
      if (commaBelongsToLast && text_[pos_] == ',') {
        commaBelongsToLast = false;
        ++pos_;
        continue;
      }
      // What came before the value is passed: no comma here belongs to the
      // value before. The value's own separator is set when it is scanned.
      last_ = Separator::kComma;
      return 0;
    }
  }

  // The fast path of real targets (PlainReals on the current piece): stops
  // before the first element that the general scan must take, and after a
  // slash. Returns the number of elements read.
  int FastReals(float* out, int count) {
    const char* p = text_.data() + pos_;
    const int read = PlainReals(p, text_.data() + text_.size(), lineEnds_, last_, out, count);
    pos_ = static_cast<std::size_t>(p - text_.data());
    return read;
  }

  // Scans the value at the position SkipToValue left; repeat receives its
  // repeat count (0 for none). Returns 0 or a status.
  int ScanValue(Scanned& value, int64_t& repeat) {
    repeat = 0;
    value = Scanned{};
    valueStart_ = pos_;
    valueLine_ = lines_;
    captured_.clear();
    for (;;) {
      if (pos_ == text_.size() && MorePiece(pos_)) continue;
      if (pos_ == text_.size() || IsBlank(text_[pos_])) {
        // Only after "r*": r null values ended by a blank or the line end.
        if (pos_ < text_.size()) ++pos_;
        last_ = Separator::kBlank;
        return 0;
      }
      char c = text_[pos_];
      if (c == ',' || c == '/') {
        ++pos_;
        last_ = c == ',' ? Separator::kComma : Separator::kSlash;
        return 0;
      }
      if (c == '\'' || c == '"' || c == '(') {
        value.kind = Scanned::Kind::kQuoted;
        int status = c == '(' ? SkipParenthesized() : SkipQuoted(c);
        if (status != 0) return status;
        valueEnd_ = pos_;
        TakeSeparatorAfterClose();
        return 0;
      }
      // The value's characters; "*" after digits only makes them a repeat count.
      begin_ = pos_;
      if (!FindEndOfPlain(false)) {
        value.kind = Scanned::Kind::kTooLong;
        valueEnd_ = pos_;
        return 0;
      }
      if (pos_ < text_.size() && text_[pos_] == '*') {
        std::string_view count = text_.substr(begin_, pos_ - begin_);
        if (pos_ > begin_ && std::all_of(count.begin(), count.end(), IsDigit)) {
          if (repeat != 0) return RepeatError(kSecondRepeat);
          repeat = RepeatCount(count);
          if (repeat < 1) return RepeatError(kRepeatBelowOne);
          ++pos_;
          continue;
        }
        if (!FindEndOfPlain(true)) {
          value.kind = Scanned::Kind::kTooLong;
          valueEnd_ = pos_;
          return 0;
        }
      }
      value.kind = Scanned::Kind::kPlain;
      value.text = text_.substr(begin_, pos_ - begin_);
      valueEnd_ = pos_;
      EndPlainValue();
      return 0;
    }
  }

  // The characters of the value ScanValue scanned last, from its repeat
  // count on, as they stand: at most kTracedValueChars + 1 of them.
  std::string ValueText() const {
    std::string text = captured_;
    text += text_.substr(valueStart_, valueEnd_ - valueStart_).substr(0, kShownRoom - text.size());
    return text;
  }

  // After a read that ended within a line: the values that line holds
  // after it, up to a slash (r*value counts r, r* and null values none, a
  // value too long to scan one), its further pieces passed but no line
  // after it taken.
  int64_t CountValuesLeft() {
    if (last_ == Separator::kSlash) return 0;
    int64_t left = 0;
    while (HaveCharacter()) {
      const char c = text_[pos_];
      if (IsBlank(c) || c == ',') {
        ++pos_;
      } else if (c == '/') {
        break;
      } else if (c == '\'' || c == '"' || c == '(') {
        ++left;
        const char close = c == '(' ? ')' : c;
        ++pos_;
        while (HaveCharacter() && text_[pos_] != close) ++pos_;
        if (HaveCharacter()) ++pos_;
      } else {
        begin_ = pos_;
        if (!FindEndOfPlain(true)) return left + 1;
        const std::string_view item = text_.substr(begin_, pos_ - begin_);
        const std::size_t star = item.find('*');
        const std::string_view count = item.substr(0, star);
        if (star == std::string_view::npos || count.empty() ||
            !std::all_of(count.begin(), count.end(), IsDigit)) {
          ++left;
        } else if (star + 1 < item.size()) {
          left += RepeatCount(count);
        }
      }
    }
    return left;
  }

 private:
  static constexpr std::size_t kNoValue = std::string_view::npos;
  static constexpr std::size_t kShownRoom = kTracedValueChars + 1;

  // Keeps characters of the value being scanned that its line or piece is
  // about to drop.
  void Capture(std::string_view chars) {
    captured_ += chars.substr(0, kShownRoom - std::min(kShownRoom, captured_.size()));
  }

  // An error in the repeat count of the value being scanned: its characters
  // are passed to the end of the value, so that they can be shown whole.
  int RepeatError(int status) {
    FindEndOfPlain(true);
    valueEnd_ = pos_;
    return status;
  }

  int NextLine() {
    if (valueStart_ != kNoValue) {
      Capture(text_.substr(valueStart_));
      Capture("\n");
      valueStart_ = 0;
    }
    LinePiece piece;
    int status = source_.Next(piece);
    if (status == 0) ++lines_;
    text_ = status == 0 ? piece.text : std::string_view{};
    lineEnds_ = true;
    if (status == 0) lineEnds_ = piece.lineEnds;
    pos_ = 0;
    haveLine_ = true;
    return status;
  }

  // At the end of a piece of a line that goes on: takes its next piece,
  // which starts with the characters from keepFrom on, and moves the
  // positions with them. False at the end of the line.
  bool MorePiece(std::size_t keepFrom) {
    if (lineEnds_) return false;
    // The characters of a value being scanned that the piece drops are kept.
    if (valueStart_ != kNoValue && valueStart_ < keepFrom) {
      Capture(text_.substr(valueStart_, keepFrom - valueStart_));
      valueStart_ = keepFrom;
    }
    LinePiece piece{text_, false};
    source_.More(keepFrom, piece);
    text_ = piece.text;
    lineEnds_ = piece.lineEnds;
    pos_ -= keepFrom;
    begin_ -= std::min(begin_, keepFrom);
    if (valueStart_ != kNoValue) valueStart_ -= keepFrom;
    return true;
  }

  // Moves the position from within a plain value that starts at begin_ to
  // the end of its characters: the next blank, tab, comma, slash or line
  // end, or the next "*" unless starsToo. False when the value has more
  // than kMaxValueChars characters (the position is then somewhere in it).
  bool FindEndOfPlain(bool starsToo) {
    for (;;) {
      const char* p = text_.data();
      const std::size_t n = std::min(text_.size(), begin_ + kMaxValueChars + 1);
      std::size_t i = pos_;
      while (i < n && (!kEndsPlain[static_cast<unsigned char>(p[i])] || (starsToo && p[i] == '*')))
        ++i;
      pos_ = i;
      if (pos_ - begin_ > kMaxValueChars) return false;
      if (pos_ < text_.size() || !MorePiece(begin_)) return true;
    }
  }

  // After a plain value's characters: the separator that ends it (a blank
  // for a blank, a tab or the line end), passed.
  void EndPlainValue() {
    last_ = Separator::kBlank;
    if (pos_ < text_.size()) {
      if (text_[pos_] == ',') last_ = Separator::kComma;
      if (text_[pos_] == '/') last_ = Separator::kSlash;
      ++pos_;
    }
  }

  // Digits before "*", capped far above any count of targets.
  static int64_t RepeatCount(std::string_view digits) {
    int64_t r = 0;
    for (char c : digits) r = std::min<int64_t>(r * 10 + (c - '0'), int64_t{1} << 40);
    return r;
  }

  // The next character of the line, taking its next piece if need be; false
  // at the end of the line.
  bool HaveCharacter() { return pos_ < text_.size() || (MorePiece(pos_) && pos_ < text_.size()); }

  // From the opening quote to the closing one; a doubled quote stands for
  // one, and a line end inside is dropped with the next line's first character.
  int SkipQuoted(char quote) {
    ++pos_;
    for (;;) {
      if (!HaveCharacter()) {
        if (int status = NextLine()) return status;
        if (!text_.empty()) pos_ = 1;
        continue;
      }
      if (text_[pos_++] != quote) continue;
      if (HaveCharacter() && text_[pos_] == quote) {
        ++pos_;
        continue;
      }
      return 0;
    }
  }

  int SkipParenthesized() {
    ++pos_;
    for (;;) {
      if (!HaveCharacter()) {
        if (int status = NextLine()) return status;
        continue;
      }
      if (text_[pos_++] == ')') return 0;
    }
  }

  // The character after a closing quote or parenthesis is the separator:
  // comma or slash as themselves, anything else as a blank.
  void TakeSeparatorAfterClose() {
    last_ = Separator::kBlank;
    if (!HaveCharacter()) return;
    char c = text_[pos_++];
    if (c == ',') last_ = Separator::kComma;
    if (c == '/') last_ = Separator::kSlash;
  }

  LineSource& source_;
  std::string_view text_;
  bool lineEnds_ = true;
  std::size_t pos_ = 0;
  std::size_t begin_ = 0;  // the start of the plain value being scanned
  bool haveLine_ = false;
  Separator last_ = Separator::kComma;
  int64_t lines_ = 0;
  // The value ScanValue scanned last: where it starts in text_ (kNoValue
  // once SkipToValue looks for the next), where it ends, its line, and its
  // first characters that text_ no longer holds.
  std::size_t valueStart_ = kNoValue;
  std::size_t valueEnd_ = 0;
  int64_t valueLine_ = 0;
  std::string captured_;
};

// Where the values of one read were taken, line by line.
class ValueTally {
 public:
  // n values from element `element` on were taken on line `line`.
  void Took(int64_t element, int64_t line, int64_t n) {
    if (n <= 0) return;
    if (firstLine_ == 0) firstLine_ = line;
    if (line != lastLine_) {
      lastLine_ = line;
      lastLineStart_ = element;
    }
    end_ = element + n;
  }

  // A read that ends with status at the value of element `element`, which
  // the scanner scanned last; an error there is kept for the trace.
  int Failed(int status, int64_t element, const FreeFormScanner& scanner) {
    if (status <= 0 || trace_ == nullptr) return status;
    trace_->failedLine = scanner.ValueLine();
    trace_->failedPosition = (scanner.ValueLine() == lastLine_ ? element - lastLineStart_ : 0) + 1;
    trace_->failedText = scanner.ValueText();
    trace_->failedTextCut = trace_->failedText.size() > kTracedValueChars;
    trace_->failedText.resize(std::min(trace_->failedText.size(), kTracedValueChars));
    return status;
  }

  bool SpansLines() const { return firstLine_ != lastLine_; }

  explicit ValueTally(FreeFormTrace* trace) : trace_(trace) {}

  // The counts of a read that has ended, into its trace.
  void Finish(const FreeFormScanner& scanner) const {
    if (trace_ == nullptr) return;
    trace_->lines = scanner.Lines();
    trace_->values = end_;
    trace_->firstValueLine = firstLine_;
    trace_->lastValueLine = lastLine_;
    trace_->lastLineValues = end_ - lastLineStart_;
  }

 private:
  FreeFormTrace* trace_;
  int64_t firstLine_ = 0;
  int64_t lastLine_ = 0;
  int64_t lastLineStart_ = 0;
  int64_t end_ = 0;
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

int ReadValues(FreeFormScanner& scanner, std::span<const Target> targets, ValueTally& tally) {
  Scanned value;
  int64_t pending = 0;  // targets still to take the repeated value
  int64_t element = 0;  // the elements of the targets before this one
  for (const Target& target : targets) {
    const bool real = target.kind == Target::Kind::kReal;
    for (int i = 0; i < target.count; ++i) {
      if (real && pending == 0) {
        const int read = scanner.FastReals(static_cast<float*>(target.data) + i, target.count - i);
        tally.Took(element + i, scanner.Lines(), read);
        i += read;
        if (i == target.count) break;
      }
      if (pending > 0 && target.data == nullptr && i > 0) {
        // The element before took the repeated value as an integer, so the
        // rest of a dropped target takes its share of the repeat at once.
        const int64_t taken = std::min<int64_t>(pending, target.count - i);
        tally.Took(element + i, scanner.Lines(), taken);
        pending -= taken;
        i += static_cast<int>(taken) - 1;
        continue;
      }
      if (pending > 0) {
        --pending;
      } else {
        if (scanner.LastSeparator() == Separator::kSlash) return 0;
        if (int status = scanner.SkipToValue()) return status;
        if (real) {
          // A new line or piece may go on with plain decimals.
          const int read =
              scanner.FastReals(static_cast<float*>(target.data) + i, target.count - i);
          if (read > 0) {
            tally.Took(element + i, scanner.Lines(), read);
            i += read - 1;
            continue;
          }
        }
        int64_t repeat;
        if (int status = scanner.ScanValue(value, repeat))
          return tally.Failed(status, element + i, scanner);
        if (repeat > 0) pending = repeat - 1;
      }
      if (value.kind == Scanned::Kind::kQuoted)
        return tally.Failed(kQuotedNumber, element + i, scanner);
      if (value.kind == Scanned::Kind::kTooLong)
        return tally.Failed(real ? kRealSyntax : kIntegerSyntax, element + i, scanner);
      if (value.kind == Scanned::Kind::kPlain) {
        if (int status = Assign(target, i, value.text))
          return tally.Failed(status, element + i, scanner);
      }
      tally.Took(element + i, scanner.Lines(), 1);
    }
    element += target.count;
  }
  return scanner.TakeLineIfNone();
}

}  // namespace

int ReadFreeForm(int source, std::span<const Target> targets, OnError onError) {
  LineSource lines(source);
  if (lines.IsConsole()) BeginConsoleRead();
  FreeFormScanner scanner(lines);
  ValueTally tally(nullptr);
  int status = ReadValues(scanner, targets, tally);
  if (lines.IsConsole()) EndConsoleRead(status == 0);
  if (status != 0 && onError == OnError::kEndRun) lines.Fail(status);
  return status;
}

int ReadFreeForm(int source, std::span<const Target> targets, FreeFormTrace& trace) {
  trace = FreeFormTrace{};
  LineSource lines(source);
  if (lines.IsConsole()) BeginConsoleRead();
  FreeFormScanner scanner(lines);
  ValueTally tally(&trace);
  const int status = ReadValues(scanner, targets, tally);
  if (lines.IsConsole()) EndConsoleRead(status == 0);
  tally.Finish(scanner);
  if (status == 0 && tally.SpansLines()) trace.valuesLeft = scanner.CountValuesLeft();
  return status;
}

bool ReadPlainLine(std::string_view line, float* out, int count) {
  const char* p = line.data();
  Separator last = Separator::kComma;
  return PlainReals(p, line.data() + line.size(), true, last, out, count) == count;
}

int ReadFreeForm(int source, std::initializer_list<Target> targets, OnError onError) {
  return ReadFreeForm(source, std::span<const Target>(targets.begin(), targets.size()), onError);
}

void ReadText(int source, NameField& field) {
  LineSource lines(source);
  if (lines.IsConsole()) BeginConsoleRead();
  LinePiece piece;
  int status = lines.Next(piece);
  if (lines.IsConsole()) EndConsoleRead(status == 0);
  if (status != 0) lines.Fail(status);
  // A line of a channel is kept up to as many characters as a value may
  // have, so that memory stays bounded; the rest of it is skipped.
  field.clear();
  for (;;) {
    field.append(piece.text.substr(0, kMaxValueChars - field.size()));
    if (piece.lineEnds || field.size() == kMaxValueChars) break;
    lines.More(piece.text.size(), piece);
  }
  while (!field.empty() && field.back() == ' ') field.pop_back();
  if (field.size() < kNameFieldWidth) field.resize(kNameFieldWidth, ' ');
}

}  // namespace vorlix
