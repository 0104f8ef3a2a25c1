// pattern_copy.cc: the feature data file into the pattern store. The lines
// the data channel holds buffered are cut into runs, one a job of the pool;
// a job frames the patterns of its lines into records until a line that is
// not a whole pattern of plain decimals; other jobs read ahead in the data
// file. While the jobs run, the calling thread writes the records of the
// lines before, in file order. Where a run stopped short, the general reader
// takes that one pattern, into the values of the pattern before it as a
// pattern-by-pattern read leaves them, and the runs go on after it.
// Lines are counted as they are passed (a run's pattern is one line), so
// that a notice on standard error can say where the general reader found
// a value that is not a number, or a pattern spread over lines whose last
// line holds more values: the same lines at every thread count.
#include "netfiles/pattern_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/network.h"
#include "parallel/pool.h"
#include "textio/channels.h"
#include "textio/runend.h"
#include "textio/text_read.h"

namespace vorlix {
namespace {

// A run is at least this many bytes of lines, so that a job is worth its
// start, and there are up to kRunsPerThread runs a thread, so that the
// calling thread, which also writes and reads while the jobs run, takes
// fewer of them.
constexpr std::size_t kMinRunBytes = std::size_t{8} << 10;
constexpr int kRunsPerThread = 4;

// The reads ahead in the data file go in this many parts, side by side.
constexpr int kReadAheadParts = 4;

// One job: its lines, where its records go, and what it made of them.
// A count and its noun, singular for 1.
std::string Counted(int64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// A value as a notice quotes it: printable characters as they are, any
// other byte as "?", and "..." after a value cut short.
std::string Shown(const FreeFormTrace& trace) {
  std::string shown;
  for (char c : trace.failedText) shown += c >= 0x20 && c < 0x7f ? c : '?';
  if (trace.failedTextCut) shown += "...";
  return shown;
}

struct Run {
  std::string_view lines;
  char* records = nullptr;
  std::size_t passed = 0;  // bytes of the lines that gave patterns
  int32_t patterns = 0;
};

class PatternCopy {
 public:
  PatternCopy(int32_t nin, int32_t nout)
      : nin_(nin),
        nout_(nout),
        reals_(nin + nout),
        recordBytes_(FramedRecordBytes(sizeof(float) * static_cast<std::size_t>(reals_))),
        pattern_(static_cast<std::size_t>(reals_)),
        values_(static_cast<std::size_t>(reals_) * static_cast<std::size_t>(ThreadCount())),
        runs_(static_cast<std::size_t>(kRunsPerThread * ThreadCount())) {
    pending_.reserve(runs_.size());
  }

  int32_t Copy(int32_t requested) {
    int32_t copied = 0;
    while (copied < requested) {
      if (CopyBufferedLines(requested, copied)) continue;
      const Target pattern[] = {Target::Reals(pattern_.data(), nin_),
                                Target::Reals(pattern_.data() + nin_, nout_)};
      FreeFormTrace trace;
      if (ReadFreeForm(kDataChannel, pattern, trace) != 0) {
        if (trace.failedLine > 0) TellStop(trace, copied);
        break;
      }
      if (!toldSpread_ && trace.valuesLeft > 0) TellSpread(trace, copied + 1);
      linesPassed_ += trace.lines;
      WritePending();
      WriteRecord(kStoreChannel, {{pattern_.data(), sizeof(float) * pattern_.size()}});
      ++copied;
    }
    WritePending();
    return copied;
  }

 private:
  // Copies the patterns of the buffered lines up to the first line that
  // only the general reader can take. True when every line gave a pattern
  // (or enough patterns were copied), so that more lines are to be looked at.
  bool CopyBufferedLines(int32_t requested, int32_t& copied) {
    const std::string_view lines = BufferedLines(kDataChannel);
    if (lines.empty()) return false;
    // A first line that only the general reader can take goes to it at
    // once, without a task for the lines (files of such lines would start
    // one a pattern).
    if (!ReadPlainLine(lines.substr(0, lines.find('\n')), values_.data(), reals_)) return false;
    const int runs = CutIntoRuns(lines);
    // The first jobs read ahead in the data file, the others parse.
    const int parts = StartReadAhead(kDataChannel, kReadAheadParts);
    ParallelFor(
        parts + runs,
        [this, parts](int job, int thread) {
          if (job < parts) {
            ReadAheadPart(kDataChannel, job);
          } else {
            FrameRun(runs_[static_cast<std::size_t>(job - parts)], thread);
          }
        },
        [this] { WritePending(); });
    std::size_t passed = 0;
    const char* last = nullptr;
    bool whole = true;
    for (int r = 0; r < runs && whole && copied < requested; ++r) {
      const Run& run = runs_[static_cast<std::size_t>(r)];
      const int32_t take = std::min(run.patterns, requested - copied);
      if (take > 0) {
        const std::size_t bytes = recordBytes_ * static_cast<std::size_t>(take);
        pending_.emplace_back(run.records, bytes);
        last = run.records + bytes - recordBytes_;
        copied += take;
        linesPassed_ += take;
      }
      passed += take == run.patterns ? run.passed : LinesBytes(run.lines, take);
      whole = run.passed == run.lines.size();
    }
    PassLines(kDataChannel, passed);
    if (parts > 0) FinishReadAhead(kDataChannel);
    if (last != nullptr) KeepPattern(last);
    return whole || copied == requested;
  }

  // The notice of a copy that the value the trace names stopped.
  void TellStop(const FreeFormTrace& trace, int32_t copied) const {
    WriteNotice("Vorlix: " + ChannelName(kDataChannel) + " line " +
                std::to_string(linesPassed_ + trace.failedLine) + ", value " +
                std::to_string(trace.failedPosition) + ": \"" + Shown(trace) +
                "\" is not a number; the copy stopped after " + Counted(copied, "pattern"));
  }

  // The notice of the first pattern that took values from more than one
  // line and left values of its last line over.
  void TellSpread(const FreeFormTrace& trace, int32_t pattern) {
    toldSpread_ = true;
    const int64_t first = linesPassed_ + trace.firstValueLine;
    const int64_t last = linesPassed_ + trace.lastValueLine;
    const std::string before =
        last - first == 1 ? "line " + std::to_string(first)
                          : "lines " + std::to_string(first) + " to " + std::to_string(last - 1);
    WriteNotice("Vorlix: " + ChannelName(kDataChannel) + " pattern " + std::to_string(pattern) +
                " takes " + Counted(trace.values - trace.lastLineValues, "value") + " from " +
                before + " and " + std::to_string(trace.lastLineValues) + " from line " +
                std::to_string(last) + ", leaving " + std::to_string(trace.valuesLeft) +
                "; does every line hold " + Counted(reals_, "value") + "?");
  }

  // Writes the records framed before, in file order.
  void WritePending() {
    for (std::string_view records : pending_) WriteFramedRecords(kStoreChannel, records);
    pending_.clear();
  }

  // The bytes of the first n lines (each pattern of a run is one line).
  static std::size_t LinesBytes(std::string_view lines, int32_t n) {
    std::size_t bytes = 0;
    for (int32_t i = 0; i < n; ++i) bytes = lines.find('\n', bytes) + 1;
    return bytes;
  }

  // Cuts the lines into runs of about equal size at line ends and gives
  // each room for as many records as its lines can hold: a line of a
  // pattern has at least two characters a value.
  int CutIntoRuns(std::string_view lines) {
    const std::size_t most = runs_.size();
    const std::size_t count = std::clamp<std::size_t>(lines.size() / kMinRunBytes, 1, most);
    std::size_t begin = 0;
    std::size_t room = 0;
    for (std::size_t r = 0; r < count; ++r) {
      std::size_t end = lines.size();
      if (r + 1 < count && begin < lines.size()) {
        const std::size_t cut = std::max(begin + 1, lines.size() * (r + 1) / count);
        end = lines.find('\n', cut - 1) + 1;
      }
      runs_[r].lines = lines.substr(begin, end - begin);
      room += (end - begin) / (2 * static_cast<std::size_t>(reals_)) + 1;
      begin = end;
    }
    // The records go to the buffer that the pending records are not in,
    // whose records are written. It grows without being filled: its pages
    // are first touched by the jobs that frame records into them.
    RecordBuffer& buffer = records_[batch_++ % 2];
    if (buffer.size < room * recordBytes_) {
      buffer.size = std::max(room * recordBytes_, 2 * buffer.size);
      buffer.data = std::make_unique_for_overwrite<char[]>(buffer.size);
    }
    char* records = buffer.data.get();
    for (std::size_t r = 0; r < count; ++r) {
      runs_[r].records = records;
      records +=
          (runs_[r].lines.size() / (2 * static_cast<std::size_t>(reals_)) + 1) * recordBytes_;
    }
    return static_cast<int>(count);
  }

  // The job of one run: its lines framed as records, up to the first line
  // that does not hold a whole pattern of plain decimals.
  void FrameRun(Run& run, int thread) {
    float* values =
        values_.data() + static_cast<std::size_t>(thread) * static_cast<std::size_t>(reals_);
    const ConstPiece record{values, sizeof(float) * static_cast<std::size_t>(reals_)};
    const char* const begin = run.lines.data();
    const char* const end = begin + run.lines.size();
    const char* line = begin;
    char* out = run.records;
    int32_t patterns = 0;
    while (line < end) {
      const auto* lf =
          static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
      if (!ReadPlainLine({line, static_cast<std::size_t>(lf - line)}, values, reals_)) break;
      out = FrameRecord({&record, 1}, out);
      ++patterns;
      line = lf + 1;
    }
    run.passed = static_cast<std::size_t>(line - begin);
    run.patterns = patterns;
  }

  // The pattern of a record, as its read left it: a pattern read by the
  // general reader next starts from it (a value it leaves out keeps it).
  void KeepPattern(const char* record) {
    UnframeRecord(record, pattern_.data(), sizeof(float) * pattern_.size());
  }

  int32_t nin_;
  int32_t nout_;
  int32_t reals_;
  std::size_t recordBytes_;
  std::vector<float> pattern_;  // the last pattern copied, X then Dout
  std::vector<float> values_;   // one pattern's values a thread
  std::vector<Run> runs_;
  struct RecordBuffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  RecordBuffer records_[2];
  unsigned batch_ = 0;
  std::vector<std::string_view> pending_;  // framed, to be written
  int64_t linesPassed_ = 0;                // lines of the data file copied or passed
  bool toldSpread_ = false;
};

}  // namespace

int32_t CopyPatterns(int32_t nin, int32_t nout, int32_t requested) {
  return PatternCopy(nin, nout).Copy(requested);
}

}  // namespace vorlix
