// analyse.cc: the engine's steps over patterns in memory, the table rows
// measured on the validation patterns, and each row's network folded as
// the dialogue's save folds it.
#include "tools/prune/analyse.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/engine.h"
#include "eval/evaluate_unit.h"
#include "eval/pattern_scan.h"
#include "eval/pattern_source.h"
#include "parallel/pool.h"
#include "textio/arithmetic_faults.h"
#include "tools/onnx/data_file.h"
#include "tools/prune/accuracy.h"

namespace vorlix::prune {

/// The network as the engine holds it, the first pass's statistics, the
/// fits and the table's pruning, kept for the rows' folded networks.
struct AnalysisState {
  // FoldRow copies this network before changing it, so every row starts from the same weights.
  Network net;
  UnitStats stats;
  UnitFits fits;
  // Filled by MeasureTable. The validation rows and FoldRow rebuild their networks from copies of
  // it.
  Pruning pruning;
};

namespace {

using onnx_tool::Mlp;

// Returns a reference, so ToNetwork writes and FromNetwork reads through the same accessor.
// Weights from the input layer sit in Wi, which has no index for the source layer; those from
// hidden layers sit in Wh, which takes j too.
float& Weight(Network& net, int k, int j, int i, int l) {
  return j == 1 ? net.Wi(k, i, l) : net.Wh(k, j, i, l);
}

// net in the engine's value: every layer fed from layer 1 on (a block from
// a layer that does not feed it all zero), as the weights file reader
// leaves the dialogue's network.
void ToNetwork(const Mlp& mlp, Network& net) {
  net.Nl = mlp.nl;
  for (int k = 1; k <= mlp.nl; ++k) net.Nu(k) = mlp.nu[k];
  for (int k = 2; k <= mlp.nl; ++k) {
    // Declares the layer fed from layer 1 even when mlp.ls[k] is higher. The loop below writes no
    // weight for the lower source layers, so net must arrive with zeros there.
    net.Ls(k) = 1;
    // An Mlp block is row-major, one row for each receiving unit, and 0-based, while the engine
    // counts from 1. With nu[j] = 3, i = 2 and l = 1 the index is (2 - 1) * 3 + 1 - 1 = 3.
    for (int j = mlp.ls[k]; j < k; ++j)
      for (int i = 1; i <= mlp.nu[k]; ++i)
        for (int l = 1; l <= mlp.nu[j]; ++l)
          Weight(net, k, j, i, l) =
              mlp.w[k][j][static_cast<std::size_t>((i - 1) * mlp.nu[j] + l - 1)];
    for (int i = 1; i <= mlp.nu[k]; ++i) net.Th(k, i) = mlp.th[k][static_cast<std::size_t>(i - 1)];
  }
}

// The engine's network as layers fed by all lower layers.
Mlp FromNetwork(Network& net) {
  Mlp mlp;
  mlp.nl = net.Nl;
  for (int k = 1; k <= net.Nl; ++k) mlp.nu[k] = net.Nu(k);
  for (int k = 2; k <= net.Nl; ++k) {
    mlp.ls[k] = 1;
    // Appending by i and then l gives the same row-major layout that ToNetwork reads. It relies on
    // the blocks of the fresh Mlp being empty.
    for (int j = 1; j < k; ++j) {
      auto& w = mlp.w[k][j];
      for (int i = 1; i <= net.Nu(k); ++i)
        for (int l = 1; l <= net.Nu(j); ++l) w.push_back(Weight(net, k, j, i, l));
    }
    for (int i = 1; i <= net.Nu(k); ++i) mlp.th[k].push_back(net.Th(k, i));
  }
  return mlp;
}

// Looks only at the blocks from ls[k] on, the same ones that ToNetwork copies.
bool Finite(const Mlp& net) {
  for (int k = 2; k <= net.nl; ++k) {
    for (int j = net.ls[k]; j < k; ++j)
      for (float w : net.w[k][j])
        if (!std::isfinite(w)) return false;
    for (float t : net.th[k])
      if (!std::isfinite(t)) return false;
  }
  return true;
}

// Why the engine cannot take net, or "".
std::string NetworkRefusal(const Mlp& net) {
  // The layer count is tested before anything is indexed by layer. Analyse calls this before
  // ToNetwork, so no layer count or size above the engine's bounds is copied into its arrays.
  if (net.nl < 2 || net.nl > kMaxLayers) return "a network of 2 to 4 layers is needed";
  for (int k = 1; k <= net.nl; ++k)
    if (net.nu[k] > kMaxUnits)
      return "layer " + std::to_string(k) + " has " + std::to_string(net.nu[k]) +
             " units; the analysis takes at most " + std::to_string(kMaxUnits);
  if (!Finite(net)) return "a weight or threshold that is not a finite number";
  return "";
}

std::string PatternRefusal(const PatternRows& rows, const char* which) {
  if (rows.count < 1) return std::string("no ") + which + " patterns";
  // SourceOf narrows the count to 32 bits, so a count beyond the engine's limit has to be turned
  // away before that.
  if (rows.count > onnx_tool::kEngineMaxPatterns)
    return std::to_string(rows.count) + " " + which + " patterns; the analysis takes at most " +
           std::to_string(onnx_tool::kEngineMaxPatterns);
  return "";
}

// Any value but the two named cases, kNone included, ends in the default, so the text means
// something only once a fault is known.
const char* FaultName(ArithmeticFault fault) {
  switch (fault) {
    case ArithmeticFault::kDivideByZero:
      return "division by zero";
    case ArithmeticFault::kOverflow:
      return "overflow";
    default:
      return "invalid operation";
  }
}

const char* PassName(AnalysisPass pass) {
  switch (pass) {
    case AnalysisPass::kFirstPass:
      return "the first pass";
    case AnalysisPass::kUnitScales:
      return "the hidden units' scales";
    case AnalysisPass::kFits:
      return "the polynomial fits";
    case AnalysisPass::kSensitivities:
      return "the output sensitivities";
    case AnalysisPass::kCutList:
      return "the cut list";
    case AnalysisPass::kTableRow:
      return "table row";
    default:
      return "the pruned network";
  }
}

// "overflow in table row 3 (patterns from 129)", with " of the validation
// patterns" for a pass over those.
std::string FaultReason(const StepOutcome& outcome, bool validation) {
  std::string text = std::string("arithmetic fault: ") + FaultName(outcome.fault) + " in " +
                     PassName(outcome.pass);
  // PassName gives "table row" without a number, and only this pass gets one. A row set for
  // another pass can be read from Outcome() but is not in the text.
  if (outcome.pass == AnalysisPass::kTableRow) text.append(" ").append(std::to_string(outcome.row));
  if (outcome.unit > 0)
    text.append(" (hidden unit ").append(std::to_string(outcome.unit)).append(")");
  // A pattern of 0 means that no place is known. The validation patterns are then named in general
  // words instead of by a starting pattern.
  if (outcome.pattern > 0) {
    text += std::string(" (") + (validation ? "validation " : "") + "patterns from " +
            std::to_string(outcome.pattern) + ")";
  } else if (validation) {
    text += " on the validation patterns";
  }
  return text;
}

// The caller's observer and stop check as the engine's hooks, and the rows
// as they are measured.
class TableHooks : public AnalysisHooks {
 public:
  // Keeps a reference to the options, which must outlive the hooks; Analyse's own parameter does.
  TableHooks(const AnalysisOptions& options, int32_t rows) : options_(options), rows_(rows) {}

