// console.h: console output, record by record: line-control characters and
// the open-line and continuation flags. The answer lines read from stdin are
// in console_input.h.
#pragma once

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

}  // namespace vorlix
