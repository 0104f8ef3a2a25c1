// first_fault.h: "the first fault in store order", the reduction every pass
// makes over a chunk's blocks. The blocks are evaluated side by side, each
// keeping the fault that stopped it; the chunk is then taken block by block
// in store order, its values added up, so that the fault reported is the
// one a pass over the patterns one after the other would have met first:
// a block's own fault, or one that adding up the blocks before it raised.
#pragma once

#include "textio/arithmetic_faults.h"

namespace vorlix {

/// Where the blocks of a chunk taken in store order stopped: the fault and
/// its block, or no fault and the block count when every block was taken.
struct ChunkFault {
  ArithmeticFault fault = ArithmeticFault::kNone;
  int block = 0;
  bool Faulted() const { return fault != ArithmeticFault::kNone; }
};

/// Takes blocks 0..blocks-1 in store order: add(b) for every block up to
/// the first whose evaluation faultOf(b) tells a fault of, or whose add
/// raises one (caught here; the traps must be armed). add must hold no
/// resource that an abandoned call would leak.
template <class FaultOf, class Add>
ChunkFault TakeInStoreOrder(int blocks, FaultOf&& faultOf, Add&& add) {
  volatile int at = 0;  // the block being taken, read after a fault
  const ArithmeticFault raised = CatchArithmeticFaults([&] {
    for (int b = 0; b < blocks; ++b) {
      at = b;
      if (faultOf(b) != ArithmeticFault::kNone) return;
      add(b);
    }
    at = blocks;
  });
  const int stop = at;
  if (stop == blocks) return {ArithmeticFault::kNone, blocks};
  return {raised != ArithmeticFault::kNone ? raised : faultOf(stop), stop};
}

}  // namespace vorlix
