// Style text made safe for litehtml's parser, which costs time and memory
// that grow with the square of a selector's length, and takes each `}`
// that closes no block for a rule of its own: a rule whose selector list
// holds a selector longer than any a real sheet writes, or that stray
// `}` precede, is left out (in @media blocks too), as browsers leave the
// latter out. Pure function; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ui {

inline constexpr std::size_t kWebMaximumSelectorBytes = 256;

std::string withoutOverlongSelectors(std::string_view css);

}  // namespace platform::ui
