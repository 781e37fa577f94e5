#pragma once

// Setting a damaged file aside: renamed out of the way so its reader can
// start over without writing over what may still be saved in it. Each copy
// keeps a name of its own ("<file>.damaged", then "<file>.damaged-2", ...),
// so a second damaged file never replaces the first one's copy. Any thread.

#include <optional>
#include <string>

namespace platform::base {

// Renames `path` to the first free "<path><suffix>", "<path><suffix>-2", ...
// name and returns it; nullopt with errno set when it cannot (no free name
// among the first thousand, or the rename fails).
std::optional<std::string> setAsideDamagedFile(const std::string& path, const std::string& suffix = ".damaged");

}  // namespace platform::base
