// Position of a row in a sectioned table: (section, row). Plain value type;
// any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

namespace platform::ui {

struct IndexPath {
  long section = 0;
  long row = 0;

  static constexpr IndexPath indexPathForRow(long row, long section) { return IndexPath{section, row}; }

  friend constexpr bool operator==(const IndexPath&, const IndexPath&) = default;
  // Section first, then row: the order rows appear in a table.
  friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace platform::ui

template <>
struct std::hash<platform::ui::IndexPath> {
  std::size_t operator()(const platform::ui::IndexPath& p) const noexcept {
    return std::hash<long>()(p.section) * 1000003u ^ std::hash<long>()(p.row);
  }
};
