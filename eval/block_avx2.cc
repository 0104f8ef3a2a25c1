// block_avx2.cc: the block kernels with AVX2 and FMA. Net inputs run six
// units at a time over two vectors of eight patterns, one broadcast weight a
// term; the sigmoid runs the binary64 stage four lanes at a time.
#include <immintrin.h>

#include <cstdint>

#include "eval/block_paths.h"
#include "eval/rounded_sigmoid.h"

#define VORLIX_AVX2 __attribute__((target("avx2,fma")))

namespace vorlix {
namespace {

static_assert(kBlock == 16, "two vectors of eight patterns per row");

// Units evaluated together: 12 accumulators, two source vectors and one
// weight fill 15 of the 16 vector registers.
constexpr int kGroup = 6;

// Chains of units i0..i0+U-1: per pattern the same fused multiply-adds, in
// the same order, as EvaluateUnit.
template <int U>
VORLIX_AVX2 inline void UnitGroup(const NetChain& c, int i0, const PatternBlock& block) {
  const int k = c.k;
  __m256 lo[U];
  __m256 hi[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    if (c.start != nullptr) {
      lo[u] = _mm256_load_ps(c.start[i0 + u]);
      hi[u] = _mm256_load_ps(c.start[i0 + u] + 8);
    } else {
      lo[u] = hi[u] = _mm256_setzero_ps();
    }
  }
  for (int j = c.from; j <= c.to; ++j) {
    const float* w[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u)
      w[u] = j == 1 ? c.net.Wi.At(k, i0 + u, 1) : c.net.Wh.At(k, j, i0 + u, 1);
    const float* source = j == 1 ? block.x[1] : block.act[j][1];
    const int n = c.net.Nu(j);
    for (int l = 0; l < n; ++l, source += kBlock) {
      const __m256 s0 = _mm256_load_ps(source);
      const __m256 s1 = _mm256_load_ps(source + 8);
#pragma GCC unroll 8
      for (int u = 0; u < U; ++u) {
        const __m256 wu = _mm256_broadcast_ss(w[u] + l);
        lo[u] = _mm256_fmadd_ps(wu, s0, lo[u]);
        hi[u] = _mm256_fmadd_ps(wu, s1, hi[u]);
      }
    }
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    float* out = c.out[i0 + u];
    if (c.threshold) {
      const __m256 th = _mm256_set1_ps(c.net.Th(k, i0 + u));
      lo[u] = _mm256_add_ps(th, lo[u]);
      hi[u] = _mm256_add_ps(th, hi[u]);
    }
    _mm256_store_ps(out, lo[u]);
    _mm256_store_ps(out + 8, hi[u]);
  }
}

// The binary64 stage of four lanes; the lanes whose rounding is not safe
// get all bits set in undecided.
VORLIX_AVX2 inline __m256d Quotient(__m128 net, __m256i& undecided) {
  const __m256d t = _mm256_xor_pd(_mm256_cvtps_pd(net), _mm256_set1_pd(-0.0));
  const __m256d shifter = _mm256_set1_pd(sigmoid::kShifter);
  const __m256d kd = _mm256_fmadd_pd(t, _mm256_set1_pd(sigmoid::kLog2e), shifter);
  const __m256d k = _mm256_sub_pd(kd, shifter);
  __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(sigmoid::kLn2Hi), t);
  r = _mm256_fnmadd_pd(k, _mm256_set1_pd(sigmoid::kLn2Lo), r);
  __m256d p = _mm256_set1_pd(sigmoid::kTaylor[sigmoid::kDegree]);
#pragma GCC unroll 16
  for (int j = sigmoid::kDegree - 1; j >= 0; --j)
    p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(sigmoid::kTaylor[j]));
  const __m256i biased = _mm256_add_epi64(_mm256_castpd_si256(kd), _mm256_set1_epi64x(1023));
  const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52));
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d q = _mm256_div_pd(one, _mm256_add_pd(one, _mm256_mul_pd(p, scale)));
  const __m256i low = _mm256_and_si256(
      _mm256_add_epi64(_mm256_castpd_si256(q), _mm256_set1_epi64x(sigmoid::kOffset)),
      _mm256_set1_epi64x(sigmoid::kLowBits));
  undecided = _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * sigmoid::kMargin + 1), low);
  return q;
}

}  // namespace

VORLIX_AVX2 void NetChainAvx2(const NetChain& c, const PatternBlock& block) {
  const int n = c.net.Nu(c.k);
  int i = 1;
  for (; i + kGroup - 1 <= n; i += kGroup) UnitGroup<kGroup>(c, i, block);
  switch (n - i + 1) {
    case 5:
      UnitGroup<5>(c, i, block);
      break;
    case 4:
      UnitGroup<4>(c, i, block);
      break;
    case 3:
      UnitGroup<3>(c, i, block);
      break;
    case 2:
      UnitGroup<2>(c, i, block);
      break;
    case 1:
      UnitGroup<1>(c, i, block);
      break;
    default:
      break;
  }
}

VORLIX_AVX2 void SigmoidRowAvx2(float* net, float* act) {
  // The limit keeps NaN as it is (and signals it), as the scalar compares do.
  const __m256 upper = _mm256_set1_ps(sigmoid::kNetLimit);
  const __m256 lower = _mm256_set1_ps(-sigmoid::kNetLimit);
  for (int h = 0; h < kBlock; h += 8) {
    const __m256 v = _mm256_loadu_ps(net + h);
    _mm256_storeu_ps(net + h, _mm256_min_ps(upper, _mm256_max_ps(lower, v)));
  }
  int undecided = 0;
  for (int c = 0; c < kBlock; c += 4) {
    __m256i lanes;
    const __m256d q = Quotient(_mm_loadu_ps(net + c), lanes);
    _mm_storeu_ps(act + c, _mm256_cvtpd_ps(q));
    undecided |= _mm256_movemask_pd(_mm256_castsi256_pd(lanes)) << c;
  }
  for (int p = 0; undecided != 0; ++p, undecided >>= 1)
    if (undecided & 1) act[p] = sigmoid::Extended(net[p]).value;
}

}  // namespace vorlix
