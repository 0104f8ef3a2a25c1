// two_engines_test.cc: two analyses of different networks on rows in
// memory, run on two threads of one process at once, each with a thread
// cap of its own over the one pool, give the bits that each gives alone:
// their statistics, fits, table rows, chosen row and pruned network, and a
// fault that one of them meets, with its place; and a pass keeps its
// threads when the pool grows meanwhile.
#include <gtest/gtest.h>

#include <barrier>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/engine.h"
#include "scoped_threads.h"

namespace vorlix {
namespace {

// A network of the given unit counts (3 or 4 layers), every layer fed by
// all lower ones, with random weights and thresholds of about `scale`.
std::unique_ptr<Network> RandomNetwork(const std::vector<int>& units, std::mt19937& rng,
                                       float scale) {
  std::uniform_real_distribution<float> weight(-scale, scale);
  auto net = std::make_unique<Network>();
  net->Nl = static_cast<int32_t>(units.size());
  for (int k = 1; k <= net->Nl; ++k) net->Nu(k) = units[static_cast<std::size_t>(k - 1)];
  for (int k = 2; k <= net->Nl; ++k) {
    net->Ls(k) = 1;
    for (int i = 1; i <= net->Nu(k); ++i) {
      for (int l = 1; l <= net->Nu(1); ++l) net->Wi(k, i, l) = weight(rng);
      for (int j = 2; j < k; ++j)
        for (int l = 1; l <= net->Nu(j); ++l) net->Wh(k, j, i, l) = weight(rng);
      net->Th(k, i) = weight(rng);
    }
  }
  return net;
}

// Rows of random inputs in [-2, 2] and desired outputs in [0.1, 0.9].
struct Rows {
  Rows(const Network& net, int count, std::mt19937& rng) : count(count) {
    std::uniform_real_distribution<float> in(-2.0f, 2.0f);
    std::uniform_real_distribution<float> out(0.1f, 0.9f);
    inputs.resize(static_cast<std::size_t>(count) * net.Nin());
    targets.resize(static_cast<std::size_t>(count) * net.Nout());
    for (float& x : inputs) x = in(rng);
    for (float& d : targets) d = out(rng);
  }
  PatternSource Source(const Network& net) const {
    return PatternSource::Rows(inputs.data(), net.Nin(), targets.data(), net.Nout(), count);
  }
  int count;
  std::vector<float> inputs;
  std::vector<float> targets;
};

// What the hooks are told, in order; atPoll runs at every stop check.
class RecordingHooks : public AnalysisHooks {
 public:
  explicit RecordingHooks(const std::function<void()>& atPoll) : atPoll_(atPoll) {}
  void SingularFit() override { told.push_back(1); }
  void TableBegins() override { told.push_back(2); }
  void LayerRemovalBegins(int32_t k) override { told.push_back(10 + k); }
  void RowMeasured(const TableRow& row) override {
    for (uint32_t v : {static_cast<uint32_t>(row.row), std::bit_cast<uint32_t>(row.mse),
                       static_cast<uint32_t>(row.nh1), static_cast<uint32_t>(row.nh2)})
      told.push_back(v);
  }
  bool StopRequested() override {
    if (atPoll_) atPoll_();
    return false;
  }
  std::vector<uint32_t> told;

