// console_fakes.h: the console of a test: answers fed from a string and
// every byte shown kept in a string, installed for the life of an object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/console.h"
#include "textio/console_input.h"

namespace vorlix::testing {

/// Console input from a fixed string of bytes.
class StringSource : public ConsoleSource {
 public:
  explicit StringSource(std::string_view bytes = {}) : bytes_(bytes) {}
  /// Starts over on new bytes.
  void Reset(std::string_view bytes) {
    bytes_ = std::string(bytes);
    pos_ = 0;
  }
  int Get() override {
    if (pos_ == bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[pos_++]);
  }
  /// The bytes not yet taken.
  std::string Rest() const { return bytes_.substr(pos_); }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

/// Console output kept in a string, with how much of it had been flushed.
class CaptureSink : public ConsoleSink {
 public:
  void Write(std::string_view bytes) override { out.append(bytes); }
  void Flush() override { flushed = out.size(); }
  std::string out;
  std::size_t flushed = 0;
};

/// Installs a source and a sink as the console for the lifetime of the
/// object, and restores standard input and output afterwards.
class FakeConsole {
 public:
  explicit FakeConsole(std::string_view answers = {}) : in(answers) {
    SetConsoleSource(&in);
    SetConsoleSink(&sink);
  }
  ~FakeConsole() {
    SetConsoleSource(nullptr);
    SetConsoleSink(nullptr);
  }
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  /// Everything the console showed so far.
  const std::string& shown() const { return sink.out; }

  StringSource in;
  CaptureSink sink;
};

}  // namespace vorlix::testing
