// engine_test.cc: the engine's calls on their own: they write nothing, give
// the caller's floating-point environment back and the same bits under any
// of it, call their hooks in order, stop when asked, and return a fault of
// any pass (the patterns in the store or in memory), or a failed read of
// the store, as a value with its place.
#include "analysis/engine.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis_support.h"
#include "scoped_threads.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

// Records what the hooks are told, and stops at the poll given.
class RecordingHooks : public AnalysisHooks {
 public:
  void SingularFit(int32_t unit) override { events += "S" + std::to_string(unit); }
  void TableBegins() override { events += "T"; }
  void LayerRemovalBegins(int32_t k) override { events += "L" + std::to_string(k); }
  void RowMeasured(const TableRow& row) override {
    events += "R";
    rows.push_back(row);
  }
  bool StopRequested() override { return ++polls == stopAt; }

  std::string events;
  std::vector<TableRow> rows;
  int polls = 0;
  int stopAt = 0;  // 0: never
};

// Every result of a whole analysis, in bits.
struct Results {
  std::vector<uint32_t> bits;
  int32_t nreq = 0;
};

Results Analyse(AnalysisHooks& hooks) {
  Results results;
  UnitStats stats;
  UnitFits fits;
  OutputSensitivities sens;
  Pruning pruning;
  RewindFile(kStoreChannel);
  EXPECT_TRUE(FirstPass(testNet, TestPatterns(), stats, hooks).Completed());
  EXPECT_TRUE(FitUnits(testNet, TestPatterns(), stats, fits, hooks).Completed());
  EXPECT_TRUE(Sensitivities(testNet, fits, sens).Completed());
  EXPECT_TRUE(
      MeasureTable(testNet, TestPatterns(), stats, fits, 1e-3f, pruning, hooks).Completed());
  EXPECT_TRUE(BuildPrunedNetwork(testNet, stats, fits, pruning, hooks).Completed());
  results.bits.push_back(std::bit_cast<uint32_t>(stats.OriginalMSE));
  for (int u = 1; u <= stats.NhTotal; ++u) {
    results.bits.push_back(std::bit_cast<uint32_t>(stats.NetScale(u)));
    results.bits.push_back(std::bit_cast<uint32_t>(fits.FitErr(u, 1)));
  }
  results.nreq = pruning.Nreq;
  for (int k = 2; k <= Nl; ++k)
    for (int i = 1; i <= Nu(k); ++i) results.bits.push_back(std::bit_cast<uint32_t>(Th(k, i)));
  return results;
}

void MakeAnalysedNetwork(AnalysisEnv& env) {
  std::mt19937 rng(7);
  testing::MakeNetwork({3, 5, 4, 2}, rng, 2.0f);
  env.WriteStore(testing::MakePatterns(300, rng, 0.05f));
}

// A host computing with its traps off, rounding upward, flushing to zero
// and with a flag of its own raised gets its environment back from every
// call, and the same bits as a host in the default environment.
TEST(EngineTest, TheHostsEnvironmentComesBackAndChangesNoBit) {
  for (int threads : testing::kTestedThreadCounts) {
    SCOPED_TRACE(threads);
    testing::ScopedThreads scoped(threads);
    AnalysisEnv env;
    MakeAnalysedNetwork(env);
    RecordingHooks plain;
    const Results expected = Analyse(plain);

    MakeAnalysedNetwork(env);
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_UPWARD);
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | _MM_FLUSH_ZERO_ON);
    feclearexcept(FE_ALL_EXCEPT);
    feraiseexcept(FE_INEXACT);
    fenv_t host;
    fegetenv(&host);
    const unsigned hostCsr = _mm_getcsr();
    RecordingHooks hooks;
    const Results got = Analyse(hooks);
    const int round = fegetround();
    const int traps = fegetexcept();
    const int flags = fetestexcept(FE_ALL_EXCEPT);
    const unsigned gotCsr = _mm_getcsr();
    fesetenv(FE_DFL_ENV);

    EXPECT_EQ(round, FE_UPWARD);
    EXPECT_EQ(traps, 0);
    EXPECT_EQ(flags, FE_INEXACT);
    EXPECT_EQ(gotCsr, hostCsr);
    EXPECT_EQ(got.bits, expected.bits);
    EXPECT_EQ(got.nreq, expected.nreq);
    EXPECT_EQ(hooks.events, plain.events);
    // The engine writes nothing: the dialogue writes every line.
    EXPECT_EQ(env.console.out, "");
    EXPECT_EQ(env.Report(), "");
  }
}

