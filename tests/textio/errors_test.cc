// errors_test.cc: the one table of run-time error numbers and their texts.
#include "textio/errors.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace vorlix {
namespace {

// Looks up each listed number for its exact text, then compares the list with kErrorTexts by
// count, and last asks for numbers outside it, which must give an empty text.
TEST(ErrorDescriptionTest, EveryNumberHasItsLine) {
  const std::pair<int, const char*> table[] = {
      {6100, "integer value out of range"},
      {6101, "invalid integer value"},
      {6102, "real value out of range"},
      {6103, "invalid real value"},
      {6104, "real value out of single precision range"},
      {6302, "misplaced # in integer value"},
      {6303, "base out of range in integer value"},
      {6405, "read after end of file"},
      {6407, "console line too long"},
      {6412, "invalid file name"},
      {6413, "file already connected to another unit"},
      {6414, "access denied"},
      {6415, "file already exists"},
      {6416, "file not found"},
      {6417, "too many open files"},
      {6418, "path not found"},
      {6419, "invalid unformatted file"},
      {6421, "write refused"},
      {6422, "no space left on device"},
      {6501, "end of file encountered"},
      {6502, "repeat count below 1"},
      {6503, "multiple repeat counts"},
      {6504, "quoted or parenthesized value for numeric item"},
      {6508, "record too short"},
  };
  for (const auto& [number, text] : table) EXPECT_EQ(ErrorDescription(number), text) << number;
  // Nothing beyond these, and no number twice.
  std::set<int> numbers;
  // The set keeps a repeated number once: if two of 24 entries shared a number, it would hold 23
  // and the sizes would differ.
  for (const ErrorText& e : kErrorTexts) numbers.insert(e.number);
  EXPECT_EQ(numbers.size(), std::size(kErrorTexts));
  // The lookups above ask only for listed numbers, so an entry added to kErrorTexts without a row
  // here shows up only in this count.
  EXPECT_EQ(std::size(kErrorTexts), std::size(table));
}

TEST(ErrorDescriptionTest, UnknownNumberHasNoLine) {
  EXPECT_EQ(ErrorDescription(0), "");
  // kEndOfFile has no text of its own, unlike 6405 and 6501.
  EXPECT_EQ(ErrorDescription(kEndOfFile), "");
  // 6420 falls in the gap between 6419 and 6421, so a lookup that settled for a neighbouring entry
  // would fail here.
  EXPECT_EQ(ErrorDescription(6420), "");
}

}  // namespace
}  // namespace vorlix
