// fuzz_free_form.cc: free-form reads from the console or a text channel.
// The first byte picks the source and the mode: whole read statements over
// arbitrary text (every status must be one the read may give, every real
// read must be finite, and a channel and the console must read as the
// plain reader does), or one plain value converted to a real or an integer
// and checked against the plain conversions.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/plain_free_form.h"
#include "textio/channels.h"
#include "textio/text_read.h"

namespace vorlix::fuzz {
namespace {

constexpr int kChannel = 2;
constexpr int32_t kIntegerMark = 0x5a5a5a5a;
constexpr float kRealMark = -1234.5f;

[[noreturn]] void Fail(const char* what, int status) {
  std::fprintf(stderr, "harness: %s (status %d)\n", what, status);
  std::abort();
}

// Opens the text on the channel, or installs it as the console input.
void ConnectSource(int source, std::string_view text) {
  if (source == kConsole) {
    Console().Reset(text);
    return;
  }
  OpenInput(kChannel, text, FileForm::kText);
}

void DisconnectSource(int source) {
  if (source != kConsole) CloseFile(kChannel);
}

int Read(int source, std::span<const Target> targets, OnError onError = OnError::kReturnStatus) {
  Sink().Allow(source == kConsole ? 1 : 0);
  TrapScope traps;
  return ReadFreeForm(source, targets, onError);
}

// A read without status: true when it ends the run.
bool EndsRun(int source, std::span<const Target> targets) {
  try {
    Read(source, targets, OnError::kEndRun);
  } catch (const EndOfRun&) {
    return true;
  }
  return false;
}

bool IsInputError(int status) {
  switch (status) {
    case 6100:
    case 6101:
    case 6102:
    case 6103:
    case 6104:
    case 6302:
    case 6303:
    case 6502:
    case 6503:
    case 6504:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- statements

// The input of read statements: the targets' shapes (a count from 0 to 4
// in the first byte, then one byte per target: top bit real, low three
// bits the number of elements), then the text. False when it is too short.
bool SplitStatements(std::string_view data, std::string_view& shapes, std::string_view& text) {
  if (data.empty()) return false;
  std::size_t count = static_cast<unsigned char>(data[0]) % 5;
  if (data.size() < 1 + count) return false;
  shapes = data.substr(1, count);
  text = data.substr(1 + count);
  return true;
}

// The targets of the shapes, over 8 elements of the tables for each.
std::vector<Target> MakeTargets(std::string_view shapes, int32_t* integers, float* reals) {
  std::vector<Target> targets;
  for (std::size_t t = 0; t < shapes.size(); ++t) {
    auto shape = static_cast<unsigned char>(shapes[t]);
    int count = shape & 7;
    if (shape & 0x80) {
      targets.push_back(Target::Reals(reals + 8 * t, count));
    } else {
      targets.push_back(Target::Integers(integers + 8 * t, count));
    }
  }
  return targets;
}

// Appends a statement's status and the tables after it.
void Keep(std::string& transcript, int status, const std::vector<int32_t>& integers,
          const std::vector<float>& reals) {
  auto keep = [&transcript](const void* bytes, std::size_t n) {
    transcript.append(static_cast<const char*>(bytes), n);
  };
  keep(&status, sizeof status);
  keep(integers.data(), integers.size() * sizeof integers[0]);
  keep(reals.data(), reals.size() * sizeof reals[0]);
}

// Read statements over the text until its end (the console's input may go
// on after an end of file). Returns what they gave: each status and the
// targets after it.
std::string Statements(int source, std::string_view data) {
  std::string transcript;
  std::string_view shapes, text;
  if (!SplitStatements(data, shapes, text)) return transcript;
  std::vector<int32_t> integers(32);
  std::vector<float> reals(32);
  std::vector<Target> targets = MakeTargets(shapes, integers.data(), reals.data());
  ConnectSource(source, text);
  // Every statement takes at least one line, so the text runs out.
  for (;;) {
    for (float& r : reals) r = kRealMark;
    for (int32_t& v : integers) v = kIntegerMark;
    int status = Read(source, targets);
    for (float r : reals)
      if (!std::isfinite(r)) Fail("a real read is not finite", status);
    Keep(transcript, status, integers, reals);
    // A console line of Ctrl-Z is an end of file with input after it.
    if (status == -1 && (source != kConsole || Console().AtEnd())) break;
    if (status == -1) continue;
    if (status == 6407 && source == kConsole) continue;
    if (status != 0 && !IsInputError(status)) Fail("unexpected status", status);
  }
  // After the end: the console reads its input again, a channel reports 6405.
  int again = Read(source, targets);
  if (again != (source == kConsole ? -1 : 6405)) Fail("wrong status after the end", again);
  DisconnectSource(source);
  return transcript;
}

// The same statements read by the plain reader.
std::string PlainStatements(bool console, std::string_view data) {
  std::string transcript;
  std::string_view shapes, text;
  if (!SplitStatements(data, shapes, text)) return transcript;
  std::vector<int32_t> integers(32);
  std::vector<float> reals(32);
  std::vector<Target> targets = MakeTargets(shapes, integers.data(), reals.data());
  PlainReader reader(text, console);
  for (;;) {
    for (float& r : reals) r = kRealMark;
    for (int32_t& v : integers) v = kIntegerMark;
    int status = reader.Statement(targets);
    Keep(transcript, status, integers, reals);
    if (status == -1 && reader.AtEnd()) return transcript;
  }
}

// The same statements from a channel and from the console must give what
// the plain reader gives.
void AllReaders(std::string_view data) {
  if (Statements(kChannel, data) != PlainStatements(false, data))
    Fail("a channel and the plain reader read the same text differently", 0);
  if (Statements(kConsole, data) != PlainStatements(true, data))
    Fail("the console and the plain reader read the same text differently", 0);
}

// ---------------------------------------------------------------- one value

// The characters that end or mark a plain value anywhere in it, and those
// that mark a quoted or parenthesized value at its start.
bool IsPlainValue(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '\'' || s[0] == '"' || s[0] == '(') return false;
  for (char c : s)
    if (OneOf(c, " \t,/*\r\n")) return false;
  return true;
}

// One plain value on a line of its own, read into one real or one integer.
void OneValue(int source, bool real, std::string_view token) {
  if (!IsPlainValue(token)) return;
  if (source == kConsole && (token.size() > 130 || token == "\x1a")) return;
  std::string line(token);
  line += "\r\n";
  int32_t integer = kIntegerMark;
  float value = kRealMark;
  Target target = real ? Target::Real(value) : Target::Integer(integer);
  std::span<const Target> targets(&target, 1);
  ConnectSource(source, line);
  int status = Read(source, targets);
  DisconnectSource(source);
  // The same read without status ends the run exactly when it fails.
  ConnectSource(source, line);
  if (EndsRun(source, targets) != (status != 0)) Fail("the read without status differs", status);
  DisconnectSource(source);

  if (real) {
    float expected = kRealMark;
    int expectedStatus = PlainReal(token, expected);
    if (status != expectedStatus) Fail("real: status differs from the rules", status);
    if (status == 0 && std::memcmp(&value, &expected, sizeof value) != 0)
      Fail("real: value differs from the nearest binary32", status);
  } else {
    int32_t expected = kIntegerMark;
    int expectedStatus = PlainInteger(token, expected);
    if (status != expectedStatus) Fail("integer: status differs from the rules", status);
    if (status == 0 && integer != expected) Fail("integer: value differs", status);
  }
}

}  // namespace
}  // namespace vorlix::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorlix::fuzz::Initialize();
  return 0;
}

// Byte 0: bits 1-2 the mode (1 one real, 2 one integer, else statements
// read by every reader), bit 0 the source of one value (console or channel).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorlix::fuzz;
  if (size < 1 || size > kMaxInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int source = (data[0] & 1) ? kChannel : vorlix::kConsole;
  switch ((data[0] >> 1) & 3) {
    case 1:
      OneValue(source, true, input.substr(1));
      break;
    case 2:
      OneValue(source, false, input.substr(1));
      break;
    default:
      AllReaders(input.substr(1));
      break;
  }
  return 0;
}
