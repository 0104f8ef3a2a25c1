// accuracy.cc: the class a pattern's outputs point to against its target's.
#include "tools/prune/accuracy.h"

namespace vorlix::prune {
namespace {

// The index of the first largest value.
int32_t Largest(const float* values, int32_t count) {
  int32_t largest = 0;
  for (int32_t i = 1; i < count; ++i)
    if (values[i] > values[largest]) largest = i;
  return largest;
}

}  // namespace

bool RightOutputs(const float* outputs, const float* targets, int32_t count) {
  if (count == 1) return (outputs[0] >= 0.5f) == (targets[0] >= 0.5f);
  return Largest(outputs, count) == Largest(targets, count);
}

float Accuracy(int64_t right, int64_t patterns) {
  return static_cast<float>(static_cast<double>(right) / static_cast<double>(patterns));
}

}  // namespace vorlix::prune
