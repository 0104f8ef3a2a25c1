// pattern_store.h: patterns written as the records of a pattern store, as
// the data dialogue writes them, for tests of the passes that read it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/network.h"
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

}  // namespace vorlix::testing
