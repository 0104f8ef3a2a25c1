// analysis_bits.cc: a whole analysis on rows in memory, as bits.
#include "analysis_bits.h"

#include <bit>

#include "analysis/engine.h"
#include "parallel/pool.h"

namespace vorlix::testing {
namespace {

// What the hooks are told, in order; atPoll runs at every stop check.
class RecordingHooks : public AnalysisHooks {
 public:
  explicit RecordingHooks(const std::function<void()>& atPoll) : atPoll_(atPoll) {}
  void SingularFit(int32_t unit) override {
    // Each call puts a mark before its value: 1 and the unit here, 2 for the table, 10 + k for a
    // layer. Only RowMeasured adds its four words unmarked, so the list serves to compare two runs
    // word by word, not to be read back.
    told.push_back(1);
    told.push_back(static_cast<uint32_t>(unit));
  }
  void TableBegins() override { told.push_back(2); }
  void LayerRemovalBegins(int32_t k) override { told.push_back(10 + k); }
  void RowMeasured(const TableRow& row) override {
    // The error goes in as its bit pattern, so two runs that differ in the last bit of a float
    // give different lists.
    for (uint32_t v : {static_cast<uint32_t>(row.row), std::bit_cast<uint32_t>(row.mse),
                       static_cast<uint32_t>(row.nh1), static_cast<uint32_t>(row.nh2)})
      told.push_back(v);
  }
  bool StopRequested() override {
    // An empty std::function would throw when called, and empty is the default that Analyse passes
    // on.
    if (atPoll_) atPoll_();
    return false;
  }
  std::vector<uint32_t> told;

 private:
  // A reference, not a copy: the function must outlive the hooks.
  const std::function<void()>& atPoll_;
};

}  // namespace

// The order of the draws fixes the network for a given seed: per unit the input weights, then the
// hidden ones, then the threshold. Reordering the loops gives another network from the same seed.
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

Rows::Rows(const Network& net, int count, std::mt19937& rng) : count(count) {
  // All inputs are drawn before the first target. The targets are random too, not outputs of the
  // network, so its error on these rows is not small by design.
  std::uniform_real_distribution<float> in(-2.0f, 2.0f);
  std::uniform_real_distribution<float> out(0.1f, 0.9f);
  inputs.resize(static_cast<std::size_t>(count) * net.Nin());
  targets.resize(static_cast<std::size_t>(count) * net.Nout());
  for (float& x : inputs) x = in(rng);
  for (float& d : targets) d = out(rng);
}

std::vector<uint32_t> Analyse(const Network& original, const Rows& rows, int threads,
                              const std::function<void()>& atPoll) {
  const ThreadCap cap(threads);
  // The build at the end rewrites the network in place, so the steps work on a copy and the caller
  // can run the same original again with another thread count.
  auto net = std::make_unique<Network>(original);
  const PatternSource patterns = rows.Source(*net);
  RecordingHooks hooks(atPoll);
  // An alias of the hooks' own list, so calls and results lie in the order in which they happened.
  // Returning it copies the list before the hooks are destroyed.
  std::vector<uint32_t>& bits = hooks.told;
  // True when the step stopped early, after adding five words that tell where and why; a completed
  // step adds nothing. Each step below reads what the earlier ones filled in, so the run ends at
  // the first such outcome.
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
  // Read after the build, so these are the sizes of the pruned network; they also set how many
  // thresholds and weights follow.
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

}  // namespace vorlix::testing
