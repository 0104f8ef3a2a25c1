// pattern_arrays.cc: NumPy arrays of patterns checked and converted to
// binary32 rows, without the GIL while the values are copied.
#include "python/pattern_arrays.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <optional>

namespace vorlix::python {
namespace {

namespace py = pybind11;

// binary64 values from 2^128 - 2^103 up round to infinity in binary32.
constexpr double kSingleLimit = 0x1.ffffffp127;

// Written as Python writes a tuple, with the trailing comma for one dimension: "(5,)" but "(5,
// 2)".
std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d)
    text += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The index of the first value that is not a finite binary32 number.
template <class T>
std::optional<std::size_t> Convert(const T* in, std::size_t count, float* out) {
  for (std::size_t n = 0; n < count; ++n) {
    const double v = static_cast<double>(in[n]);
    // Tested before the cast, so that no infinity reaches the rows. The limit itself is refused
    // too: it lies midway between the largest binary32 number and 2^128, and the tie would round
    // up. Finite float32 input always stays below it.
    if (!std::isfinite(v) || std::fabs(v) >= kSingleLimit) return n;
    out[n] = static_cast<float>(v);
  }
  return std::nullopt;
}

}  // namespace

PatternRows ReadPatternArray(const py::handle& array, const std::string& name, int32_t columns,
                             bool vectorForOne) {
  const py::array a = py::module_::import("numpy").attr("asarray")(array);
  const py::dtype type = a.dtype();
  // Compares with NumPy's own dtype objects by identity, so a float32 array in the other byte
  // order is refused as well.
  const bool single = type.is(py::dtype::of<float>());
  const bool twice = type.is(py::dtype::of<double>());
  if (!single && !twice)
    throw py::value_error(name + " is an array of " +
                          py::str(static_cast<py::handle>(type)).cast<std::string>() +
                          "; float32 or float64 are taken");
  const bool vector = vectorForOne && columns == 1 && a.ndim() == 1;
  // The number of dimensions is tested first, since shape(1) throws for an array that has only
  // one.
  if (!vector && (a.ndim() != 2 || a.shape(1) != columns)) {
    std::string expected = "(N, " + std::to_string(columns) + ")";
    if (vectorForOne && columns == 1) expected += " or (N,)";
    throw py::value_error(name + " has shape " + ShapeText(a) + "; " + expected +
                          " is taken for this network");
  }
  PatternRows rows;
  rows.rows = a.shape(0);
  rows.columns = columns;
  rows.values.resize(static_cast<std::size_t>(rows.rows) * static_cast<std::size_t>(columns));
  std::optional<std::size_t> bad;
  if (single) {
    // Yields C-ordered data, copying when the input is a transposed or strided view, so Convert
    // can read it as one flat run. It is declared before the GIL release and thus destroyed after
    // the GIL is held again, as dropping a Python reference requires.
    const auto values = py::array_t<float, py::array::c_style>::ensure(a);
    py::gil_scoped_release unlocked;
    bad = Convert(values.data(), rows.values.size(), rows.values.data());
  } else {
    const auto values = py::array_t<double, py::array::c_style>::ensure(a);
    py::gil_scoped_release unlocked;
    bad = Convert(values.data(), rows.values.size(), rows.values.data());
  }
  if (bad) {
    // Turns the flat index back into a position: with 3 columns, index 10 is row 3, column 1,
    // reported as "X[3, 1]". An index exists only when there was a value to read, so columns is
    // not zero here.
    const std::size_t r = *bad / static_cast<std::size_t>(columns);
    const std::size_t c = *bad % static_cast<std::size_t>(columns);
    throw py::value_error(name + "[" + std::to_string(r) +
                          (vector ? "" : ", " + std::to_string(c)) +
                          "] is not a finite binary32 number");
  }
  return rows;
}

}  // namespace vorlix::python
