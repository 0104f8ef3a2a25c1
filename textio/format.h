// format.h: the program's conversions of numbers to text, from the exact
// decimal expansion of the 32-bit value (at most 7 significant digits).
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

/// Decimal digits of v, "-" in front when negative, "0" for zero.
std::string FormatInteger(int32_t v);

/// Fixed-point field Fw.d: the value with d decimals right-justified in w
/// columns (no zero before the point), or w asterisks when it needs more.
std::string FormatFixed(float x, int w, int d);

/// Integer field Iw: right-justified in w columns, or w asterisks.
std::string FormatIntegerField(int32_t v, int w);

/// The free-form text of a real (before right-justification in 15 columns):
/// "1.000000", "123.456000", "1.234568E+07", "5.000000E-01", "0.000000E+00".
std::string FormatFreeReal(float x);

}  // namespace vorlix
