// wide_networks_test.cc: the engine on networks wider than the dialogue
// takes, against the values the reference model computed for them
// (tests/data/wide/, format in tests/reference/README.md): the original
// MSE, the low-variance units, the singular fits, every table row and
// layer-removal row, Nreq and the pruned network, bit for bit, from rows
// in memory and from the pattern store, at every tested thread cap.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/engine.h"
#include "analysis_support.h"
#include "core/network.h"
#include "parallel/pool.h"
#include "pattern_store.h"
#include "run_vorlix.h"
#include "scoped_threads.h"

namespace vorlix {
namespace {

using testing::AnalysisEnv;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Hex(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", std::bit_cast<uint32_t>(value));
  return text;
}

float FromHex(const std::string& hex) {
  return std::bit_cast<float>(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
}

// The network as network.txt and pruned.txt write it: its units, then the
// weight from every lower layer (zero where no source layer feeds it), then
// the thresholds.
std::vector<std::string> NetworkLines(const Network& net) {
  std::vector<std::string> lines;
  std::string units = "units";
  for (int k = 1; k <= net.Nl; ++k) units += " " + std::to_string(net.Nu(k));
  lines.push_back(units);
  std::vector<std::string> weights, thresholds;
  for (int k = 2; k <= net.Nl; ++k) {
    for (int j = 1; j < k; ++j)
      for (int i = 1; i <= net.Nu(k); ++i)
        for (int l = 1; l <= net.Nu(j); ++l)
          weights.push_back(Hex(j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l)));
    for (int i = 1; i <= net.Nu(k); ++i) thresholds.push_back(Hex(net.Th(k, i)));
  }
  lines.push_back("weights " + std::to_string(weights.size()));
  lines.insert(lines.end(), weights.begin(), weights.end());
  lines.push_back("thresholds " + std::to_string(thresholds.size()));
  lines.insert(lines.end(), thresholds.begin(), thresholds.end());
  return lines;
}

// network.txt into net, as after its weights file is read (every Ls 1).
void ReadNetwork(const std::vector<std::string>& lines, Network& net) {
  std::istringstream units(lines.at(0));
  std::string word;
  units >> word;
  ASSERT_EQ(word, "units");
  for (int32_t n; units >> n;) net.Nu(++net.Nl) = n;
  for (int k = 2; k <= net.Nl; ++k) net.Ls(k) = 1;
  std::size_t at = 2;  // after "weights W"
  for (int k = 2; k <= net.Nl; ++k)
    for (int j = 1; j < k; ++j)
      for (int i = 1; i <= net.Nu(k); ++i)
        for (int l = 1; l <= net.Nu(j); ++l)
          (j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l)) = FromHex(lines.at(at++));
  ++at;  // "thresholds T"
  for (int k = 2; k <= net.Nl; ++k)
    for (int i = 1; i <= net.Nu(k); ++i) net.Th(k, i) = FromHex(lines.at(at++));
  // Reading it back gives the file: the counts and the order agree.
  ASSERT_EQ(NetworkLines(net), lines);
}

std::vector<testing::Pattern> ReadPatterns(const std::vector<std::string>& lines) {
  std::istringstream head(lines.at(0));
  std::string word;
  int count = 0, nin = 0, nout = 0;
  head >> word >> count >> word >> nin >> word >> nout;
  std::vector<testing::Pattern> patterns;
  for (int p = 1; p <= count; ++p) {
    std::istringstream values(lines.at(p));
    testing::Pattern pattern;
    std::string hex;
    for (int v = 0; v < nin + nout && values >> hex; ++v)
      (v < nin ? pattern.x : pattern.dout).push_back(FromHex(hex));
    patterns.push_back(pattern);
  }
  return patterns;
}

// What the hooks are told: the rows and removal rows as expected.txt writes
// them, and the singular fits.
class CollectingHooks : public AnalysisHooks {
 public:
  void SingularFit(int32_t) override { ++singular; }
  void LayerRemovalBegins(int32_t k) override { removedLayer = k; }
  void RowMeasured(const TableRow& row) override {
    const std::string counts = std::to_string(row.nh1) + " " + std::to_string(row.nh2) + " " +
                               std::to_string(row.nh1 + row.nh2) + " " + Hex(row.mse);
    if (removedLayer == 0)
      rows.push_back("row " + counts);
    else
      removals.push_back("removal " + std::to_string(removedLayer) + " " + counts);
  }

