// console_input.cc: the console's answer lines. Standard input is read one
// byte at a time, so that a command run by a pause sees the rest of it;
// tests install their own byte source.

#include "textio/console_input.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "textio/runend.h"

namespace vorlix {
namespace {

// An answer line holds at most this many characters before its CR LF.
constexpr std::size_t kMaxAnswerChars = 130;
// A line holding only this byte (Ctrl-Z) stands for the end of the input.
constexpr char kEndOfFileByte = 26;

class StandardInput : public ConsoleSource {
 public:
  int Get() override {
    unsigned char byte;
    for (;;) {
      WaitForInput(0);
      ssize_t n = read(0, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }
  bool IsTerminal() const override { return isatty(0) == 1; }
};

StandardInput standardInput;
ConsoleSource* source = &standardInput;

// Reads the bytes up to LF (or the end of input). The text ends at the first
// CR or LF; at most keepChars characters of it are kept in line, textChars
// counts all of them and trimmedChars those up to the last that is not a
// blank or a tab. Returns false when the input had ended before any byte
// was read.
bool ReadRawLine(std::string& line, std::size_t keepChars, std::size_t& textChars,
                 std::size_t& trimmedChars) {
  line.clear();
  textChars = 0;
  trimmedChars = 0;
  bool inText = true;
  int c = source->Get();
  if (c < 0) return false;
  while (c >= 0 && c != '\n') {
    if (c == '\r') inText = false;
    if (inText) {
      if (textChars < keepChars) line.push_back(static_cast<char>(c));
      ++textChars;
      if (c != ' ' && c != '\t') trimmedChars = textChars;
    }
    c = source->Get();
  }
  return true;
}

}  // namespace

void SetConsoleSource(ConsoleSource* newSource) {
  source = newSource != nullptr ? newSource : &standardInput;
}

bool ConsoleIsTerminal() { return source->IsTerminal(); }

ConsoleRead ReadConsoleLine(std::string& line) {
  std::size_t textChars, trimmedChars;
  if (!ReadRawLine(line, kMaxAnswerChars, textChars, trimmedChars)) return ConsoleRead::kEndOfFile;
  if (textChars > kMaxAnswerChars) return ConsoleRead::kTooLong;
  if (line.size() == 1 && line[0] == kEndOfFileByte) return ConsoleRead::kEndOfFile;
  return ConsoleRead::kOk;
}

bool ReadReplyLine(std::string& line, std::size_t maxChars, bool* cut) {
  std::size_t textChars, trimmedChars;
  const bool read = ReadRawLine(line, maxChars, textChars, trimmedChars);
  if (cut != nullptr) *cut = trimmedChars > maxChars;
  return read;
}

}  // namespace vorlix
