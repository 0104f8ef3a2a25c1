// hook_environment_test.cc: the engine calls its caller's hooks in the
// caller's floating-point environment. A host that computes with its traps
// off (as an interpreter with an array library does) gives hooks that make
// NaNs, infinities and overflows in every call: the analysis on rows in
// memory ends with the bits that quiet hooks give, every hook call sees the
// host's traps (none) and rounding, and the flags the hooks raised are the
// host's afterwards. With the traps armed in a hook, the first 0.0/0.0 of
// it would end the process with SIGFPE.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analysis/engine.h"
#include "analysis_bits.h"
#include "scoped_threads.h"

namespace vorlix {
namespace {

using testing::RandomNetwork;
using testing::Rows;

// Records every hook call; a noisy one first divides zero by zero, divides
// by zero and overflows, and notes a call whose environment was not the
// host's: traps off, rounding upward.
class HostHooks : public AnalysisHooks {
 public:
  explicit HostHooks(bool noisy) : noisy_(noisy) {}

  void SingularFit(int32_t unit) override { Called("S" + std::to_string(unit)); }
  void TableBegins() override { Called("T"); }
  void LayerRemovalBegins(int32_t k) override { Called("L" + std::to_string(k)); }
  void RowMeasured(const TableRow& row) override {
    Called("R");
    rowMse.push_back(std::bit_cast<uint32_t>(row.mse));
  }
  bool StopRequested() override {
    Called("P");
    return false;
  }

  std::string events;
  std::vector<uint32_t> rowMse;
  int notTheHosts = 0;  // calls made in another environment than the host's

 private:
  void Called(const std::string& event) {
    events += event;
    if (fegetexcept() != 0 || fegetround() != FE_UPWARD) ++notTheHosts;
    if (!noisy_) return;
    volatile double zero = 0.0;
    volatile double one = 1.0;
    volatile double huge = 1e308;
    volatile double sink = zero / zero;
    sink = one / zero;
    sink = huge * huge;
    static_cast<void>(sink);
  }

  bool noisy_;
};

// The bits of a whole analysis of net on the rows, in the host's
// environment, with the flags that the analysis left raised.
struct HostRun {
  std::vector<uint32_t> bits;
  int flags = 0;
};

HostRun AnalyseInHost(const Network& original, const Rows& rows, HostHooks& hooks) {
  auto net = std::make_unique<Network>(original);
  const PatternSource patterns = rows.Source(*net);
  auto stats = std::make_unique<UnitStats>();
  auto fits = std::make_unique<UnitFits>();
  auto sens = std::make_unique<OutputSensitivities>();
  auto pruning = std::make_unique<Pruning>();
  fesetround(FE_UPWARD);
  feclearexcept(FE_ALL_EXCEPT);
  EXPECT_TRUE(FirstPass(*net, patterns, *stats, hooks).Completed());
  EXPECT_TRUE(FitUnits(*net, patterns, *stats, *fits, hooks).Completed());
  EXPECT_TRUE(Sensitivities(*net, *fits, *sens).Completed());
  // So large a MaxMSE chooses row 1, whose network BuildPrunedNetwork
  // builds again.
  EXPECT_TRUE(MeasureTable(*net, patterns, *stats, *fits, 1e30f, *pruning, hooks).Completed());
  EXPECT_TRUE(BuildPrunedNetwork(*net, *stats, *fits, *pruning, hooks).Completed());
  HostRun run;
  run.flags = fetestexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(fegetround(), FE_UPWARD);
  EXPECT_EQ(fegetexcept(), 0);
  fesetenv(FE_DFL_ENV);

  run.bits.push_back(std::bit_cast<uint32_t>(stats->OriginalMSE));
  for (int u = 1; u <= stats->NhTotal; ++u) {
    run.bits.push_back(std::bit_cast<uint32_t>(stats->NetScale(u)));
    for (int d = 0; d <= kPmax; ++d)
      run.bits.push_back(std::bit_cast<uint32_t>(fits->FitErr(u, d)));
  }
  run.bits.insert(run.bits.end(), hooks.rowMse.begin(), hooks.rowMse.end());
  run.bits.push_back(static_cast<uint32_t>(pruning->Nreq));
  for (int k = 2; k <= net->Nl; ++k) {
    for (int i = 1; i <= net->Nu(k); ++i) {
      run.bits.push_back(std::bit_cast<uint32_t>(net->Th(k, i)));
      for (int l = 1; l <= net->Nu(1); ++l)
        run.bits.push_back(std::bit_cast<uint32_t>(net->Wi(k, i, l)));
    }
  }
  return run;
}

struct Case {
  const char* name;
  bool deadUnit;         // unit 2 of layer 3 (hidden unit 7) with no weights
  const char* mustCall;  // hooks the analysis calls, each at least once
};

// The dead unit's fits are singular, so the table builds each row's
// network just before measuring it and SingularFit is called in the midst
// of the fits, of rows 1 to 9, of the row of layer 3 removed and of the
// pruned network; without it every row is measured in one pass.
const Case kCases[] = {
    {"dead_unit", true, "SPTRL"},
    {"all_units_live", false, "PTRL"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HookEnvironmentTest : public ::testing::TestWithParam<Case> {};

TEST_P(HookEnvironmentTest, HooksComputeInTheHostsEnvironmentAndChangeNoBit) {
  const Case& c = GetParam();
  std::mt19937 rng(5);
  const auto net = RandomNetwork({3, 5, 4, 2}, rng, 2.0f);
  if (c.deadUnit) {
    for (int l = 1; l <= net->Nu(1); ++l) net->Wi(3, 2, l) = 0.0f;
    for (int l = 1; l <= net->Nu(2); ++l) net->Wh(3, 2, 2, l) = 0.0f;
    net->Th(3, 2) = 0.0f;
  }
  const Rows rows(*net, 5000, rng);  // two chunks: the stop check is polled twice a pass
  for (int threads : testing::kTestedThreadCounts) {
    SCOPED_TRACE(threads);
    testing::ScopedThreads scoped(threads);
    HostHooks quiet(false);
    const HostRun expected = AnalyseInHost(*net, rows, quiet);
    HostHooks noisy(true);
    const HostRun got = AnalyseInHost(*net, rows, noisy);

    for (const char* hook = c.mustCall; *hook != '\0'; ++hook)
      EXPECT_NE(noisy.events.find(*hook), std::string::npos) << *hook;
    if (!c.deadUnit) {
      EXPECT_EQ(noisy.events.find('S'), std::string::npos);
    }
    EXPECT_EQ(noisy.events, quiet.events);
    EXPECT_EQ(got.bits, expected.bits);
    EXPECT_EQ(noisy.notTheHosts, 0);
    EXPECT_EQ(quiet.notTheHosts, 0);
    // The engine's own flags stay its own; the hooks' are the host's.
    EXPECT_EQ(expected.flags, 0);
    EXPECT_EQ(got.flags & kTrappedFaults, kTrappedFaults);
  }
}

INSTANTIATE_TEST_SUITE_P(Networks, HookEnvironmentTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlix
