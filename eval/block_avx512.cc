// block_avx512.cc: the block kernels with AVX-512: a row of sixteen
// patterns is one vector. Net inputs run eight units at a time (of one
// evaluation or of two side by side), one broadcast weight a term; the
// sigmoid runs the binary64 stage eight lanes at a time.

// GCC 12 takes the _mm512_undefined_* helpers of its own header for
// uninitialized values; the pragma covers the header's lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "eval/block_paths.h"
#include "eval/rounded_sigmoid.h"

#define VORLIX_AVX512 __attribute__((target("avx512f,avx512dq,avx2,fma")))

namespace vorlix {
namespace {

static_assert(kBlock == 16, "one vector of sixteen patterns per row");

constexpr int kGroup = 8;

// Chains of units i0..i0+U-1: per pattern the same fused multiply-adds, in
// the same order, as EvaluateUnit.
template <int U>
VORLIX_AVX512 inline void UnitGroup(const NetChain& c, int i0, const PatternBlock& block) {
  const int k = c.k;
  __m512 acc[U];
#pragma GCC unroll 16
  for (int u = 0; u < U; ++u)
    acc[u] = c.start != nullptr ? _mm512_load_ps(c.start[i0 + u]) : _mm512_setzero_ps();
  for (int j = c.from; j <= c.to; ++j) {
    const float* w[U];
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u)
      w[u] = j == 1 ? c.net.Wi.At(k, i0 + u, 1) : c.net.Wh.At(k, j, i0 + u, 1);
    const float* source = j == 1 ? block.x[1] : block.act[j][1];
    const int n = c.net.Nu(j);
    for (int l = 0; l < n; ++l, source += kBlock) {
      const __m512 s = _mm512_load_ps(source);
#pragma GCC unroll 16
      for (int u = 0; u < U; ++u) acc[u] = _mm512_fmadd_ps(_mm512_set1_ps(w[u][l]), s, acc[u]);
    }
  }
#pragma GCC unroll 16
  for (int u = 0; u < U; ++u) {
    if (c.threshold) acc[u] = _mm512_add_ps(_mm512_set1_ps(c.net.Th(k, i0 + u)), acc[u]);
    _mm512_store_ps(c.out[i0 + u], acc[u]);
  }
}

// The chains of UnitGroup for two rows at once (their hidden layers in a
// and b), each weight broadcast once for both: twice the independent
// chains, half the broadcasts a multiply-add.
template <int U>
VORLIX_AVX512 inline void UnitGroupPair(const NetChain& c, int i0, const PatternBlock& a,
                                        const PatternBlock& b, LaneRows outB) {
  const int k = c.k;
  __m512 accA[U], accB[U];
#pragma GCC unroll 16
  for (int u = 0; u < U; ++u) {
    accA[u] = c.start != nullptr ? _mm512_load_ps(c.start[i0 + u]) : _mm512_setzero_ps();
    accB[u] = accA[u];
  }
  for (int j = c.from; j <= c.to; ++j) {
    const float* w[U];
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) w[u] = c.net.Wh.At(k, j, i0 + u, 1);
    const float* sourceA = a.act[j][1];
    const float* sourceB = b.act[j][1];
    const int n = c.net.Nu(j);
    for (int l = 0; l < n; ++l, sourceA += kBlock, sourceB += kBlock) {
      const __m512 sa = _mm512_load_ps(sourceA);
      const __m512 sb = _mm512_load_ps(sourceB);
#pragma GCC unroll 16
      for (int u = 0; u < U; ++u) {
        const __m512 weight = _mm512_set1_ps(w[u][l]);
        accA[u] = _mm512_fmadd_ps(weight, sa, accA[u]);
        accB[u] = _mm512_fmadd_ps(weight, sb, accB[u]);
      }
    }
  }
#pragma GCC unroll 16
  for (int u = 0; u < U; ++u) {
    if (c.threshold) {
      const __m512 threshold = _mm512_set1_ps(c.net.Th(k, i0 + u));
      accA[u] = _mm512_add_ps(threshold, accA[u]);
      accB[u] = _mm512_add_ps(threshold, accB[u]);
    }
    _mm512_store_ps(c.out[i0 + u], accA[u]);
    _mm512_store_ps(outB[i0 + u], accB[u]);
  }
}

