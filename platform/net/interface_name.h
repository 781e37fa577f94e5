#pragma once

// The check that makes a network interface's name safe to put in a path.
// Internal to platform/net.

#include <string_view>

namespace platform::net {

// True when `name` can be a network interface's name and is one plain path
// component: not empty, shorter than IF_NAMESIZE, not "." or "..", without
// '/' or NUL.
bool isPlainInterfaceName(std::string_view name);

}  // namespace platform::net
