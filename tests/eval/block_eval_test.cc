// block_eval_test.cc: the blocked evaluation on every instruction-set path,
// bit for bit against EvaluateUnit, and the reading of pattern blocks.
#include "eval/block_eval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "eval/block_paths.h"
#include "eval/evaluate_unit.h"
#include "net_fixture.h"
#include "pattern_store.h"
#include "temp_dir.h"

namespace vorlix {
namespace {

// Checks the blocked evaluation, which takes kBlock patterns at once, against EvaluateUnit, which
// takes one. RandomNetwork fills the program-wide network tables and this shared block. The tests
// then run the layers upwards, net inputs before sigmoid, because higher layers read the
// activations of lower ones. The fixture repeats each test on every instruction-set path and skips
// those that the processor cannot run.
PatternBlock block;

struct Shape {
  std::vector<int> units;
  bool adjacentOnly;  // Ls(k) = k - 1 instead of 1
};

// Mostly moderate values, with zeros, tiny values and large ones that push
// hidden net inputs beyond the limit.
float RandomValue(std::mt19937& gen) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  switch (std::uniform_int_distribution<int>(0, 49)(gen)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 0.0f;
    case 4:
      // 1e-39 lies below the smallest normal float, about 1.18e-38, so these values are subnormal:
      // a path that flushed them to zero could differ in its bits.
      return unit(gen) * 1e-39f;
    case 5:
      return unit(gen) * 200.0f;
    default:
      return unit(gen);
  }
}

void RandomNetwork(std::mt19937& gen, const Shape& shape) {
  Nl = 0;
  for (int n : shape.units) Nu(++Nl) = n;
  for (int k = 2; k <= Nl; ++k) {
    Ls(k) = shape.adjacentOnly ? k - 1 : 1;
    for (int i = 1; i <= Nu(k); ++i) {
      Th(k, i) = RandomValue(gen);
      for (int j = 1; j < k; ++j)
        for (int l = 1; l <= Nu(j); ++l) (j == 1 ? Wi(k, i, l) : Wh(k, j, i, l)) = RandomValue(gen);
    }
  }
  for (int l = 1; l <= testNet.Nin(); ++l)
    for (int p = 0; p < kBlock; ++p) block.x[l][p] = RandomValue(gen);
  block.count = kBlock;
}

// Comparing bits tells 0 from -0, which == on floats does not.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

const char* PathName(BlockPath path) {
  switch (path) {
    case BlockPath::kAvx2:
      return "Avx2";
    case BlockPath::kAvx512:
      return "Avx512";
    case BlockPath::kScalar:
      break;
  }
  return "Scalar";
}

// What the processor lacks when a path cannot run.
const char* PathNeeds(BlockPath path) {
  return path == BlockPath::kAvx512 ? "AVX-512F, AVX-512DQ, AVX2 and FMA" : "AVX2 and FMA";
}

}  // namespace

// gtest finds PrintTo by argument-dependent lookup, which does not search unnamed namespaces, so
// the unnamed namespace is closed around it.
void PrintTo(BlockPath path, std::ostream* os) { *os << PathName(path); }

namespace {

class BlockPathTest : public testing::NetFixture, public ::testing::WithParamInterface<BlockPath> {
 protected:
  void SetUp() override {
    if (!BlockPathAvailable(GetParam())) {
      // GTEST_SKIP returns from SetUp, so the path is never selected and the test body does not
      // run; TearDown still does.
      GTEST_SKIP() << "the " << PathName(GetParam()) << " path needs " << PathNeeds(GetParam())
                   << ", which this processor lacks";
    }
    NetFixture::SetUp();
    SelectBlockPath(GetParam());
  }
  void TearDown() override {
    // The selection outlives the test object, so it is put back for whichever test runs next.
    SelectBlockPath(BestBlockPath());
    NetFixture::TearDown();
  }

