// errors.h: the run-time error numbers, each named once, next to the one
// table of their one-line descriptions, and the end-of-file status that
// reads return. Every diagnostic the program writes takes its number here.
#pragma once

#include <string_view>

namespace vorlix {

/// The status of a read that met the end of its file: not an error number,
/// the caller decides what it means.
inline constexpr int kEndOfFile = -1;

// Values read from text.
inline constexpr int kIntegerRange = 6100;
inline constexpr int kIntegerSyntax = 6101;
inline constexpr int kRealRange = 6102;
inline constexpr int kRealSyntax = 6103;
inline constexpr int kSingleRange = 6104;
inline constexpr int kMisplacedHash = 6302;
inline constexpr int kBaseRange = 6303;

// Files and channels.
inline constexpr int kReadAfterEnd = 6405;
inline constexpr int kLineTooLong = 6407;
inline constexpr int kInvalidName = 6412;
inline constexpr int kAlreadyConnected = 6413;
inline constexpr int kAccessDenied = 6414;
inline constexpr int kFileAlreadyExists = 6415;
inline constexpr int kFileNotFound = 6416;
inline constexpr int kTooManyOpenFiles = 6417;
inline constexpr int kPathNotFound = 6418;
inline constexpr int kInvalidUnformatted = 6419;
inline constexpr int kWriteRefused = 6421;
inline constexpr int kNoSpace = 6422;

// Records and free-form lists.
inline constexpr int kEndOfFileError = 6501;
inline constexpr int kRepeatBelowOne = 6502;
inline constexpr int kSecondRepeat = 6503;
inline constexpr int kQuotedNumber = 6504;
inline constexpr int kRecordTooShort = 6508;

struct ErrorText {
  int number;
  std::string_view description;
};

/// The line after "- " in the diagnostic of each error number.
inline constexpr ErrorText kErrorTexts[] = {
    {kIntegerRange, "integer value out of range"},
    {kIntegerSyntax, "invalid integer value"},
    {kRealRange, "real value out of range"},
    {kRealSyntax, "invalid real value"},
    {kSingleRange, "real value out of single precision range"},
    {kMisplacedHash, "misplaced # in integer value"},
    {kBaseRange, "base out of range in integer value"},
    {kReadAfterEnd, "read after end of file"},
    {kLineTooLong, "console line too long"},
    {kInvalidName, "invalid file name"},
    {kAlreadyConnected, "file already connected to another unit"},
    {kAccessDenied, "access denied"},
    {kFileAlreadyExists, "file already exists"},
    {kFileNotFound, "file not found"},
    {kTooManyOpenFiles, "too many open files"},
    {kPathNotFound, "path not found"},
    {kInvalidUnformatted, "invalid unformatted file"},
    {kWriteRefused, "write refused"},
    {kNoSpace, "no space left on device"},
    {kEndOfFileError, "end of file encountered"},
    {kRepeatBelowOne, "repeat count below 1"},
    {kSecondRepeat, "multiple repeat counts"},
    {kQuotedNumber, "quoted or parenthesized value for numeric item"},
    {kRecordTooShort, "record too short"},
};

/// The one-line description of a run-time error number ("" for none).
constexpr std::string_view ErrorDescription(int number) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == number) return e.description;
  return "";
}

// The arithmetic faults have their own numbers; each diagnostic is kept
// whole so that the fault handler builds nothing.
inline constexpr std::string_view kMathInvalidText =
    "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
inline constexpr std::string_view kMathDivideText =
    "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
inline constexpr std::string_view kMathOverflowText =
    "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";

}  // namespace vorlix
