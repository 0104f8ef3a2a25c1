// analysis_support.h: fixtures for the analysis tests: captured console,
// scripted replies, a pattern store and report file in a fresh temporary
// directory, generated networks, and plain one-pattern reference passes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/pruning_table.h"
#include "console_fakes.h"
#include "eval/evaluate_unit.h"
#include "eval/original_performance.h"
#include "pattern_store.h"
#include "temp_dir.h"
#include "test_network.h"

namespace vorlix::testing {

/// Clears the test network and the pattern count (the analyses' results
/// are values that each test builds or takes from the steps).
void ResetTables();

/// A fresh temporary directory holding the pattern store (channel 3) and the
/// report file (channel 40); the console is captured and fed from `replies`.
class AnalysisEnv {
 public:
  AnalysisEnv();
  ~AnalysisEnv();
  /// Writes the patterns as the store's records, rewound, and sets Nv;
  /// keeps them as rows in memory too.
  void WriteStore(const std::vector<Pattern>& patterns);
  /// The patterns written last: the store, or the same rows in memory.
  PatternSource Patterns(bool inMemory) const { return inMemory ? rows.Source() : TestPatterns(); }
  /// Closes the report channel and returns the report file's bytes.
  std::string Report();

  PatternRows rows;
  CaptureSink console;
  StringSource replies;
  TempDir dir;
};

/// A network of the given unit counts (3 or 4 layers), every layer fed by
/// all lower ones, with random weights and thresholds of about `scale`.
void MakeNetwork(const std::vector<int>& units, std::mt19937& rng, float scale);

/// Random inputs in [-2, 2] and desired outputs of the network plus noise.
std::vector<Pattern> MakePatterns(int count, std::mt19937& rng, float noise);

/// The plain reference of the row evaluation: the store read record by
/// record, EvaluateUnit (kNetInputOnly) unit by unit, activations by the
/// Role and Coef of pruning, linear units standardized by stats.
float ReferenceApproxMSE(const UnitStats& stats, const Pruning& pruning);

/// One pattern through the network of a table row (as the reference pass).
std::vector<float> ApproxOutputs(const UnitStats& stats, const Pruning& pruning,
                                 const std::vector<float>& x);

/// The network's training MSE, EvaluateUnit with kWithActivation pattern by pattern.
float ReferenceMSE();

/// The row network's activations for the pattern in values.X (EvaluateUnit, kNetInputOnly).
void ApproxForward(const UnitStats& stats, const Pruning& pruning, UnitValues& values);

/// Outputs of the network for one input vector (EvaluateUnit, flag 1), its
/// units' values left in values.
std::vector<float> NetworkOutputs(const std::vector<float>& x, UnitValues& values);
std::vector<float> NetworkOutputs(const std::vector<float>& x);

/// Console bytes of records shown on a fresh console, one after the other:
/// each record without its control character, CR LF between them.
std::string ConsoleLines(const std::vector<std::string>& records);

/// Text-file bytes of records: each followed by CR LF.
std::string FileLines(const std::vector<std::string>& records);

}  // namespace vorlix::testing