  int singular = 0;
  int32_t removedLayer = 0;
  std::vector<std::string> rows, removals;
};

// The first line where got and expected differ, or "" when none does.
std::string FirstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& expected) {
  for (std::size_t n = 0; n < got.size() || n < expected.size(); ++n) {
    const std::string g = n < got.size() ? got[n] : "(none)";
    const std::string e = n < expected.size() ? expected[n] : "(none)";
    if (g != e)
      return "line " + std::to_string(n + 1) + ": engine \"" + g + "\", reference \"" + e + "\"";
  }
  return "";
}

// A case, the thread cap of its analysis and whether its patterns are rows
// in memory (else the store).
class WideNetworkTest : public ::testing::TestWithParam<std::tuple<std::string, int, bool>> {};

TEST_P(WideNetworkTest, GivesTheReferenceModelsValues) {
  const auto& [name, threads, inMemory] = GetParam();
  const std::string folder = "wide/" + name + "/";
  const std::vector<std::string> expected = Lines(testing::ReadTestData(folder + "expected.txt"));
  const std::vector<std::string> expectedPruned =
      Lines(testing::ReadTestData(folder + "pruned.txt"));
  ASSERT_GE(expected.size(), 1u);
  const float maxMse = FromHex(expected[0].substr(std::string("max_mse ").size()));

  AnalysisEnv env;
  const auto net = std::make_unique<Network>();
  ReadNetwork(Lines(testing::ReadTestData(folder + "network.txt")), *net);
  env.WriteStore(ReadPatterns(Lines(testing::ReadTestData(folder + "patterns.txt"))));
  const PatternSource patterns = env.Patterns(inMemory);
  if (inMemory) CloseFile(kStoreChannel, Disposition::kDelete);  // no pass can read the store

  testing::ScopedThreads pool(7);
  const ThreadCap cap(threads);
  CollectingHooks hooks;
  const auto stats = std::make_unique<UnitStats>();
  const auto fits = std::make_unique<UnitFits>();
  const auto sens = std::make_unique<OutputSensitivities>();
  const auto pruning = std::make_unique<Pruning>();
  ASSERT_TRUE(FirstPass(*net, patterns, *stats, hooks).Completed());
  ASSERT_TRUE(FitUnits(*net, patterns, *stats, *fits, hooks).Completed());
  ASSERT_TRUE(Sensitivities(*net, *fits, *sens).Completed());
  ASSERT_TRUE(MeasureTable(*net, patterns, *stats, *fits, maxMse, *pruning, hooks).Completed());

  std::vector<std::string> got = {"max_mse " + Hex(maxMse), "orig_mse " + Hex(stats->OriginalMSE)};
  std::string lowVariance = "low_variance " + std::to_string(stats->LowVarianceCount);
  for (int n = 1; n <= stats->LowVarianceCount; ++n)
    lowVariance += " " + std::to_string(stats->LowVariance(n));
  got.push_back(lowVariance);
  got.push_back("singular " + std::to_string(hooks.singular));
  got.insert(got.end(), hooks.rows.begin(), hooks.rows.end());
  got.insert(got.end(), hooks.removals.begin(), hooks.removals.end());
  got.push_back("nreq " + std::to_string(pruning->Nreq));
  EXPECT_EQ(FirstDifference(got, expected), "");

  ASSERT_TRUE(BuildPrunedNetwork(*net, *stats, *fits, *pruning, hooks).Completed());
  EXPECT_EQ(FirstDifference(NetworkLines(*net), expectedPruned), "") << "pruned network";
  // No fit of these cases meets an all-zero row, in the table or in the pruning.
  EXPECT_EQ(hooks.singular, 0);
  EXPECT_EQ(env.console.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WideNetworkTest,
                         ::testing::Combine(::testing::Values("h64x64", "h256", "h256x256"),
                                            ::testing::ValuesIn(testing::kTestedThreadCounts),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_threads_" +
                                  (std::get<2>(info.param) ? "rows" : "store");
                         });

}  // namespace
}  // namespace vorlix