TEST(EngineTest, TheTableTellsItsStartRowsAndLayerRemovalsInOrder) {
  AnalysisEnv env;
  MakeAnalysedNetwork(env);
  RecordingHooks hooks;
  UnitStats stats;
  UnitFits fits;
  OutputSensitivities sens;
  Pruning pruning;
  ASSERT_TRUE(FirstPass(testNet, TestPatterns(), stats, hooks).Completed());
  ASSERT_TRUE(FitUnits(testNet, TestPatterns(), stats, fits, hooks).Completed());
  ASSERT_TRUE(Sensitivities(testNet, fits, sens).Completed());
  hooks.events.clear();
  ASSERT_TRUE(
      MeasureTable(testNet, TestPatterns(), stats, fits, 1e30f, pruning, hooks).Completed());
  EXPECT_EQ(hooks.events, "T" + std::string(10, 'R') + "L2R" + "L3R");
  ASSERT_EQ(hooks.rows.size(), 12u);
  for (std::size_t r = 0; r < hooks.rows.size(); ++r) EXPECT_EQ(hooks.rows[r].row, int32_t(r + 1));
  EXPECT_EQ(hooks.rows[0].nh1 + hooks.rows[0].nh2, 0);
  EXPECT_EQ(hooks.rows[9].nh1 + hooks.rows[9].nh2, 9);
  EXPECT_EQ(pruning.Nreq, 0);  // every row meets so large a MaxMSE
}

// Unit 2 of the second hidden layer (hidden unit 7, after layer 2's five)
// dead: no weights, no threshold, so its net input is 0 on every pattern.
// Its fits of degree 1 and 2 meet one and two all-zero rows; its score is
// the least (1e-8), so its straight-line fit is singular in rows 1 to 9
// (row 10 keeps every unit), in the row of layer 3 removed and in the
// pruned network of row 1. Every one of these is told with unit 7.
TEST(EngineTest, ASingularFitTellsTheUnitWhoseFitMetIt) {
  AnalysisEnv env;
  MakeAnalysedNetwork(env);
  for (int l = 1; l <= Nu(1); ++l) Wi(3, 2, l) = 0.0f;
  for (int l = 1; l <= Nu(2); ++l) Wh(3, 2, 2, l) = 0.0f;
  Th(3, 2) = 0.0f;
  RecordingHooks hooks;
  UnitStats stats;
  UnitFits fits;
  OutputSensitivities sens;
  Pruning pruning;
  ASSERT_TRUE(FirstPass(testNet, TestPatterns(), stats, hooks).Completed());
  ASSERT_TRUE(FitUnits(testNet, TestPatterns(), stats, fits, hooks).Completed());
  EXPECT_EQ(hooks.events, "S7S7S7");
  ASSERT_TRUE(Sensitivities(testNet, fits, sens).Completed());
  hooks.events.clear();
  ASSERT_TRUE(
      MeasureTable(testNet, TestPatterns(), stats, fits, 1e30f, pruning, hooks).Completed());
  std::string rowsOneToNine;
  for (int r = 1; r <= 9; ++r) rowsOneToNine += "S7R";
  EXPECT_EQ(hooks.events, "T" + rowsOneToNine + "R" + "L2R" + "L3S7R");
  ASSERT_EQ(pruning.Nreq, 0);
  hooks.events.clear();
  ASSERT_TRUE(BuildPrunedNetwork(testNet, stats, fits, pruning, hooks).Completed());
  EXPECT_EQ(hooks.events, "S7");
}

