// first_fault_test.cc: the first fault of a chunk taken in store order: a
// block's own fault, or an overflow raised in adding up the blocks before
// it, whichever comes first; the blocks after it are not taken.
#include "eval/first_fault.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace vorlix {
namespace {

struct Case {
  const char* name;
  std::vector<ArithmeticFault> blockFaults;  // each block's own fault
  int overflowAt;                            // the block whose sum overflows, or -1
  ArithmeticFault fault;                     // the fault taken
  int stop;                                  // where the taking stopped
};

class TakeInStoreOrderTest : public ::testing::TestWithParam<Case> {};

TEST_P(TakeInStoreOrderTest, StopsAtTheFirstFaultInStoreOrder) {
  const Case& c = GetParam();
  const ArmedTraps armed;
  const int blocks = static_cast<int>(c.blockFaults.size());
  std::vector<int> taken;
  volatile float big = FLT_MAX;
  float total = 0.0f;
  const ChunkFault stop = TakeInStoreOrder(
      blocks, [&c](int b) { return c.blockFaults[static_cast<std::size_t>(b)]; },
      [&](int b) {
        taken.push_back(b);
        total = b == c.overflowAt ? big * 2.0f : total + 1.0f;
      });
  EXPECT_EQ(stop.fault, c.fault);
  EXPECT_EQ(stop.block, c.stop);
  EXPECT_EQ(stop.Faulted(), c.fault != ArithmeticFault::kNone);
  // Every block before the stop is taken, in order, and none after it
  // (the faulting add is begun).
  std::vector<int> want;
  for (int b = 0; b < c.stop || (b == c.stop && b == c.overflowAt); ++b) want.push_back(b);
  EXPECT_EQ(taken, want);
}

constexpr ArithmeticFault kNo = ArithmeticFault::kNone;
constexpr ArithmeticFault kInvalid = ArithmeticFault::kInvalid;
constexpr ArithmeticFault kDivide = ArithmeticFault::kDivideByZero;
constexpr ArithmeticFault kOverflow = ArithmeticFault::kOverflow;

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeInStoreOrderTest,
    ::testing::Values(
        Case{"NoFault", {kNo, kNo, kNo}, -1, kNo, 3}, Case{"NoBlocks", {}, -1, kNo, 0},
        Case{"FirstBlockFaults", {kInvalid, kNo, kDivide}, -1, kInvalid, 0},
        Case{"EarliestOfTwoBlockFaults", {kNo, kNo, kDivide, kInvalid}, -1, kDivide, 2},
        Case{"SumOverflowsBeforeABlockFault", {kNo, kNo, kNo, kInvalid}, 1, kOverflow, 1},
        Case{"BlockFaultBeforeTheSumWouldOverflow", {kNo, kDivide, kNo}, 2, kDivide, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace vorlix