  void SingularFit(int32_t unit) override {
    Notice notice;
    notice.kind = Notice::Kind::kSingularFit;
    notice.unit = unit;
    // Takes the row to be the one after those measured so far: with 3 rows measured, the notice
    // names row 4. Before TableBegins it stays 0, which NoticeText reads as the units' polynomial
    // fits.
    if (inTable_) notice.row = static_cast<int32_t>(measured.size()) + 1;
    notices.push_back(notice);
  }
  void TableBegins() override { inTable_ = true; }
  // Labels every row measured from now on, until the next removal begins.
  void LayerRemovalBegins(int32_t k) override { removedLayer_ = k; }
  // measured and removed grow together, so one index means the same row in both. Analyse depends
  // on this when it separates table rows from layer removals.
  void RowMeasured(const vorlix::TableRow& row) override {
    measured.push_back(row);
    removed.push_back(removedLayer_);
    if (options_.rowMeasured) options_.rowMeasured(static_cast<int32_t>(measured.size()), rows_);
  }
  // Calling an empty std::function throws, so an absent stop check has to be tested first and
  // counts as no request.
  bool StopRequested() override { return options_.stopRequested && options_.stopRequested(); }

  std::vector<vorlix::TableRow> measured;
  std::vector<int32_t> removed;  // the engine's layer number, 0 for a table row
  std::vector<Notice> notices;