 private:
  const std::function<void()>& atPoll_;
};

// Every result of an analysis in bits, the hooks' calls among them, up to
// the outcome of the step that did not complete (when one did not).
std::vector<uint32_t> Analyse(const Network& original, const Rows& rows, int threads,
                              const std::function<void()>& atPoll = {}) {
  const ThreadCap cap(threads);
  auto net = std::make_unique<Network>(original);
  const PatternSource patterns = rows.Source(*net);
  RecordingHooks hooks(atPoll);
  std::vector<uint32_t>& bits = hooks.told;
  const auto ended = [&bits](const StepOutcome& outcome) {
    if (outcome.Completed()) return false;
    for (uint32_t v : {static_cast<uint32_t>(outcome.fault), static_cast<uint32_t>(outcome.pass),
                       static_cast<uint32_t>(outcome.row), static_cast<uint32_t>(outcome.pattern),
                       static_cast<uint32_t>(outcome.unit)})
      bits.push_back(v);
    return true;
  };
  auto stats = std::make_unique<UnitStats>();
  auto fits = std::make_unique<UnitFits>();
  auto sens = std::make_unique<OutputSensitivities>();
  auto pruning = std::make_unique<Pruning>();
  if (ended(FirstPass(*net, patterns, *stats, hooks))) return bits;
  bits.push_back(std::bit_cast<uint32_t>(stats->OriginalMSE));
  for (int u = 1; u <= stats->NhTotal; ++u) {
    bits.push_back(std::bit_cast<uint32_t>(stats->NetMean(u)));
    bits.push_back(std::bit_cast<uint32_t>(stats->NetScale(u)));
  }
  if (ended(FitUnits(*net, patterns, *stats, *fits, hooks))) return bits;
  if (ended(Sensitivities(*net, *fits, *sens))) return bits;
  for (int u = 1; u <= stats->NhTotal; ++u)
    for (int d = 0; d <= kPmax; ++d) bits.push_back(std::bit_cast<uint32_t>(fits->FitErr(u, d)));
  if (ended(MeasureTable(*net, patterns, *stats, *fits, 0.05f, *pruning, hooks))) return bits;
  bits.push_back(static_cast<uint32_t>(pruning->Nreq));
  if (ended(BuildPrunedNetwork(*net, *stats, *fits, *pruning, hooks))) return bits;
  for (int k = 1; k <= net->Nl; ++k) bits.push_back(static_cast<uint32_t>(net->Nu(k)));
  for (int k = 2; k <= net->Nl; ++k) {
    for (int i = 1; i <= net->Nu(k); ++i) {
      bits.push_back(std::bit_cast<uint32_t>(net->Th(k, i)));
      for (int l = 1; l <= net->Nu(1); ++l)
        bits.push_back(std::bit_cast<uint32_t>(net->Wi(k, i, l)));
      for (int j = 2; j < k; ++j)
        for (int l = 1; l <= net->Nu(j); ++l)
          bits.push_back(std::bit_cast<uint32_t>(net->Wh(k, j, i, l)));
    }
  }
  return bits;
}

struct Case {
  std::unique_ptr<Network> net;
  std::unique_ptr<Rows> rows;
  int threads;  // the analysis's cap
};

// Two cases analysed at once, each on a thread of its own, both started
// together.
void AnalyseAtOnce(const Case& a, const Case& b, std::vector<uint32_t>& gotA,
                   std::vector<uint32_t>& gotB) {
  std::barrier start(2);
  std::thread first([&] {
    start.arrive_and_wait();
    gotA = Analyse(*a.net, *a.rows, a.threads);
  });
  std::thread second([&] {
    start.arrive_and_wait();
    gotB = Analyse(*b.net, *b.rows, b.threads);
  });
  first.join();
  second.join();
}

TEST(TwoEnginesTest, TwoAnalysesAtOnceGiveTheBitsOfEachAlone) {
  std::mt19937 rng(11);
  // A four-layer network over three chunks of patterns, a three-layer one
  // over two, and the three-layer one again with a pattern whose net
  // inputs overflow in its first pass.
  Case deep{RandomNetwork({5, 9, 6, 2}, rng, 1.5f), nullptr, 3};
  deep.rows = std::make_unique<Rows>(*deep.net, 9000, rng);
  Case wide{RandomNetwork({3, 14, 1}, rng, 1.0f), nullptr, 7};
  wide.rows = std::make_unique<Rows>(*wide.net, 5000, rng);
  Case faulting{std::make_unique<Network>(*wide.net), std::make_unique<Rows>(*wide.rows), 2};
  faulting.net->Wi(2, 1, 1) = 1e30f;
  faulting.rows->inputs[3 * 4321] = 1e30f;  // pattern 4322's first input

  const testing::ScopedThreads pool(7);
  const std::vector<uint32_t> deepAlone = Analyse(*deep.net, *deep.rows, 1);
  const std::vector<uint32_t> wideAlone = Analyse(*wide.net, *wide.rows, 1);
  const std::vector<uint32_t> faultAlone = Analyse(*faulting.net, *faulting.rows, 1);
  // The faulting case ends in its first pass, with an overflow in the
  // block of patterns 4321..4336.
  const std::vector<uint32_t> fault = {static_cast<uint32_t>(ArithmeticFault::kOverflow),
                                       static_cast<uint32_t>(AnalysisPass::kFirstPass), 0, 4321, 0};
  ASSERT_GE(faultAlone.size(), fault.size());
  EXPECT_EQ(std::vector<uint32_t>(faultAlone.end() - 5, faultAlone.end()), fault);
  EXPECT_GT(deepAlone.size(), 200u);
  EXPECT_GT(wideAlone.size(), 200u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint32_t> gotDeep, gotWide, gotFault;
    AnalyseAtOnce(deep, wide, gotDeep, gotWide);
    EXPECT_EQ(gotDeep, deepAlone);
    EXPECT_EQ(gotWide, wideAlone);
    AnalyseAtOnce(deep, faulting, gotDeep, gotFault);
    EXPECT_EQ(gotDeep, deepAlone);
    EXPECT_EQ(gotFault, faultAlone);
  }
}

// The pool made larger by another caller between two tasks of a pass: the
// pass goes on with the threads it started with (its per-thread scratch
// is made for them), and gives the bits of a run alone.
TEST(TwoEnginesTest, APoolMadeLargerDuringAPassGivesItNoMoreThreads) {
  std::mt19937 rng(5);
  const std::unique_ptr<Network> net = RandomNetwork({4, 8, 5, 2}, rng, 1.5f);
  const Rows rows(*net, 9000, rng);
  std::vector<uint32_t> alone;
  {
    const testing::ScopedThreads pool(1);
    alone = Analyse(*net, rows, 1);
  }
  const testing::ScopedThreads pool(2);
  int polls = 0;
  const std::vector<uint32_t> got =
      Analyse(*net, rows, 7, [&polls] { SetThreadCount(++polls % 2 == 1 ? 7 : 2); });
  EXPECT_EQ(polls, 9);  // three passes over three chunks
  EXPECT_EQ(got, alone);
}

}  // namespace
}  // namespace vorlix
