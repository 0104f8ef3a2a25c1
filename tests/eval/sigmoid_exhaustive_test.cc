// sigmoid_exhaustive_test.cc: every binary32 input in [-35, 35]: the
// extended stage always decides its rounding, and the scalar sigmoid and
// the vector kernel give its value everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

#include "eval/block_paths.h"
#include "eval/evaluate_unit.h"
#include "eval/rounded_sigmoid.h"

namespace vorlix {
namespace {

struct Tally {
  std::atomic<int64_t> inputs{0};
  std::atomic<int64_t> undecided{0};  // by the extended stage
  std::atomic<int64_t> wrong{0};      // scalar or vector value differs
  std::atomic<uint32_t> firstWrong{0};
};

// The vector kernels that the processor can run.
struct VectorRows {
  bool avx2 = BlockPathAvailable(BlockPath::kAvx2);
  bool avx512 = BlockPathAvailable(BlockPath::kAvx512);
};

// Inputs with magnitude bits in [first, last), both signs, a row at a time.
void CheckRange(uint32_t first, uint32_t last, const VectorRows& vector, Tally& tally) {
  int64_t inputs = 0, undecided = 0, wrong = 0;
  for (uint32_t sign : {0u, 0x80000000u}) {
    for (uint32_t base = first; base < last; base += kBlock) {
      alignas(64) float net[kBlock];
      alignas(64) float act2[kBlock];
      alignas(64) float act512[kBlock];
      const int n = static_cast<int>(std::min<uint32_t>(kBlock, last - base));
      for (int p = 0; p < kBlock; ++p)
        net[p] = std::bit_cast<float>((base + static_cast<uint32_t>(std::min(p, n - 1))) | sign);
      if (vector.avx2) SigmoidRowAvx2(net, act2);
      if (vector.avx512) SigmoidRowAvx512(net, act512);
      for (int p = 0; p < n; ++p) {
        const sigmoid::Rounded exact = sigmoid::Extended(net[p]);
        ++inputs;
        if (!exact.decided) ++undecided;
        const bool bad = Sigmoid(net[p]) != exact.value ||
                         (vector.avx2 && act2[p] != exact.value) ||
                         (vector.avx512 && act512[p] != exact.value);
        if (bad && wrong++ == 0) tally.firstWrong = std::bit_cast<uint32_t>(net[p]);
      }
    }
  }
  tally.inputs += inputs;
  tally.undecided += undecided;
  tally.wrong += wrong;
}

TEST(SigmoidExhaustiveTest, EveryInputIsCorrectlyRounded) {
  const VectorRows vector;
  const uint32_t end = std::bit_cast<uint32_t>(35.0f) + 1;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  constexpr uint32_t kChunk = uint32_t{1} << 20;
  std::atomic<uint32_t> next{0};
  Tally tally;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (uint32_t first; (first = next.fetch_add(kChunk)) < end;)
        CheckRange(first, std::min(end, first + kChunk), vector, tally);
    });
  }
  for (std::thread& t : pool) t.join();

  EXPECT_EQ(tally.inputs, 2 * int64_t{end});
  EXPECT_EQ(tally.undecided, 0);
  EXPECT_EQ(tally.wrong, 0) << "first at " << std::hexfloat
                            << std::bit_cast<float>(tally.firstWrong.load());
}

}  // namespace
}  // namespace vorlix
