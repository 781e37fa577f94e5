/*
 * Builds a tile host name from the user defaults setting, or from the fallback when the setting is
 * unset or empty, and replaces only the first "{n}" with the host number.
 */
#include "map/tiles/dz_tile_hosts.h"

#include "platform/base/user_defaults.h"

namespace courier::map {

std::string DZTileHost(const char* key, const char* fallback, int hostNumber) {
  std::string host = platform::base::UserDefaults::standardUserDefaults().stringForKey(key).value_or("");
  if (host.empty()) host = fallback;
  const auto slot = host.find("{n}");
  if (slot != std::string::npos) host.replace(slot, 3, std::to_string(hostNumber));
  return host;
}

}  // namespace courier::map