  // Evaluates the block layer by layer; net inputs as they were before the
  // limit go to raw.
  void EvaluateBlock(float (*raw)[kMaxUnits + 1][kBlock]) {
    for (int k = 2; k <= Nl; ++k) {
      BlockNetInputs(testNet, k, block);
      for (int i = 1; i <= Nu(k); ++i) {
        for (int p = 0; p < kBlock; ++p) raw[k][i][p] = block.net[k][i][p];
        if (k < Nl) BlockSigmoidUnit(k, i, block);
      }
    }
  }
};

TEST_P(BlockPathTest, MatchesEvaluateUnitBitForBit) {
  const Shape shapes[] = {
      {{3, 5, 2}, false},
      {{40, 40, 40, 40}, false},
      {{7, 13, 11, 3}, false},
      {{1, 1, 1}, false},
      {{40, 17, 40}, false},
      {{9, 6, 12, 5}, true},
      {{2, 40, 1, 40}, false},
      {{5, 3}, false},
      // The largest layers the engine takes, and sizes past every group.
      {{256, 256, 256, 256}, false},
      {{64, 255, 129, 8}, true},
      {{3, 97, 256}, false},
  };
  std::mt19937 gen(1234);
  static float raw[kMaxLayers + 1][kMaxUnits + 1][kBlock];
  int limited = 0, hidden = 0;
  for (const Shape& shape : shapes) {
    RandomNetwork(gen, shape);
    EvaluateBlock(raw);
    const bool narrow = *std::max_element(shape.units.begin(), shape.units.end()) <= 40;
    for (int p = 0; p < kBlock; ++p) {
      for (int l = 1; l <= testNet.Nin(); ++l) values_.X(l) = block.x[l][p];
      for (int k = 2; k <= Nl; ++k) {
        for (int i = 1; i <= Nu(k); ++i) {
          EvaluateUnit(testNet, k, i, Nl, kNetInputOnly, values_);
          ASSERT_EQ(Bits(raw[k][i][p]), Bits(values_.Net(k, i)))
              << "unlimited net " << k << " " << i;
          EvaluateUnit(testNet, k, i, Nl, kWithActivation, values_);
          ASSERT_EQ(Bits(block.net[k][i][p]), Bits(values_.Net(k, i))) << "net " << k << " " << i;
          if (k < Nl) {
            ASSERT_EQ(Bits(block.act[k][i][p]), Bits(values_.Act(k, i))) << "act " << k << " " << i;
            // The wide layers' sums of many random terms are mostly past the
            // limit; the count is of the narrow ones.
            if (narrow) {
              limited += std::fabs(raw[k][i][p]) > 35.0f;
              ++hidden;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(limited, hidden / 50) << "the limit should be reached often";
  EXPECT_LT(limited, hidden / 2);
}

// Two evaluations side by side (the table's rows) from the same input
// terms give the bits that each gives alone, for every group size.
TEST_P(BlockPathTest, TwoEvaluationsSideBySideGiveTheBitsOfEachAlone) {
  const Shape shapes[] = {
      {{40, 40, 40, 40}, false}, {{7, 13, 11, 3}, false}, {{9, 6, 12, 5}, true},
      {{2, 40, 1, 40}, false},   {{5, 23, 15}, false},    {{64, 256, 256, 8}, false},
  };
  std::mt19937 gen(77);
  static PatternBlock second;
  alignas(64) static float terms[kMaxUnits + 1][kBlock];
  alignas(64) static float alone[2][kMaxUnits + 1][kBlock];
  alignas(64) static float paired[2][kMaxUnits + 1][kBlock];
  for (const Shape& shape : shapes) {
    RandomNetwork(gen, shape);
    for (int k = 2; k < Nl; ++k)
      for (int i = 1; i <= Nu(k); ++i)
        for (int p = 0; p < kBlock; ++p) {
          block.act[k][i][p] = RandomValue(gen);
          second.act[k][i][p] = RandomValue(gen);
        }
    for (int k = 3; k <= Nl; ++k) {
      SCOPED_TRACE("layer " + std::to_string(k) + " of " + std::to_string(Nl));
      BlockInputTerms(testNet, k, block, terms);
      BlockNetInputsFrom(testNet, k, terms, block, alone[0]);
      BlockNetInputsFrom(testNet, k, terms, second, alone[1]);
      BlockNetInputsFromPair(testNet, k, terms, block, paired[0], second, paired[1]);
      for (int r = 0; r < 2; ++r)
        for (int i = 1; i <= Nu(k); ++i)
          for (int p = 0; p < kBlock; ++p)
            ASSERT_EQ(Bits(paired[r][i][p]), Bits(alone[r][i][p])) << r << " " << i << " " << p;
    }
  }
}

TEST_P(BlockPathTest, RaisesNoFaultOnLargeFiniteValues) {
  std::mt19937 gen(99);
  static float raw[kMaxLayers + 1][kMaxUnits + 1][kBlock];
  RandomNetwork(gen, {{40, 40, 40, 40}, false});
  // In lane 3 this term is 1e30 * 1e8 = 1e38, still below the float maximum of about 3.4e38, so
  // the net input is huge but finite.
  Wi(2, 1, 1) = 1e30f;
  block.x[1][3] = 1e8f;
  // Exception flags are sticky, so they are cleared after the setup to count only what the
  // evaluation raises.
  std::feclearexcept(FE_ALL_EXCEPT);
  EvaluateBlock(raw);
  EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

TEST_P(BlockPathTest, NaNNetInputSignalsAtTheLimit) {
  std::mt19937 gen(5);
  RandomNetwork(gen, {{3, 4, 2}, false});
  Wi(2, 2, 1) = std::numeric_limits<float>::quiet_NaN();
  BlockNetInputs(testNet, 2, block);
  std::feclearexcept(FE_ALL_EXCEPT);
  BlockSigmoidUnit(2, 1, block);
  EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
  BlockSigmoidUnit(2, 2, block);
  EXPECT_NE(std::fetestexcept(FE_INVALID), 0);
}

// The limit passes a NaN net input through: net and act stay NaN in every
// lane (a limit that turned it into -35 would hide the fault), with the
// traps off as a run that has not enabled them.
TEST_P(BlockPathTest, NaNNetInputStaysNaNInEveryLane) {
  std::mt19937 gen(5);
  RandomNetwork(gen, {{3, 4, 2}, false});
  Wi(2, 2, 1) = std::numeric_limits<float>::quiet_NaN();
  BlockNetInputs(testNet, 2, block);
  const int traps = fedisableexcept(FE_ALL_EXCEPT);
  BlockSigmoidUnit(2, 2, block);
  if (traps > 0) feenableexcept(traps);
  for (int p = 0; p < kBlock; ++p) {
    EXPECT_TRUE(std::isnan(block.net[2][2][p])) << "net of lane " << p;
    EXPECT_TRUE(std::isnan(block.act[2][2][p])) << "act of lane " << p;
  }
}

// All three paths are listed whatever the processor, so one that it lacks shows up as skipped
// rather than missing.
INSTANTIATE_TEST_SUITE_P(Paths, BlockPathTest,
                         ::testing::Values(BlockPath::kScalar, BlockPath::kAvx2,
                                           BlockPath::kAvx512),
                         [](const auto& info) { return std::string(PathName(info.param)); });

}  // namespace
}  // namespace vorlix
