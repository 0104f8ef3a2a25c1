// analysis_support.cc: test fixtures and the plain reference passes.
#include "analysis_support.h"

#include "eval/evaluate_unit.h"
#include "test_network.h"
#include "textio/channels.h"

namespace vorlix::testing {

void ResetTables() {
  ClearTestNetwork();
  Nv = 0;
}

AnalysisEnv::AnalysisEnv() {
  // Clears the global network, so a test must construct its AnalysisEnv before it calls
  // MakeNetwork, not after.
  ResetTables();
  SetConsoleSink(&console);
  SetConsoleSource(&replies);
  OpenFile(kReportChannel, dir / "Vorlix.out", FileStatus::kUnknown, FileForm::kText,
           OnError::kEndRun);
}

AnalysisEnv::~AnalysisEnv() {
  // The members are destroyed after this body, dir first. The files in it must be closed by then,
  // and the console must no longer point at console and replies.
  CloseAllChannels();
  SetConsoleSink(nullptr);
  SetConsoleSource(nullptr);
}

void AnalysisEnv::WriteStore(const std::vector<Pattern>& patterns) {
  // The qualifier is needed: inside the class the plain name finds this method, which hides the
  // free function.
  testing::WriteStore(dir / "junk1", patterns);
  rows = RowsOf(patterns);
}

std::string AnalysisEnv::Report() {
  // Closed first, so that the file is complete when it is read; nothing can be reported on this
  // channel afterwards.
  CloseFile(kReportChannel);
  return dir.Read("Vorlix.out");
}

void MakeNetwork(const std::vector<int>& units, std::mt19937& rng, float scale) {
  std::uniform_real_distribution<float> weight(-scale, scale);
  Nl = static_cast<int32_t>(units.size());
  for (int k = 1; k <= Nl; ++k) Nu(k) = units[k - 1];
  for (int k = 2; k <= Nl; ++k) {
    Ls(k) = 1;
    for (int i = 1; i <= Nu(k); ++i) {
      // The threshold is drawn before the weights, the reverse of RandomNetwork, so one seed gives
      // the two functions different networks.
      Th(k, i) = weight(rng);
      for (int l = 1; l <= Nu(1); ++l) Wi(k, i, l) = weight(rng);
      for (int j = 2; j < k; ++j) {
        for (int l = 1; l <= Nu(j); ++l) Wh(k, j, i, l) = weight(rng);
      }
    }
  }
}

std::vector<float> NetworkOutputs(const std::vector<float>& x, UnitValues& values) {
  for (int l = 1; l <= testNet.Nin(); ++l) values.X(l) = x[l - 1];
  // Layers go upwards because a unit reads the activations of the layers below it, which must
  // already stand in values.
  for (int k = 2; k <= Nl; ++k) {
    for (int i = 1; i <= Nu(k); ++i) EvaluateUnit(testNet, k, i, Nl, kWithActivation, values);
  }
  std::vector<float> out;
  for (int m = 1; m <= testNet.Nout(); ++m) out.push_back(values.Act(Nl, m));
  return out;
}

std::vector<float> NetworkOutputs(const std::vector<float>& x) {
  UnitValues values;
  return NetworkOutputs(x, values);
}

std::vector<Pattern> MakePatterns(int count, std::mt19937& rng, float noise) {
  std::uniform_real_distribution<float> input(-2.0f, 2.0f);
  std::uniform_real_distribution<float> jitter(-noise, noise);
  std::vector<Pattern> patterns;
  for (int p = 0; p < count; ++p) {
    Pattern pattern;
    for (int l = 1; l <= testNet.Nin(); ++l) pattern.x.push_back(input(rng));
    // The targets are the network's own outputs, so the jitter alone makes its error. With noise
    // 0.05 and 2 outputs the MSE comes to about 2 * 0.05 * 0.05 / 3 = 0.0017. The network must be
    // set up before this call.
    pattern.dout = NetworkOutputs(pattern.x);
    for (float& d : pattern.dout) d += jitter(rng);
    patterns.push_back(pattern);
  }
  return patterns;
}

namespace {

// The next record of the store: its inputs into values.X, its desired
// outputs into dout.
void ReadPattern(UnitValues& values, std::vector<float>& dout) {
  // Sized before the read, which writes straight into the vector's memory. Each call takes the
  // next record, so a pass has to start from a rewound store.
  dout.resize(static_cast<std::size_t>(testNet.Nout()));
  ReadRecord(kStoreChannel,
             {{values.X.At(1), static_cast<std::size_t>(testNet.Nin()) * sizeof(float)},
              {dout.data(), dout.size() * sizeof(float)}},
             OnError::kEndRun);
}

// The squares are summed in binary64, but e is rounded to float after each output and the total
// after each pattern. The tests compare these errors with the engine's for exact equality, so the
// places of rounding must stay.
float AddPatternError(const UnitValues& values, const std::vector<float>& dout, float t) {
  float e = 0.0f;
  for (int m = 1; m <= testNet.Nout(); ++m) {
    const double d = static_cast<double>(dout[m - 1]) - static_cast<double>(values.Act(Nl, m));
    e = static_cast<float>(e + d * d);
  }
  return static_cast<float>(static_cast<double>(t) + e);
}

float Mse(float t) {
  // The reciprocal is rounded to float before the product, which can differ in the last bit from t
  // / Nv: 1/32 is exact, 1/80 is not. Nv must not be 0.
  return static_cast<float>(static_cast<double>(static_cast<float>(1.0 / Nv)) * t);
}

}  // namespace

void ApproxForward(const UnitStats& stats, const Pruning& pruning, UnitValues& values) {
  // Counts the hidden units through all layers, as Role and the stats are indexed: in a 2-5-4-2
  // network the first unit of layer 3 is number 6.
  int u = 0;
  for (int k = 2; k <= Nl; ++k) {
    for (int i = 1; i <= Nu(k); ++i) {
      EvaluateUnit(testNet, k, i, Nl, kNetInputOnly, values);
      if (k == Nl) {
        // Output units are linear: the net input is the output, and u does not advance.
        values.Act(k, i) = values.Net(k, i);
        continue;
      }
      ++u;
      if (pruning.Role(u) == kKeptUnit) {
        // The limited value is written back, so Net too holds at most 35 in size after the pass.
        if (values.Net(k, i) < -35.0f) values.Net(k, i) = -35.0f;
        if (values.Net(k, i) > 35.0f) values.Net(k, i) = 35.0f;
        values.Act(k, i) = Sigmoid(values.Net(k, i));
      } else {
        // The scale multiplies: net 3 with mean 1 and scale 0.5 gives z = 1, and the coefficients
        // 0.5 and 0.25 then give the activation 0.75.
        const float z = static_cast<float>(
            (static_cast<double>(values.Net(k, i)) - stats.NetMean(u)) * stats.NetScale(u));
        values.Act(k, i) = static_cast<float>(pruning.Coef(k, i, 1) +
                                              static_cast<double>(pruning.Coef(k, i, 2)) * z);
      }
    }
  }
}

std::vector<float> ApproxOutputs(const UnitStats& stats, const Pruning& pruning,
                                 const std::vector<float>& x) {
  UnitValues values;
  for (int l = 1; l <= testNet.Nin(); ++l) values.X(l) = x[l - 1];
  ApproxForward(stats, pruning, values);
  std::vector<float> out;
  for (int m = 1; m <= testNet.Nout(); ++m) out.push_back(values.Act(Nl, m));
  return out;
}

float ReferenceApproxMSE(const UnitStats& stats, const Pruning& pruning) {
  RewindFile(kStoreChannel);
  UnitValues values;
  std::vector<float> dout;
  float t = 0.0f;
  for (int p = 1; p <= Nv; ++p) {
    ReadPattern(values, dout);
    ApproxForward(stats, pruning, values);
    t = AddPatternError(values, dout, t);
  }
  // Rewound again, so that the next reader of the store starts at its first record.
  RewindFile(kStoreChannel);
  return Mse(t);
}

float ReferenceMSE() {
  RewindFile(kStoreChannel);
  UnitValues values;
  std::vector<float> dout;
  float t = 0.0f;
  for (int p = 1; p <= Nv; ++p) {
    ReadPattern(values, dout);
    for (int k = 2; k <= Nl; ++k) {
      for (int i = 1; i <= Nu(k); ++i) EvaluateUnit(testNet, k, i, Nl, kWithActivation, values);
    }
    t = AddPatternError(values, dout, t);
  }
  RewindFile(kStoreChannel);
  return Mse(t);
}

std::string ConsoleLines(const std::vector<std::string>& records) {
  std::string out;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r > 0) out += "\r\n";
    // Drops the control character. A record must hold at least that one, since substr(1) throws on
    // an empty string.
    out += records[r].substr(1);
  }
  return out;
}

std::string FileLines(const std::vector<std::string>& records) {
  std::string out;
  // Here the first character stays and the last record is ended too: " a" becomes " a" and CR LF,
  // where ConsoleLines gives a bare "a".
  for (const std::string& r : records) out += r + "\r\n";
  return out;
}

}  // namespace vorlix::testing