// The stop check is polled once a chunk (4096 patterns): a pass over three
// chunks polls three times, and a stop at the second ends it there.
TEST(EngineTest, TheStopCheckIsPolledEveryChunkAndEndsThePass) {
  for (int threads : {1, 7}) {
    SCOPED_TRACE(threads);
    testing::ScopedThreads scoped(threads);
    AnalysisEnv env;
    std::mt19937 rng(3);
    testing::MakeNetwork({2, 3, 1}, rng, 1.0f);
    env.WriteStore(testing::MakePatterns(10000, rng, 0.1f));
    RecordingHooks whole;
    UnitStats stats;
    ASSERT_TRUE(FirstPass(testNet, TestPatterns(), stats, whole).Completed());
    EXPECT_EQ(whole.polls, 3);

    RewindFile(kStoreChannel);
    RecordingHooks stopping;
    stopping.stopAt = 2;
    const StepOutcome outcome = FirstPass(testNet, TestPatterns(), stats, stopping);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.fault, ArithmeticFault::kNone);
    EXPECT_EQ(stopping.polls, 2);
  }
}

// ---- Faults as values -------------------------------------------------------

// No patterns: the first pass's 1/Nv is a division by zero, returned before
// any pattern is read or the stop check is polled, the host's environment
// (traps off) given back.
TEST(EngineTest, NoPatternsAreTheFirstPassesDivisionByZero) {
  AnalysisEnv env;
  MakeAnalysedNetwork(env);
  RecordingHooks hooks;
  UnitStats stats;
  const std::vector<float> none;
  const StepOutcome outcome = FirstPass(
      testNet, PatternSource::Rows(none.data(), Nu(1), none.data(), Nu(Nl), 0), stats, hooks);
  EXPECT_EQ(fegetexcept(), 0);
  EXPECT_EQ(outcome.fault, ArithmeticFault::kDivideByZero);
  EXPECT_EQ(outcome.pass, AnalysisPass::kFirstPass);
  EXPECT_EQ(outcome.pattern, 0);
  EXPECT_EQ(hooks.polls, 0);
}

// Three layers, one input, one hidden unit fed by it, one output fed by the
// input directly with weight w. Pattern 37 of 50 has input 10, the others
// 0, so only its block (patterns 33..48) can fault. With deadUnit, a
// second hidden unit with no weight or threshold feeds the output too: its
// net input is 0 on every pattern, so its straight-line fit is singular
// and the table measures its rows one by one.
void FarPatternNetwork(AnalysisEnv& env, float direct, bool deadUnit = false) {
  testing::ResetTables();
  Nl = 3;
  Nu(1) = 1;
  Nu(2) = deadUnit ? 2 : 1;
  Nu(3) = 1;
  for (int k = 2; k <= 3; ++k) Ls(k) = 1;
  Wi(2, 1, 1) = 1.0f;
  Wh(3, 2, 1, 1) = 1.0f;
  if (deadUnit) Wh(3, 2, 1, 2) = 1.0f;
  Wi(3, 1, 1) = direct;
  std::vector<testing::Pattern> patterns(50, testing::Pattern{{0.0f}, {0.5f}});
  patterns[36].x[0] = 10.0f;
  env.WriteStore(patterns);
}

struct Prepared {
  UnitStats stats;
  UnitFits fits;
  OutputSensitivities sens;
};

Prepared Prepare(const PatternSource& patterns, AnalysisHooks& hooks) {
  Prepared p;
  EXPECT_TRUE(FirstPass(testNet, patterns, p.stats, hooks).Completed());
  EXPECT_TRUE(FitUnits(testNet, patterns, p.stats, p.fits, hooks).Completed());
  EXPECT_TRUE(Sensitivities(testNet, p.fits, p.sens).Completed());
  return p;
}

// Each fault on a thread count, with the patterns read from the store or
// from the same rows in memory: both give the same fault in the same place.
class EngineFaultTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  EngineFaultTest() : threads_(std::get<0>(GetParam())) {}
  PatternSource Patterns() const { return env_.Patterns(std::get<1>(GetParam())); }

  testing::ScopedThreads threads_;
  AnalysisEnv env_;
};

