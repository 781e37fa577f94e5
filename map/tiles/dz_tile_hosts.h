#pragma once

// The host names of the web tile sources: settings in the user defaults
// (our own defaults below), read afresh for every URL. A "{n}" in a
// numbered host is replaced by the host number 1 to 4. A host may carry a
// port ("127.0.0.1:8080"). Any thread.

#include <string>

namespace courier::map {

inline constexpr const char* kDZStandardTileHostKey = "DZStandardTileHost";
inline constexpr const char* kDZSatelliteTileHostKey = "DZSatelliteTileHost";
inline constexpr const char* kDZPanoramaTileHostKey = "DZPanoramaTileHost";
inline constexpr const char* kDZGoogleTileHostKey = "DZGoogleTileHost";
inline constexpr const char* kDZOpenStreetTileHostKey = "DZOpenStreetTileHost";

// The setting under `key`, or `fallback` when unset or empty; "{n}" becomes
// `hostNumber` (when given).
std::string DZTileHost(const char* key, const char* fallback, int hostNumber = 0);

}  // namespace courier::map
