// analyse.h: the whole pruning analysis of a network on patterns in
// memory, as vorlix-prune and the Python module run it: the engine's steps
// in order, each table row's network measured on the validation patterns
// too and folded for its size, and the folded network of a chosen row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eval/analysis_step.h"
#include "tools/onnx/mlp.h"
#include "tools/onnx/model_writer.h"
#include "tools/prune/prune_table.h"

namespace vorlix::prune {

/// Patterns held by the caller: pattern p (0-based) has the inputs
/// inputs[p * Nin .. p * Nin + Nin - 1] and the targets
/// targets[p * Nout .. p * Nout + Nout - 1]. They must stay unchanged while
/// an analysis reads them.
struct PatternRows {
  const float* inputs = nullptr;
  const float* targets = nullptr;
  int64_t count = 0;
};

/// How an analysis runs and what it reports while it runs.
struct AnalysisOptions {
  /// At most this many threads (the pool's, SetThreadCount); 0 for all of
  /// the pool's.
  int threads = 0;
  /// The accuracy columns of the table (a forward pass of every row's
  /// folded network over the patterns).
  bool accuracy = false;
  /// The model a row's parameters are counted for (ModelParameters); its
  /// omitZeroBlocks is set, as -o OUT.onnx writes.
  onnx_tool::ModelLayout layout;
  /// Told each training-MSE row of the table as soon as it is measured
  /// (the layer-removal rows too), with the number of rows in all.
  std::function<void(int32_t measured, int32_t rows)> rowMeasured;
  /// Polled at least once a chunk of patterns: true stops the analysis.
  std::function<bool()> stopRequested;
};

/// How an analysis ended.
enum class AnalysisStatus {
  kDone,     // the table is complete
  kRefused,  // the network or the patterns cannot be analysed (reason)
  kFault,    // an arithmetic fault ended it (reason, outcome)
  kStopped,  // the stop check asked for the end
};

/// What the engine noticed while the analysis went on, in the order it
/// came: a hidden unit whose net input hardly varies over the patterns
/// (its variance taken as the least the engine divides by), or a hidden
/// unit's polynomial or straight-line fit that met a singular system (a
/// system with an all-zero row, solved with that row's coefficient taken
/// as 0), once for each such row.
struct Notice {
  enum class Kind { kLowVariance, kSingularFit };
  Kind kind = Kind::kLowVariance;
  /// The hidden unit, numbered across the hidden layers from 1 (as the
  /// dialogue numbers it).
  int32_t unit = 0;
  /// kSingularFit: the table row whose network was being built (1-based,
  /// the layer-removal rows after the table's), 0 in the units' fits.
  int32_t row = 0;
};

/// The notice as one line: "hidden unit 3 has var1 < 0" (the dialogue's
/// words), "hidden unit 3 has a singular matrix in its polynomial fits",
/// "hidden unit 3 has a singular matrix in its straight-line fit for table
/// row 4".
std::string NoticeText(const Notice& notice);

/// The engine's state after a completed analysis, for the folded networks
/// of its rows.
struct AnalysisState;

/// An analysis and what it gave.
class Analysis {
 public:
  Analysis();
  ~Analysis();
  Analysis(Analysis&&) noexcept;
  Analysis& operator=(Analysis&&) noexcept;

  AnalysisStatus Status() const { return status_; }
  /// One line for kRefused and kFault: what was refused, or the fault and
  /// where it arose ("overflow in table row 3 (patterns from 129)").
  const std::string& Reason() const { return reason_; }
  /// The fault's place as the engine gave it (kFault and kStopped).
  const StepOutcome& Outcome() const { return outcome_; }
  /// The table: complete for kDone (rows, layer removals, original), with
  /// no row chosen.
  const PruneTable& Table() const { return table_; }
  /// The engine's notices, in order, for every status but kRefused (those
  /// of the steps that ran).
  const std::vector<Notice>& Notices() const { return notices_; }

  /// The folded network of table row `row` (0-based, as Table().rows): the
  /// network the dialogue's save writes when that row is its choice and no
  /// two rows' scores tie (with ties the dialogue rebuilds the row of the
  /// cut after Nh rows; this is always the row given). Every layer fed by
  /// all lower layers (the structure and weights files' form). False with
  /// a one-line reason for an analysis not done or a row out of range.
  bool FoldedRow(int64_t row, onnx_tool::Mlp* net, std::string* err) const;

 private:
  friend Analysis Analyse(const onnx_tool::Mlp&, const PatternRows&, const PatternRows*,
                          const AnalysisOptions&);
  AnalysisStatus status_ = AnalysisStatus::kRefused;
  std::string reason_;
  StepOutcome outcome_;
  PruneTable table_;
  std::vector<Notice> notices_;
  std::unique_ptr<AnalysisState> state_;
};

/// Runs the analysis of net (sigmoid hidden layers, linear outputs, at most
/// the engine's units a layer) on the training patterns, and on the
/// validation patterns where given (nullptr for none): the original
/// network's MSE, parameters and accuracy, every table row with its kept
/// units, training and validation MSE, parameters of its folded network
/// and accuracy, and the layer-removal rows. Never ends the process, never
/// writes on the console.
Analysis Analyse(const onnx_tool::Mlp& net, const PatternRows& training,
                 const PatternRows* validation, const AnalysisOptions& options);

}  // namespace vorlix::prune