TEST_P(EngineFaultTest, TheFirstPassReturnsItsFaultWithItsBlock) {
  FarPatternNetwork(env_, 1e38f);  // pattern 37's output overflows
  RecordingHooks hooks;
  UnitStats stats;
  const StepOutcome outcome = FirstPass(testNet, Patterns(), stats, hooks);
  EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcome.pass, AnalysisPass::kFirstPass);
  EXPECT_EQ(outcome.pattern, 33);
  EXPECT_EQ(outcome.row, 0);
  EXPECT_EQ(env_.console.out, "");
}

TEST_P(EngineFaultTest, TheFitsReturnTheirPassesFaultAndTheirUnitsFault) {
  FarPatternNetwork(env_, 1.0f);
  RecordingHooks hooks;
  UnitStats stats;
  ASSERT_TRUE(FirstPass(testNet, Patterns(), stats, hooks).Completed());

  // The fits' pass meets what the first pass did not: a hidden net input
  // past the largest real, in pattern 37.
  Wi(2, 1, 1) = 1e38f;
  UnitFits fits;
  StepOutcome outcome = FitUnits(testNet, Patterns(), stats, fits, hooks);
  EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcome.pass, AnalysisPass::kFits);
  EXPECT_EQ(outcome.pattern, 33);
  EXPECT_EQ(outcome.unit, 0);

  // A scale no first pass gives makes the unit's power sums too large for
  // its normal equations.
  Wi(2, 1, 1) = 1.0f;
  stats.NetScale(1) = 1e30f;
  RewindFile(kStoreChannel);
  outcome = FitUnits(testNet, Patterns(), stats, fits, hooks);
  EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcome.pass, AnalysisPass::kFits);
  EXPECT_EQ(outcome.pattern, 0);
  EXPECT_EQ(outcome.unit, 1);
}

TEST_P(EngineFaultTest, TheSensitivitiesReturnTheirFault) {
  FarPatternNetwork(env_, 1.0f);
  RecordingHooks hooks;
  UnitStats stats;
  UnitFits fits;
  ASSERT_TRUE(FirstPass(testNet, Patterns(), stats, hooks).Completed());
  ASSERT_TRUE(FitUnits(testNet, Patterns(), stats, fits, hooks).Completed());
  Wh(3, 2, 1, 1) = 3e38f;  // its square is past the largest real
  OutputSensitivities sens;
  const StepOutcome outcome = Sensitivities(testNet, fits, sens);
  EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcome.pass, AnalysisPass::kSensitivities);
}

// The table measures all its rows in one pass when no straight-line fit is
// singular, and row by row, each network built just before its pass, when
// one is (the dead unit 2): either way it returns the fault of its cut
// list and of its row.
TEST_P(EngineFaultTest, TheTableReturnsTheFaultOfItsCutListAndOfItsRow) {
  for (bool rowByRow : {false, true}) {
    SCOPED_TRACE(rowByRow ? "row by row" : "all rows at once");
    FarPatternNetwork(env_, 1.0f, rowByRow);
    RecordingHooks hooks;
    Prepared p = Prepare(Patterns(), hooks);
    ASSERT_EQ(LinearFitsAreQuiet(p.stats, p.fits), !rowByRow);
    Pruning pruning;

    UnitFits huge = p.fits;
    huge.FitErr(1, 1) = 3.4028235e38f;  // the first cut is past the largest real
    hooks.events.clear();
    StepOutcome outcome = MeasureTable(testNet, Patterns(), p.stats, huge, 1.0f, pruning, hooks);
    EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
    EXPECT_EQ(outcome.pass, AnalysisPass::kCutList);
    EXPECT_EQ(hooks.events, "");

    // Row 1 makes every unit linear: with so large a scale unit 1's
    // straight line overflows in pattern 37 alone (the others sit at the
    // mean). Row by row, the dead unit's singular fit is told as its
    // network is built, before the pass.
    UnitStats scaled = p.stats;
    scaled.NetMean(1) = 0.0f;
    scaled.NetScale(1) = 1e37f;
    outcome = MeasureTable(testNet, Patterns(), scaled, p.fits, 1.0f, pruning, hooks);
    EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
    EXPECT_EQ(outcome.pass, AnalysisPass::kTableRow);
    EXPECT_EQ(outcome.row, 1);
    EXPECT_EQ(outcome.pattern, 33);
    EXPECT_EQ(hooks.events, rowByRow ? "TS2" : "T");
  }
  EXPECT_EQ(env_.console.out, "");
}

