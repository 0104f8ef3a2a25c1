// in_process.h: what a test needs to call the netfiles operations inside
// the test process: a scratch working directory, a captured console with
// scripted answers and the report file on its channel.
#pragma once

#include <string>
#include <string_view>

#include "console_fakes.h"
#include "records.h"
#include "run_vorlix.h"
#include "temp_dir.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix::testing {

/// A fresh working directory for the test's files, removed afterwards,
/// with the console captured, the report open on its channel and the
/// test network cleared.
class InProcessRun {
 public:
  explicit InProcessRun(std::string_view answers) : console_(answers) {
    OpenFile(kReportChannel, "Vorlix.out", FileStatus::kUnknown, FileForm::kText, OnError::kEndRun);
    ClearTestNetwork();
  }
  ~InProcessRun() { CloseAllChannels(); }
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;

  const std::string& console() const { return console_.shown(); }
  /// A file of the working directory (the report only once its channel is closed).
  std::string File(const std::string& name) const { return dir_.Read(name); }
  void Put(const std::string& name, const std::string& bytes) const { dir_.Put(name, bytes); }

 private:
  WorkingDir dir_;
  FakeConsole console_;
};

}  // namespace vorlix::testing