// The binary64 stage of eight lanes; the mask has the lanes whose rounding
// is not safe.
VORLIX_AVX512 inline __m512d Quotient(__m256 net, __mmask8& undecided) {
  const __m512d t = _mm512_xor_pd(_mm512_cvtps_pd(net), _mm512_set1_pd(-0.0));
  const __m512d shifter = _mm512_set1_pd(sigmoid::kShifter);
  const __m512d kd = _mm512_fmadd_pd(t, _mm512_set1_pd(sigmoid::kLog2e), shifter);
  const __m512d k = _mm512_sub_pd(kd, shifter);
  __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(sigmoid::kLn2Hi), t);
  r = _mm512_fnmadd_pd(k, _mm512_set1_pd(sigmoid::kLn2Lo), r);
  __m512d p = _mm512_set1_pd(sigmoid::kTaylor[sigmoid::kDegree]);
#pragma GCC unroll 16
  for (int j = sigmoid::kDegree - 1; j >= 0; --j)
    p = _mm512_fmadd_pd(p, r, _mm512_set1_pd(sigmoid::kTaylor[j]));
  const __m512i biased = _mm512_add_epi64(_mm512_castpd_si512(kd), _mm512_set1_epi64(1023));
  const __m512d scale = _mm512_castsi512_pd(_mm512_slli_epi64(biased, 52));
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d q = _mm512_div_pd(one, _mm512_add_pd(one, _mm512_mul_pd(p, scale)));
  const __m512i low = _mm512_and_si512(
      _mm512_add_epi64(_mm512_castpd_si512(q), _mm512_set1_epi64(sigmoid::kOffset)),
      _mm512_set1_epi64(sigmoid::kLowBits));
  undecided = _mm512_cmple_epu64_mask(low, _mm512_set1_epi64(2 * sigmoid::kMargin));
  return q;
}

// Runs group.operator()<U>(i) over units 1..n of a layer: groups of kGroup
// units, each from its unit i on, then one group of the units left.
template <class Group>
VORLIX_AVX512 inline void ForUnitGroups(int n, const Group& group) {
  int i = 1;
  for (; i + kGroup - 1 <= n; i += kGroup) group.template operator()<kGroup>(i);
  switch (n - i + 1) {
    case 7:
      group.template operator()<7>(i);
      break;
    case 6:
      group.template operator()<6>(i);
      break;
    case 5:
      group.template operator()<5>(i);
      break;
    case 4:
      group.template operator()<4>(i);
      break;
    case 3:
      group.template operator()<3>(i);
      break;
    case 2:
      group.template operator()<2>(i);
      break;
    case 1:
      group.template operator()<1>(i);
      break;
    default:
      break;
  }
}

}  // namespace

VORLIX_AVX512 void NetChainAvx512(const NetChain& c, const PatternBlock& block) {
  ForUnitGroups(c.net.Nu(c.k), [&]<int U>(int i) VORLIX_AVX512 { UnitGroup<U>(c, i, block); });
}

VORLIX_AVX512 void NetChainPairAvx512(const NetChain& c, const PatternBlock& a,
                                      const PatternBlock& b, LaneRows outB) {
  ForUnitGroups(c.net.Nu(c.k),
                [&]<int U>(int i) VORLIX_AVX512 { UnitGroupPair<U>(c, i, a, b, outB); });
}

VORLIX_AVX512 void SigmoidRowAvx512(float* net, float* act) {
  // The limit keeps NaN as it is (and signals it), as the scalar compares do.
  const __m512 v =
      _mm512_min_ps(_mm512_set1_ps(sigmoid::kNetLimit),
                    _mm512_max_ps(_mm512_set1_ps(-sigmoid::kNetLimit), _mm512_loadu_ps(net)));
  _mm512_storeu_ps(net, v);
  __mmask8 low, high;
  const __m512d q0 = Quotient(_mm512_castps512_ps256(v), low);
  const __m512d q1 = Quotient(_mm512_extractf32x8_ps(v, 1), high);
  _mm256_storeu_ps(act, _mm512_cvtpd_ps(q0));
  _mm256_storeu_ps(act + 8, _mm512_cvtpd_ps(q1));
  for (unsigned undecided = low | (unsigned{high} << 8), p = 0; undecided != 0;
       ++p, undecided >>= 1)
    if (undecided & 1) act[p] = sigmoid::Extended(net[p]).value;
}

}  // namespace vorlix
