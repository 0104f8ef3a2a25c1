// console.cc: console output record by record. The first character of a
// record is its line-control character; the line end of a shown line is
// written only when something follows it.
#include "textio/console.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "textio/stop_signals.h"

namespace vorlix {
namespace {

// Standard output through one buffer, written out when it grows large or
// on a flush (before every console read and at the end of the run).
class StdoutSink : public ConsoleSink {
 public:
  ~StdoutSink() override { Flush(); }
  void Write(std::string_view bytes) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kLimit) Flush();
  }
  void Flush() override {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // Once a signal stops the run, a console that takes nothing within
      // a second is given up, and what it does take goes in pieces that
      // never block.
      std::size_t piece = buffer_.size() - done;
      if (StopSignalPending()) {
        if (!WaitForOutput(1)) break;
        piece = std::min<std::size_t>(piece, PIPE_BUF);
      }
      ssize_t n = ::write(1, buffer_.data() + done, piece);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a lost console is not the run's error
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kLimit = 8192;
  std::string buffer_;
};

StdoutSink& DefaultSink() {
  static StdoutSink sink;
  return sink;
}

ConsoleSink* current = nullptr;
bool openLine = false;      // a shown line has not had its line end yet
bool continuation = false;  // the last record shown came from a prompt

ConsoleSink& Sink() { return current != nullptr ? *current : DefaultSink(); }

constexpr std::string_view kCrLf = "\r\n";

}  // namespace

void SetConsoleSink(ConsoleSink* sink) {
  if (current == nullptr) DefaultSink().Flush();
  current = sink;
  openLine = false;
  continuation = false;
}

void ShowRecord(std::string_view record, RecordEnd end) {
  if (record.empty()) record = " ";
  ConsoleSink& out = Sink();
  if (continuation) {
    out.Write(record);
  } else {
    char c = record.front();
    if (c == '+') {
      out.Write("\r");
    } else if (c == '1') {
      out.Write("\r\n\f\b \r");
    } else if (c == '0') {
      out.Write(openLine ? "\r\n\r\n" : "\r\n");
    } else if (openLine) {
      out.Write(kCrLf);
    }
    out.Write(record.substr(1));
  }
  openLine = true;
  continuation = end == RecordEnd::kPrompt;
}

void WriteConsoleBytes(std::string_view bytes) { Sink().Write(bytes); }

void EndOpenLine() {
  if (openLine) Sink().Write(kCrLf);
}

bool ConsoleLineOpen() { return openLine; }

void FlushConsole() { Sink().Flush(); }

void BeginConsoleRead() {
  if (openLine && !continuation) Sink().Write(kCrLf);
  continuation = false;
  Sink().Flush();
}

void EndConsoleRead(bool ok) {
  if (ok) openLine = false;
}

}  // namespace vorlix
