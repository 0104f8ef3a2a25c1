// console.h: the console, record by record: line-control characters, the
// open-line and continuation flags, and the answer lines read from stdin.
#pragma once

#include <string>
#include <string_view>

#include "textio/record_end.h"

namespace vorlix {

/// Where console output bytes go. The program writes to standard output;
/// tests install their own sink to capture the bytes.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;
};

/// Replaces the console's output sink (nullptr restores standard output)
/// and clears both console flags. The sink is not owned.
void SetConsoleSink(ConsoleSink* sink);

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

/// Shows one record: its first character is the line-control character
/// unless the continuation flag is set. A prompt sets the continuation flag.
void ShowRecord(std::string_view record, RecordEnd end);

/// Raw bytes to standard output, outside the record rules (stop message,
/// pause message, blank-filename question).
void WriteConsoleBytes(std::string_view bytes);

/// Writes CR LF when a console line is open; the line stays marked open.
/// Used by the stop, the pause and the blank-filename question.
void EndOpenLine();

/// True while a shown line has not had its line end yet.
bool ConsoleLineOpen();

/// Flushes console output (before a command runs or the process ends).
void FlushConsole();

/// The before-read rule, once per read statement: CR LF when a line is
/// open and the continuation flag is clear; then the continuation flag is
/// cleared.
void BeginConsoleRead();

/// The end of a read statement: a successful read clears the open-line
/// flag (the user's line end ended the line); a failed one leaves it.
void EndConsoleRead(bool ok);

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
