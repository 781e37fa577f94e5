#pragma once

// The value shapes the search client's objects are made of. A property that
// the client may leave empty is an optional: an absent text (nil) differs
// from the empty text, and an absent list from an empty one, and callers can
// tell them apart. Plain aliases: any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace courier::search {

// A text that may be absent (nil).
using DIruText = std::optional<std::string>;
// A list of texts that may be absent.
using DIruTextList = std::optional<std::vector<std::string>>;
// A list of shared objects that may be absent.
template <class T>
using DIruList = std::optional<std::vector<std::shared_ptr<T>>>;

}  // namespace courier::search
