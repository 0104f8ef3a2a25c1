// text_read.h: free-form reads of numbers and text reads of filename
// answers, from the console (kConsole) or a text channel.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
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
