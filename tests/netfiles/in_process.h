// in_process.h: what a test needs to call the netfiles operations inside
// the test process: a scratch working directory, a captured console with
// scripted answers and the report file on its channel.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/network.h"
#include "records.h"
#include "run_vorlix.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace vorlix::testing {

/// Console output kept in a string.
class CaptureSink : public ConsoleSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  void Flush() override {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

/// Console answers taken from a string.
class ScriptSource : public ConsoleSource {
 public:
  explicit ScriptSource(std::string script) : script_(std::move(script)) {}
  int Get() override {
    return next_ < script_.size() ? static_cast<unsigned char>(script_[next_++]) : -1;
  }

 private:
  std::string script_;
  std::size_t next_ = 0;
};

/// A fresh working directory for the test's files, removed afterwards,
/// with the console captured, the report open on its channel and the
/// network tables cleared.
class InProcessRun {
 public:
  explicit InProcessRun(std::string answers) : source_(std::move(answers)) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlix-nf-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SetConsoleSink(&sink_);
    SetConsoleSource(&source_);
    OpenFile(kReportChannel, "Vorlix.out", FileStatus::kUnknown, FileForm::kText, OnError::kEndRun);
    Nl = 0;
    Nu.Clear();
    Ls.Clear();
    Wi.Clear();
    Wh.Clear();
    Th.Clear();
  }
  ~InProcessRun() {
    CloseAllChannels();
    SetConsoleSource(nullptr);
    SetConsoleSink(nullptr);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;

  const std::string& console() const { return sink_.bytes(); }
  /// A file of the working directory (the report only once its channel is closed).
  std::string File(const std::string& name) const { return ReadFileBytes((dir_ / name).string()); }
  void Put(const std::string& name, const std::string& bytes) const {
    FILE* f = std::fopen((dir_ / name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
  CaptureSink sink_;
  ScriptSource source_;
};

}  // namespace vorlix::testing
