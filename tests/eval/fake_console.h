// fake_console.h: console answers from a string and console output kept in
// a string, installed for the lifetime of the object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/console.h"

namespace vorlix::testing {

class FakeConsole : public ConsoleSource, public ConsoleSink {
 public:
  explicit FakeConsole(std::string_view answers) : answers_(answers) {
    SetConsoleSource(this);
    SetConsoleSink(this);
  }
  ~FakeConsole() override {
    SetConsoleSource(nullptr);
    SetConsoleSink(nullptr);
  }
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  int Get() override {
    return pos_ < answers_.size() ? static_cast<unsigned char>(answers_[pos_++]) : -1;
  }
  void Write(std::string_view bytes) override { shown.append(bytes); }
  void Flush() override {}

  std::string shown;

 private:
  std::string answers_;
  std::size_t pos_ = 0;
};

}  // namespace vorlix::testing
