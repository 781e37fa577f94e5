// Internal: undoing PNG's per-row filters, the hot loop of decoding a tile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::graphics::detail {

// Undoes one row's filter in place. `prior` is the row above, already
// unfiltered (zeros above the first row); `length` is the row's bytes without
// its filter byte; `bytesPerPixel` is 1, 3 or 4. False for a filter type
// beyond 4 or another pixel size. Uses vector code where the processor has it.
bool unfilterPngRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                    std::size_t bytesPerPixel);

// The same one byte at a time: the path on processors without vector code,
// and the reference the vector path must match.
bool unfilterPngRowPortable(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                            std::size_t bytesPerPixel);

}  // namespace platform::graphics::detail
