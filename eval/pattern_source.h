// pattern_source.h: where a pass over the patterns reads them: the pattern
// store that the data dialogue writes (one unformatted record of inputs and
// desired outputs per pattern, on the store channel), or rows of inputs and
// desired outputs that a caller holds in memory. Every pass gives the same
// bits from either.
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

/// A read of the pattern store that failed: the run-time error number that
/// a dialogue run ends with (0 when no read failed), the store's file name,
/// and the record (1-based, in store order) that could not be read.
struct StoreReadError {
  int number = 0;
  std::string file;
  int32_t record = 0;

  bool Failed() const { return number != 0; }
};

class PatternSource {
 public:
  /// The count records of the store open on the store channel (a pass
  /// rewinds it and reads it from its first record). The store must be
  /// completely written, and rewound by its owner, before a pass reads it:
  /// the rewind of a channel still being written would write its end
  /// marker there (and a failed write of it ends the run). The process has
  /// one store channel: of analyses run at once, one at most reads the
  /// store, the others rows in memory.
  static PatternSource Store(int32_t count) { return PatternSource(count); }

  /// count rows held by the caller: pattern p (0-based) has the inputs
  /// inputs[p * nin .. p * nin + nin - 1] and the desired outputs
  /// targets[p * nout .. p * nout + nout - 1]. The rows must outlive the
  /// source and stay unchanged while a pass reads them.
  static PatternSource Rows(const float* inputs, int nin, const float* targets, int nout,
                            int32_t count) {
    return PatternSource(inputs, nin, targets, nout, count);
  }

  /// The number of patterns.
  int32_t Count() const { return count_; }
  /// True for the rows of a caller; false for the store.
  bool InMemory() const { return inMemory_; }

  /// The rows of a source in memory (InMemory()).
  const float* Inputs(int32_t p) const { return inputs_ + static_cast<int64_t>(p) * nin_; }
  const float* Targets(int32_t p) const { return targets_ + static_cast<int64_t>(p) * nout_; }
  int InputCount() const { return nin_; }
  int TargetCount() const { return nout_; }

 private:
  explicit PatternSource(int32_t count) : count_(count) {}
  PatternSource(const float* inputs, int nin, const float* targets, int nout, int32_t count)
      : count_(count),
        inMemory_(true),
        inputs_(inputs),
        targets_(targets),
        nin_(nin),
        nout_(nout) {}

  int32_t count_;
  bool inMemory_ = false;
  const float* inputs_ = nullptr;
  const float* targets_ = nullptr;
  int nin_ = 0;
  int nout_ = 0;
};

}  // namespace vorlix
