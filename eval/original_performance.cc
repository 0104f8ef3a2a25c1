// original_performance.cc: the first pass over the pattern store with the
// loaded network: its training MSE, the MaxMSE prompt, and the mean, scale
// and mean squared activation of every hidden unit's net input.
#include "eval/original_performance.h"

#include <cmath>

#include "eval/block_eval.h"
#include "textio/channels.h"
#include "textio/text_read.h"
#include "textio/text_write.h"

namespace vorlix {
namespace {

constexpr LayoutItem kMseLine[] = {layout::Text(" Original sigmoid net training error;  MSE  = "),
                                   layout::F(14, 7), layout::X(2)};
constexpr LayoutItem kMaxMsePrompt[] = {
    layout::Text(" Enter the max acceptable MSE for the pruned net ; "), layout::Dollar()};

// The lowest variance a net input is given before it is scaled.
constexpr float kMinVariance = 0.05f;

PatternBlock block;

// Adds the block's patterns, in store order, to the hidden-unit sums and
// returns the running total of the pattern errors.
float AddBlock(float total) {
  const double w = RecipNv;
  for (int p = 0; p < block.count; ++p) {
    ForEachHiddenUnit([w, p](int k, int i, int u) {
      const double n = block.net[k][i][p];
      const double a = block.act[k][i][p];
      ActSq(u) = static_cast<float>(ActSq(u) + (a * a) * w);
      NetMean(u) = static_cast<float>(NetMean(u) + n * w);
      NetScale(u) = static_cast<float>(NetScale(u) + (n * w) * n);
    });
    float e = 0.0f;
    for (int m = 1; m <= Nout; ++m) {
      const double d = static_cast<double>(block.dout[m][p]) - block.net[Nl][m][p];
      e = static_cast<float>(e + d * d);
    }
    total = static_cast<float>(static_cast<double>(total) + e);
  }
  return total;
}

// One pass over the store; NetScale holds the mean squared net inputs.
float FirstPass() {
  float total = 0.0f;
  int32_t remaining = Nv;
  while (ReadPatternBlock(block, remaining) > 0) {
    remaining -= block.count;
    for (int k = 2; k <= Nl; ++k) {
      BlockNetInputs(k, block);
      if (k < Nl)
        for (int i = 1; i <= Nu(k); ++i) BlockSigmoidUnit(k, i, block);
    }
    total = AddBlock(total);
  }
  return total;
}

}  // namespace

void WriteOriginalMse(int destination) { WriteLayout(destination, kMseLine, {OriginalMSE}); }

void OriginalPerformance() {
  NetMean.Clear();
  NetScale.Clear();
  ActSq.Clear();
  NhTotal = 0;
  for (int k = 2; k <= Nl - 1; ++k) NhTotal += Nu(k);
  RecipNv = static_cast<float>(1.0 / Nv);

  const float total = FirstPass();
  OriginalMSE = static_cast<float>(static_cast<double>(RecipNv) * total);

  WriteFreeForm(kConsole, {"   "});
  WriteFreeForm(kConsole, {" First Operation; Calculate performance of"});
  WriteFreeForm(kConsole, {"    original network"});
  WriteFreeForm(kConsole, {"   "});
  WriteFreeForm(kReportChannel, {" First Operation; Calculate performance of"});
  WriteFreeForm(kReportChannel, {"    original network"});
  WriteFreeForm(kReportChannel, {"   "});
  WriteOriginalMse(kConsole);
  WriteOriginalMse(kReportChannel);

  MaxMSE = 0.0f;
  WriteLayout(kConsole, kMaxMsePrompt);
  ReadFreeForm(kConsole, {Target::Real(MaxMSE)}, OnError::kEndRun);
  WriteFreeForm(kConsole, {"   "});

  for (int32_t u = 1; u <= NhTotal; ++u) {
    float v = static_cast<float>(static_cast<double>(NetScale(u)) -
                                 static_cast<double>(NetMean(u)) * NetMean(u));
    if (v < kMinVariance) {
      WriteFreeForm(kConsole, {" hidden unit ", u, " has var1 < 0"});
      v = kMinVariance;
    }
    NetScale(u) = static_cast<float>(1.0 / std::sqrt(static_cast<double>(v)));
  }
}

}  // namespace vorlix
