// pattern_store.h: patterns written as the records of a pattern store, as
// the data dialogue writes them, or held as rows in memory, for tests of
// the passes that read them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/network.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix::testing {

/// One pattern: Nin inputs and Nout desired outputs.
struct Pattern {
  std::vector<float> x;
  std::vector<float> dout;
};

/// Writes the patterns as the records of a new store at path on the store's
/// channel (a store open there before is deleted), rewinds it and sets Nv.
inline void WriteStore(const std::string& path, const std::vector<Pattern>& patterns) {
  CloseFile(kStoreChannel, Disposition::kDelete);
  ASSERT_EQ(OpenFile(kStoreChannel, path, FileStatus::kUnknown, FileForm::kUnformatted,
                     OnError::kReturnStatus),
            0);
  for (const Pattern& p : patterns) {
    WriteRecord(kStoreChannel, {{p.x.data(), sizeof(float) * p.x.size()},
                                {p.dout.data(), sizeof(float) * p.dout.size()}});
  }
  RewindFile(kStoreChannel);
  Nv = static_cast<int32_t>(patterns.size());
}

/// The patterns as rows in memory, inputs and desired outputs apart, and
/// those rows as the source of a pass.
struct PatternRows {
  std::vector<float> inputs;
  std::vector<float> targets;
  int nin = 0;
  int nout = 0;
  int32_t count = 0;
  PatternSource Source() const {
    return PatternSource::Rows(inputs.data(), nin, targets.data(), nout, count);
  }
};

inline PatternRows RowsOf(const std::vector<Pattern>& patterns) {
  PatternRows rows;
  rows.count = static_cast<int32_t>(patterns.size());
  if (patterns.empty()) return rows;
  rows.nin = static_cast<int>(patterns.front().x.size());
  rows.nout = static_cast<int>(patterns.front().dout.size());
  for (const Pattern& p : patterns) {
    rows.inputs.insert(rows.inputs.end(), p.x.begin(), p.x.end());
    rows.targets.insert(rows.targets.end(), p.dout.begin(), p.dout.end());
  }
  return rows;
}

}  // namespace vorlix::testing
