/*
 * Checks that a network interface name is one plain path component, so it can be joined onto a
 * directory path.
 */
#include "platform/net/interface_name.h"

#include <net/if.h>

namespace platform::net {

bool isPlainInterfaceName(std::string_view name) {
  return !name.empty() && name.size() < IF_NAMESIZE && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace platform::net
