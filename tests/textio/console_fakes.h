// console_fakes.h: a console fed from a string and a sink that keeps every
// byte shown, installed for the life of a test fixture.
#pragma once

#include <string>
#include <string_view>

#include "textio/console.h"

namespace vorlix::testing {

/// Console input from a fixed string of bytes.
class StringSource : public ConsoleSource {
 public:
  explicit StringSource(std::string_view bytes = {}) : bytes_(bytes) {}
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

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

/// Console output kept in a string.
class CaptureSink : public ConsoleSink {
 public:
  void Write(std::string_view bytes) override { out.append(bytes); }
  void Flush() override {}
  std::string out;
};

/// Installs both for the lifetime of the object.
class FakeConsole {
 public:
  FakeConsole() {
    SetConsoleSource(&in);
    SetConsoleSink(&sink);
  }
  ~FakeConsole() {
    SetConsoleSource(nullptr);
    SetConsoleSink(nullptr);
  }
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  StringSource in;
  CaptureSink sink;
};

}  // namespace vorlix::testing
