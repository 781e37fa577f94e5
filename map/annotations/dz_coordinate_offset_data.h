#pragma once

// The constant data of the coordinate offset: the region mask and the
// per-cell coefficient records.

namespace courier::map::detail {

inline constexpr int kDZCoordinateOffsetMaskRows = 101;
inline constexpr int kDZCoordinateOffsetMaskColumns = 124;
inline constexpr int kDZCoordinateOffsetCellCount = 418;

extern const char kDZCoordinateOffsetMask[];
extern const double kDZCoordinateOffsetCells[kDZCoordinateOffsetCellCount][9];

}  // namespace courier::map::detail
