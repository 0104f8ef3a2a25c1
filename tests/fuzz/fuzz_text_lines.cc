// fuzz_text_lines.cc: the line readers under every text read: the lines of
// a text channel, the console's answer lines, the reply lines, and the text
// read of a filename answer from either source, each checked against the
// lines split here by the rules (text up to the first CR or LF, the rest
// up to LF skipped, a last line without LF taken as if it had one).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "textio/channels.h"
#include "textio/console_input.h"
#include "textio/text_read.h"

namespace vorlix::fuzz {
namespace {

constexpr int kChannel = 34;
constexpr std::size_t kAnswerChars = 130;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "harness: %s\n", what);
  std::abort();
}

// The bytes split into lines, one at a time.
class PlainLines {
 public:
  explicit PlainLines(std::string_view bytes) : rest_(bytes) {}

  // The next line's text and the number of its characters; false when no
  // byte is left.
  bool Next(std::string_view& text) {
    if (rest_.empty()) return false;
    std::size_t lf = rest_.find('\n');
    std::string_view whole = rest_.substr(0, lf);
    rest_.remove_prefix(lf == std::string_view::npos ? rest_.size() : lf + 1);
    text = whole.substr(0, whole.find('\r'));
    return true;
  }

 private:
  std::string_view rest_;
};

// A channel's line whole, from its pieces; the piece that does not end its
// line must not be empty.
int ChannelLine(std::string& line) {
  LinePiece piece;
  line.clear();
  int status = ReadTextLine(kChannel, piece);
  while (status == 0) {
    line.append(piece.text);
    if (piece.lineEnds) break;
    if (piece.text.empty()) Fail("an empty piece that does not end its line");
    ContinueTextLine(kChannel, piece.text.size(), piece);
  }
  return status;
}

void ChannelLines(std::string_view bytes) {
  OpenInput(kChannel, bytes, FileForm::kText);
  PlainLines plain(bytes);
  std::string_view expected;
  std::string line;
  Sink().Allow(0);
  while (plain.Next(expected)) {
    if (ChannelLine(line) != 0) Fail("a channel line was not read");
    if (line != expected) Fail("a channel line differs");
  }
  if (ChannelLine(line) != -1) Fail("no end of file after the last line");
  if (ChannelLine(line) != 6405) Fail("no 6405 after the end of file");
  CloseFile(kChannel);
}

void ConsoleLines(std::string_view bytes) {
  Console().Reset(bytes);
  PlainLines plain(bytes);
  std::string_view expected;
  std::string line;
  Sink().Allow(0);
  while (plain.Next(expected)) {
    ConsoleRead status = ReadConsoleLine(line);
    if (expected.size() > kAnswerChars) {
      if (status != ConsoleRead::kTooLong) Fail("a long answer line was taken");
    } else if (expected == "\x1a") {
      if (status != ConsoleRead::kEndOfFile) Fail("a Ctrl-Z line was not the end");
    } else if (status != ConsoleRead::kOk || line != expected) {
      Fail("an answer line differs");
    }
  }
  if (ReadConsoleLine(line) != ConsoleRead::kEndOfFile) Fail("no end after the last answer");
}

void ReplyLines(std::size_t maxChars, std::string_view bytes) {
  Console().Reset(bytes);
  PlainLines plain(bytes);
  std::string_view expected;
  std::string line;
  Sink().Allow(0);
  while (plain.Next(expected)) {
    if (!ReadReplyLine(line, maxChars)) Fail("a reply line was not read");
    if (line != expected.substr(0, maxChars)) Fail("a reply line differs");
  }
  if (ReadReplyLine(line, maxChars)) Fail("a reply after the end of the input");
}

// Text reads of every line; a console line too long or of only Ctrl-Z,
// and the end of the input, end the run.
void TextReads(int source, std::string_view bytes) {
  if (source == kConsole) {
    Console().Reset(bytes);
  } else {
    OpenInput(kChannel, bytes, FileForm::kText);
  }
  PlainLines plain(bytes);
  std::string_view expected;
  bool ended = false;
  while (!ended) {
    bool taken = plain.Next(expected);
    if (source == kConsole && (expected.size() > kAnswerChars || expected == "\x1a")) taken = false;
    NameField field(40, '#');
    Sink().Allow(source == kConsole ? 1 : 0);
    try {
      ReadText(source, field);
    } catch (const EndOfRun&) {
      ended = true;
    }
    if (ended != !taken) Fail(taken ? "a text read ended the run" : "a text read went on");
    std::string want(expected);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    if (want.size() < kNameFieldWidth) want.resize(kNameFieldWidth, ' ');
    if (taken && FieldText(field) != want) Fail("a text read differs");
  }
  if (source != kConsole) CloseFile(kChannel);
}

}  // namespace
}  // namespace vorlix::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorlix::fuzz::Initialize();
  return 0;
}

// Byte 0 picks the reader (its remainder by 5) and, for the reply lines,
// the length limit (its quotient); the rest is the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorlix;
  using namespace vorlix::fuzz;
  if (size < 1 || size > kMaxInput) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      ChannelLines(bytes);
      break;
    case 1:
      ConsoleLines(bytes);
      break;
    case 2:
      ReplyLines(data[0] / 5, bytes);
      break;
    case 3:
      TextReads(kConsole, bytes);
      break;
    case 4:
      TextReads(kChannel, bytes);
      break;
  }
  return 0;
}