 private:
  const AnalysisOptions& options_;
  int32_t rows_;
  int32_t removedLayer_ = 0;
  bool inTable_ = false;  // the table's rows are being built and measured
};

// The hooks of the passes after the table: the stop check only.
class StopHooks : public AnalysisHooks {
 public:
  explicit StopHooks(const AnalysisOptions& options) : options_(options) {}
  bool StopRequested() override { return options_.stopRequested && options_.stopRequested(); }

 private:
  const AnalysisOptions& options_;
};

// The row widths come from net, so ToNetwork must have set its layer sizes before a source is
// made.
PatternSource SourceOf(const PatternRows& rows, const Network& net) {
  return PatternSource::Rows(rows.inputs, net.Nin(), rows.targets, net.Nout(),
                             static_cast<int32_t>(rows.count));
}

// The share of the patterns for which net's outputs are right.
float NetworkAccuracy(const Network& net, const PatternRows& rows) {
  const auto values = std::make_unique<UnitValues>();
  const int32_t nin = net.Nin();
  const int32_t nout = net.Nout();
  int64_t right = 0;
  for (int64_t p = 0; p < rows.count; ++p) {
    // Patterns count from 0 and units from 1: with nin = 3, p = 2 and l = 1 this reads inputs[6].
    // The layers are then evaluated in rising order, because a unit's inputs are the values of
    // lower layers.
    for (int l = 1; l <= nin; ++l) values->X(l) = rows.inputs[p * nin + l - 1];
    for (int k = 2; k <= net.Nl; ++k)
      for (int i = 1; i <= net.Nu(k); ++i)
        EvaluateUnit(net, k, i, net.Nl, kWithActivation, *values);
    // RightOutputs reads nout floats from this address on, so the output layer's activations must
    // lie side by side in UnitValues.
    if (RightOutputs(&values->Act(net.Nl, 1), rows.targets + p * nout, nout)) ++right;
  }
  // Divides by the count, which PatternRefusal has already required to be at least 1.
  return Accuracy(right, rows.count);
}

// The row's network (row 0-based) folded: BuildPrunedNetwork with Nreq the
// row's index, so that it rebuilds the row's own cut.
StepOutcome FoldRow(const AnalysisState& state, int64_t row, Network& net) {
  // The network, statistics and pruning are handed over as copies. The state is the same
  // afterwards, so rows can be folded in any order and more than once.
  net = state.net;
  UnitStats stats = state.stats;
  Pruning pruning = state.pruning;
  pruning.Nreq = static_cast<int32_t>(row);
  // Separate hooks, so that rebuilding a row does not add its notices a second time to those
  // collected for the table.
  AnalysisHooks quiet;
  return BuildPrunedNetwork(net, stats, state.fits, pruning, quiet);
}

}  // namespace

std::string NoticeText(const Notice& notice) {
  const std::string unit = "hidden unit " + std::to_string(notice.unit);
  if (notice.kind == Notice::Kind::kLowVariance) return unit + " has var1 < 0";
  if (notice.row == 0) return unit + " has a singular matrix in its polynomial fits";
  return unit + " has a singular matrix in its straight-line fit for table row " +
         std::to_string(notice.row);
}

// Defined here because AnalysisState is complete only in this file, and the unique_ptr member
// needs the complete type to delete it.
Analysis::Analysis() = default;
Analysis::~Analysis() = default;
Analysis::Analysis(Analysis&&) noexcept = default;
Analysis& Analysis::operator=(Analysis&&) noexcept = default;

bool Analysis::FoldedRow(int64_t row, Mlp* net, std::string* err) const {
  // Both tests are needed: a moved-from Analysis keeps its kDone status but has lost its state.
  if (status_ != AnalysisStatus::kDone || !state_) {
    *err = "the analysis is not complete";
    return false;
  }
  // Only table_.rows can be folded. The layer removals are in a list of their own and have no row
  // number here.
  if (row < 0 || row >= static_cast<int64_t>(table_.rows.size())) {
    *err = "row " + std::to_string(row) + " is not in the table (0 to " +
           std::to_string(table_.rows.size() - 1) + ")";
    return false;
  }
  // The rebuild goes into a local network and *net is assigned only after it completes, so a
  // refusal leaves the caller's network as it was.
  const auto folded = std::make_unique<Network>();
  const StepOutcome outcome = FoldRow(*state_, row, *folded);
  if (!outcome.Completed()) {
    *err = FaultReason(outcome, false);
    return false;
  }
  *net = FromNetwork(*folded);
  return true;
}

Analysis Analyse(const Mlp& mlp, const PatternRows& training, const PatternRows* validation,
                 const AnalysisOptions& options) {
  Analysis result;
  // The move must be spelled out: result is a captured reference here, and an Analysis cannot be
  // copied.
  const auto refuse = [&result](std::string reason) {
    result.status_ = AnalysisStatus::kRefused;
    result.reason_ = std::move(reason);
    return std::move(result);
  };
  // The first reason found is the one given: the network's, then the training patterns', then the
  // validation patterns'.
  std::string refusal = NetworkRefusal(mlp);
  if (refusal.empty()) refusal = PatternRefusal(training, "training");
  if (refusal.empty() && validation != nullptr) refusal = PatternRefusal(*validation, "validation");
  if (!refusal.empty()) return refuse(refusal);

  // Declared at function level so that the cap covers every step below. With threads 0 none is
  // made.
  std::optional<ThreadCap> cap;
  if (options.threads > 0) cap.emplace(options.threads);
  auto state = std::make_unique<AnalysisState>();
  ToNetwork(mlp, state->net);
  const Network& net = state->net;
  const PatternSource patterns = SourceOf(training, net);

  // Ends the analysis with the outcome of a step that did not complete.
  const int32_t rowCount = net.NhTotal() + 1 + (net.Nl - 2);
  // rowCount has one row for each number of kept units from none to all, and one for each hidden
  // layer removed. Hidden layers of 3 and 2 units give Nl = 4 and 5 + 1 + 2 = 8 rows.
  TableHooks hooks(options, rowCount);
  // Moves the notices and the result out, so a caller must return its value at once. state_ is not
  // set on this path, and FoldedRow therefore refuses.
  const auto ended = [&result, &hooks](const StepOutcome& outcome, bool onValidation) {
    result.notices_ = std::move(hooks.notices);
    result.outcome_ = outcome;
    if (outcome.fault != ArithmeticFault::kNone) {
      result.status_ = AnalysisStatus::kFault;
      result.reason_ = FaultReason(outcome, onValidation);
    } else {
      result.status_ = AnalysisStatus::kStopped;
      result.reason_ = "stopped";
    }
    return std::move(result);
  };

  StepOutcome outcome = FirstPass(net, patterns, state->stats, hooks);
  // The low-variance units first: the first pass's scales come before
  // every fit.
  for (int32_t i = 1; i <= state->stats.LowVarianceCount; ++i) {
    Notice notice;
    notice.unit = state->stats.LowVariance(i);
    hooks.notices.push_back(notice);
  }
  if (!outcome.Completed()) return ended(outcome, false);
  outcome = FitUnits(net, patterns, state->stats, state->fits, hooks);
  if (!outcome.Completed()) return ended(outcome, false);
  const auto sens = std::make_unique<OutputSensitivities>();  // large at the engine's bounds
  // Only the outcome is used here: a fault in this step ends the analysis before the table is
  // measured.
  outcome = Sensitivities(net, state->fits, *sens);
  if (!outcome.Completed()) return ended(outcome, false);
  outcome = MeasureTable(net, patterns, state->stats, state->fits,
                         -std::numeric_limits<float>::infinity(), state->pruning, hooks);
  if (!outcome.Completed()) return ended(outcome, false);

  PruneTable& table = result.table_;
  table.inputs = net.Nin();
  table.outputs = net.Nout();
  table.patterns = training.count;
  // nu is indexed from 1, so the copy skips nu[0]: with nl = 3 it takes nu[1] to nu[3].
  table.original.layers.assign(mlp.nu.begin() + 1, mlp.nu.begin() + 1 + mlp.nl);
  table.original.mse = state->stats.OriginalMSE;
  onnx_tool::ModelLayout layout = options.layout;
  // The same layout counts the rows' folded networks further down, so their parameters compare
  // with the original's.
  layout.omitZeroBlocks = true;
  table.original.parameters = onnx_tool::ModelParameters(mlp, layout);
  for (std::size_t i = 0; i < hooks.measured.size(); ++i) {
    const vorlix::TableRow& row = hooks.measured[i];
    if (hooks.removed[i] == 0) {
      TableRow out;
      out.nh1 = row.nh1;
      out.nh2 = row.nh2;
      out.nh = row.nh1 + row.nh2;
      out.mse = row.mse;
      table.rows.push_back(out);
    } else {
      // The engine numbers the input layer 1, so its layer 2 is hidden layer 1 in the table.
      table.layerRemoval.push_back(LayerRemoval{hooks.removed[i] - 1, row.mse, std::nullopt});
    }
  }

  StopHooks stopHooks(options);
  if (validation != nullptr) {
    table.validationPatterns = validation->count;
    const PatternSource held = SourceOf(*validation, net);
    // Kept apart from state->stats, since the fits belong to the training statistics and FoldRow
    // still needs those.
    UnitStats heldStats;
    outcome = FirstPass(net, held, heldStats, stopHooks);
    if (!outcome.Completed()) return ended(outcome, true);
    table.original.validationMse = heldStats.OriginalMSE;

    // The rows' networks again, as the table built them, measured on the
    // validation patterns with the training statistics.
    std::vector<RowNetwork> rows(static_cast<std::size_t>(rowCount));
    // BuildNetwork changes the pruning it is given. The copy leaves state->pruning as MeasureTable
    // left it, for FoldRow.
    Pruning pruning = state->pruning;
    {
      // The braces limit the armed traps to building the networks; they end before the rows are
      // evaluated.
      const ArmedTraps armed;
      const ArithmeticFault fault = CatchArithmeticFaults([&] {
        int r = 0;
        // Cuts count from 1, so row r uses cut r + 1. r then runs on into the layer removals: with
        // NhTotal = 5 and two hidden layers, rows 0 to 5 are the table's and rows 6 and 7 the
        // removals for k = 2 and 3.
        for (; r <= state->stats.NhTotal; ++r) {
          BuildNetwork(net, state->fits, pruning.Cut(r + 1), pruning);
          // Has to be taken right after its BuildNetwork, because the next call builds over the
          // same pruning.
          rows[static_cast<std::size_t>(r)] = CurrentRowNetwork(net, pruning);
        }
        for (int k = 2; k <= net.Nl - 1; ++k, ++r) {
          BuildNetwork(net, state->fits, RemovedLayer{k}, pruning);
          rows[static_cast<std::size_t>(r)] = CurrentRowNetwork(net, pruning);
        }
      });
      if (fault != ArithmeticFault::kNone) {
        StepOutcome built;
        built.fault = fault;
        built.pass = AnalysisPass::kTableRow;
        return ended(built, false);
      }
    }
    // The training statistics standardize the linear units; the mean is
    // over the validation patterns.
    UnitStats heldScales = state->stats;
    heldScales.RecipNv = heldStats.RecipNv;
    std::vector<RowOutcome> outcomes(static_cast<std::size_t>(rowCount));
    PatternPipeline heldPipeline(held, net, ThreadCount());
    StoreReadError readError;
    // The result has three cases: negative when the pass was ended, below rowCount for the 0-based
    // row that met a fault, and rowCount when every row was measured.
    const int measured = EvaluateRows(net, heldPipeline, heldScales, rows.data(), rowCount,
                                      outcomes.data(), stopHooks, readError);
    if (measured < 0) {
      // Rows in memory have no reads to fail: only a stop ends the pass.
      StepOutcome stopped;
      stopped.stopped = true;
      return ended(stopped, true);
    }
    if (measured < rowCount) {
      StepOutcome fault;
      fault.fault = outcomes[static_cast<std::size_t>(measured)].fault;
      fault.pass = AnalysisPass::kTableRow;
      // Rows are reported from 1: a result of 2 means that the fault arose in row 3.
      fault.row = measured + 1;
      fault.pattern = outcomes[static_cast<std::size_t>(measured)].pattern;
      return ended(fault, true);
    }
    // The outcomes keep the order in which rows was filled, table rows first. With 6 table rows,
    // layer removal 1 of the 0-based list is outcomes[7].
    for (std::size_t r = 0; r < table.rows.size(); ++r)
      table.rows[r].validationMse = outcomes[r].mse;
    for (std::size_t i = 0; i < table.layerRemoval.size(); ++i)
      table.layerRemoval[i].validationMse = outcomes[table.rows.size() + i].mse;
  }

  if (options.accuracy) {
    table.original.accuracy = NetworkAccuracy(net, training);
    if (validation != nullptr)
      table.original.validationAccuracy = NetworkAccuracy(net, *validation);
  }
  const auto folded = std::make_unique<Network>();
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    // NetworkAccuracy does not poll the stop check, so a request made while a row is being folded
    // and scored takes effect at the next row.
    if (stopHooks.StopRequested()) {
      StepOutcome stopped;
      stopped.stopped = true;
      return ended(stopped, false);
    }
    outcome = FoldRow(*state, static_cast<int64_t>(r), *folded);
    if (!outcome.Completed()) {
      // FoldRow's own index is 0-based and is not in the outcome, so the 1-based row is filled in
      // for callers of Outcome().
      outcome.row = static_cast<int32_t>(r + 1);
      return ended(outcome, false);
    }
    TableRow& row = table.rows[r];
    row.parameters = onnx_tool::ModelParameters(FromNetwork(*folded), layout);
    if (options.accuracy) {
      row.accuracy = NetworkAccuracy(*folded, training);
      if (validation != nullptr) row.validationAccuracy = NetworkAccuracy(*folded, *validation);
    }
  }

  result.status_ = AnalysisStatus::kDone;
  result.notices_ = std::move(hooks.notices);
  // Moves the pointer and not the object, so the network that net refers to stays where it is.
  // FoldedRow needs this state as well as kDone.
  result.state_ = std::move(state);
  return result;
}

}  // namespace vorlix::prune
