// pattern_arrays.h: NumPy arrays of patterns (inputs X, desired outputs y)
// taken as the engine reads patterns: rows of binary32 values.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlix::python {

/// rows x columns binary32 values, row after row.
struct PatternRows {
  int64_t rows = 0;
  int32_t columns = 0;
  std::vector<float> values;
};

/// The array (anything numpy.asarray takes) named `name` ("X", "y") as
/// rows of `columns` values: of shape (N, columns), or (N,) when
/// `vectorForOne` and columns is 1; of float32, taken as it is, or float64,
/// each value rounded to the nearest binary32 as the data files' reader
/// rounds it. ValueError for another type or shape, and for a value that is
/// not a finite binary32 number ("X[3, 1] is not a finite binary32
/// number"), as the data reader refuses it.
PatternRows ReadPatternArray(const pybind11::handle& array, const std::string& name,
                             int32_t columns, bool vectorForOne);

}  // namespace vorlix::python
