// pattern_source.cc: the start of a pass over a pattern source.
#include "eval/pattern_source.h"

#include "core/network.h"
#include "textio/channels.h"

namespace vorlix {

void PatternSource::Rewind() const {
  if (!inMemory_) RewindFile(kStoreChannel);
}

}  // namespace vorlix
