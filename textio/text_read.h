// text_read.h: free-form reads of numbers and text reads of filename
// answers, from the console (kConsole) or a text channel.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "textio/channels.h"

namespace vorlix {

/// A target of a free-form read: one or more 32-bit integers or reals in a
/// row; an array contributes its elements in order.
struct Target {
  enum class Kind { kInteger, kReal };
  Kind kind;
  void* data;
  int count;

  static Target Integer(int32_t& v) { return {Kind::kInteger, &v, 1}; }
  static Target Real(float& v) { return {Kind::kReal, &v, 1}; }
  static Target Integers(int32_t* v, int n) { return {Kind::kInteger, v, n}; }
  static Target Reals(float* v, int n) { return {Kind::kReal, v, n}; }
  /// n integers that are read and checked like the others but kept nowhere.
  static Target DroppedIntegers(int n) { return {Kind::kInteger, nullptr, n}; }
};

/// Reads values into the targets, starting on a new line of the source and
/// taking further lines as needed; the rest of the last line is skipped.
/// Returns 0, -1 at end of file, or the error number 6100..6504 when
/// OnError::kReturnStatus; with OnError::kEndRun, an error (end of file included) ends the run
/// with the "READ(" diagnostic.
int ReadFreeForm(int source, std::span<const Target> targets, OnError onError);
int ReadFreeForm(int source, std::initializer_list<Target> targets, OnError onError);

/// The most characters of a value that a FreeFormTrace keeps.
inline constexpr std::size_t kTracedValueChars = 40;

/// Where the values of one read came from, for telling the user where a
/// data file went astray. Its lines are counted from the read's first line
/// (1); a value is one element of a target (a null value and each of a
/// repeat count's values too).
struct FreeFormTrace {
  int64_t lines = 0;           // lines the read started
  int64_t values = 0;          // values taken (fewer after a slash)
  int64_t firstValueLine = 0;  // the line of the first value taken (0 for none)
  int64_t lastValueLine = 0;   // the line of the last one
  int64_t lastLineValues = 0;  // the values taken from that line
  // After a read that took values from more than one line: the values its
  // last line holds after them, up to a slash (a repeat count's values
  // each, null values none); otherwise 0.
  int64_t valuesLeft = 0;
  // A read that failed at a value: the value's line (0 for a read that did
  // not), its position on that line counted from 1, and its characters as
  // they stand (a line end inside a quoted value as LF), at most
  // kTracedValueChars of them, cut when it has more.
  int64_t failedLine = 0;
  int64_t failedPosition = 0;
  std::string failedText;
  bool failedTextCut = false;
};

/// ReadFreeForm with OnError::kReturnStatus that also tells where its
/// values came from.
int ReadFreeForm(int source, std::span<const Target> targets, FreeFormTrace& trace);

/// The fast path of a read of count reals that starts on this line (its
/// characters before its LF): true, with out set as ReadFreeForm would set
/// it, when the read takes every value from this line as a plain decimal
/// number (one that ReadPlainDecimal reads, or any other of at most 64
/// characters that converts), each ended by a separator or by the
/// line's end (its first CR); false, with out partly written, when only the
/// general read can tell what the line gives.
bool ReadPlainLine(std::string_view line, float* out, int count);

/// Text read of a filename answer: the next line without its trailing
/// blanks, padded with blanks to kNameFieldWidth characters when shorter
/// (a console line is at most 130 characters). The end of input (or an
/// error) ends the run with the "READ(" diagnostic.
void ReadText(int source, NameField& field);

}  // namespace vorlix
