// table.h: fixed-size program-wide tables indexed from the bounds the
// program names them with (1-based for layers and units, 0-based for powers).
#pragma once

#include <cassert>
#include <cstddef>

namespace vorlix {

/// One dimension of a table: indices Lo..Hi inclusive.
template <int Lo, int Hi>
struct Dim {
  static constexpr int lo = Lo;
  static constexpr int hi = Hi;
  static constexpr int size = Hi - Lo + 1;
};

/// A zero-initialised table of T with the given dimensions; the last index
/// runs fastest in memory. t(i, j, ...) addresses one entry.
template <typename T, typename... Dims>
class Table {
 public:
  static constexpr std::size_t kSize = (std::size_t{1} * ... * Dims::size);

  template <typename... Idx>
  constexpr T& operator()(Idx... idx) {
    static_assert(sizeof...(Idx) == sizeof...(Dims));
    return data_[Offset(static_cast<int>(idx)...)];
  }
  template <typename... Idx>
  constexpr const T& operator()(Idx... idx) const {
    static_assert(sizeof...(Idx) == sizeof...(Dims));
    return data_[Offset(static_cast<int>(idx)...)];
  }

  /// Address of an entry, for code that walks a contiguous run of the last index.
  template <typename... Idx>
  constexpr T* At(Idx... idx) {
    return &(*this)(idx...);
  }
  template <typename... Idx>
  constexpr const T* At(Idx... idx) const {
    return &(*this)(idx...);
  }

  constexpr void Clear() {
    for (auto& v : data_) v = T{};
  }

 private:
  template <typename... Idx>
  static constexpr std::size_t Offset(Idx... idx) {
    std::size_t off = 0;
    int values[] = {idx...};
    int lows[] = {Dims::lo...};
    int sizes[] = {Dims::size...};
    for (std::size_t d = 0; d < sizeof...(Dims); ++d) {
      assert(values[d] >= lows[d] && values[d] - lows[d] < sizes[d]);
      off =
          off * static_cast<std::size_t>(sizes[d]) + static_cast<std::size_t>(values[d] - lows[d]);
    }
    return off;
  }

  T data_[kSize]{};
};

}  // namespace vorlix
