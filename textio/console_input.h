// console_input.h: the console's answer lines and reply lines, read from
// stdin (or a source a test installs). A read waits with the stop signals
// checked, so a stop signal that comes meanwhile ends the run.
#pragma once

#include <cstddef>
#include <string>

namespace vorlix {

/// Where console answer lines come from. The program reads standard input
/// one byte at a time (so a command run by a pause sees the rest); tests
/// install their own source.
class ConsoleSource {
 public:
  virtual ~ConsoleSource() = default;
  /// Next byte of input, or -1 at the end of input.
  virtual int Get() = 0;
  /// True when the input comes from a terminal (someone typing).
  virtual bool IsTerminal() const { return false; }
};

/// Replaces the console's input source (nullptr restores standard input).
void SetConsoleSource(ConsoleSource* source);

/// True when the console input is a terminal.
bool ConsoleIsTerminal();

/// Status of reading one answer line.
enum class ConsoleRead { kOk, kEndOfFile, kTooLong };

/// Reads one answer line, with no flag changes: the bytes up to LF, the
/// text ending at the first CR or LF. More than 130 characters is kTooLong
/// (the rest of that line is consumed); a line of only Ctrl-Z, or the end of
/// input with nothing read, is kEndOfFile.
ConsoleRead ReadConsoleLine(std::string& line);

/// Reads one raw reply line with no console flag changes and no length
/// error: characters after the first maxChars are dropped, and *cut (when
/// given) tells whether any but blanks and tabs were. Returns false at end
/// of input with nothing read. Used by the pause and the blank-filename
/// question.
bool ReadReplyLine(std::string& line, std::size_t maxChars, bool* cut = nullptr);

}  // namespace vorlix