TEST_P(EngineFaultTest, ThePrunedNetworkReturnsItsFault) {
  FarPatternNetwork(env_, 1.0f);
  RecordingHooks hooks;
  Prepared p = Prepare(Patterns(), hooks);
  Pruning pruning;
  ASSERT_TRUE(MeasureTable(testNet, Patterns(), p.stats, p.fits, 1.0f, pruning, hooks).Completed());
  // The row of no kept unit, its one unit folded into the output with a
  // slope so large that the output's input weight goes past the largest
  // real.
  pruning.Nreq = 0;
  p.stats.NetScale(1) = 3e38f;
  Wi(2, 1, 1) = 1e3f;
  const StepOutcome outcome = BuildPrunedNetwork(testNet, p.stats, p.fits, pruning, hooks);
  EXPECT_EQ(outcome.fault, ArithmeticFault::kOverflow);
  EXPECT_EQ(outcome.pass, AnalysisPass::kPrunedNetwork);
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndSources, EngineFaultTest,
                         ::testing::Combine(::testing::ValuesIn(testing::kTestedThreadCounts),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "_threads_" +
                                  (std::get<1>(info.param) ? "rows" : "store");
                         });

class EngineStoreFaultTest : public ::testing::TestWithParam<int> {};

// The store's record 201 (of 300, 5 reals each) changed by another program
// before a pass: each pass that reads the store gives back the error that
// reading it in turn meets there, with its pass and row, and tells no row.
TEST_P(EngineStoreFaultTest, EveryPassReturnsTheStoresReadErrorWithItsRecord) {
  testing::ScopedThreads scoped(GetParam());
  AnalysisEnv env;
  MakeAnalysedNetwork(env);
  const std::string good = env.dir.Read("junk1");
  const std::size_t closing = 1 + 201 * (2 + 5 * sizeof(float)) - 1;  // record 201's last byte
  std::string damaged = good;
  damaged[closing] = 'x';
  const auto put = [&](const std::string& bytes) {
    env.dir.Put("junk1", bytes);
    RewindFile(kStoreChannel);
  };
  const auto expectReadError = [&](const StepOutcome& outcome, AnalysisPass pass, int32_t row) {
    EXPECT_FALSE(outcome.Completed());
    EXPECT_EQ(outcome.readError.number, 6419);
    EXPECT_EQ(outcome.readError.file, ChannelName(kStoreChannel));
    EXPECT_EQ(outcome.readError.record, 201);
    EXPECT_EQ(outcome.fault, ArithmeticFault::kNone);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.pass, pass);
    EXPECT_EQ(outcome.row, row);
  };
  RecordingHooks hooks;
  UnitStats stats;
  put(damaged);
  expectReadError(FirstPass(testNet, TestPatterns(), stats, hooks), AnalysisPass::kFirstPass, 0);
  put(good);
  ASSERT_TRUE(FirstPass(testNet, TestPatterns(), stats, hooks).Completed());
  UnitFits fits;
  put(damaged);
  expectReadError(FitUnits(testNet, TestPatterns(), stats, fits, hooks), AnalysisPass::kFits, 0);
  put(good);
  ASSERT_TRUE(FitUnits(testNet, TestPatterns(), stats, fits, hooks).Completed());
  OutputSensitivities sens;
  ASSERT_TRUE(Sensitivities(testNet, fits, sens).Completed());
  Pruning pruning;
  put(damaged);
  hooks.events.clear();
  expectReadError(MeasureTable(testNet, TestPatterns(), stats, fits, 1e-3f, pruning, hooks),
                  AnalysisPass::kTableRow, 1);
  EXPECT_EQ(hooks.events, "T");
  EXPECT_EQ(env.console.out, "");
}

INSTANTIATE_TEST_SUITE_P(Threads, EngineStoreFaultTest,
                         ::testing::ValuesIn(testing::kTestedThreadCounts),
                         [](const auto& info) { return std::to_string(info.param) + "_threads"; });

}  // namespace
}  // namespace vorlix
