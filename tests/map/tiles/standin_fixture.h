#pragma once

// One tile stand-in per test binary, with the tile hosts and the traffic
// address pointed at it and the settings kept in a private file.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "map/services/dz_map_services.h"
#include "map/tiles/dz_tile_hosts.h"
#include "platform/base/user_defaults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tile_standin.h"

namespace courier::map::testing {

inline courier::testing::TileStandin& sharedStandin() {
  static courier::testing::TempDir settings("map-settings");
  static std::unique_ptr<courier::testing::TileStandin> standin = [] {
    std::string error;
    auto server = courier::testing::TileStandin::start(&error);
    if (!server) ADD_FAILURE() << error;
    platform::base::UserDefaults::resetStandardUserDefaults(settings.file("settings.plist"));
    return server;
  }();
  // Pointed afresh each time: other tests of the binary move the settings
  // and the services' addresses too.
  auto& defaults = platform::base::UserDefaults::standardUserDefaults();
  for (const char* key : {kDZStandardTileHostKey, kDZSatelliteTileHostKey, kDZPanoramaTileHostKey,
                          kDZGoogleTileHostKey, kDZOpenStreetTileHostKey}) {
    defaults.setString(key, standin->host());
  }
  DZMapServices::sharedServices().setTrafficServerAddress(standin->url("/"));
  standin->reset();
  return *standin;
}

// Waits (real time, generously) until the stand-in's journal holds `count`
// requests; the journal as it is then.
inline std::vector<courier::testing::TileStandinRequest> waitForJournal(courier::testing::TileStandin& standin,
                                                                      std::size_t count, double seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto journal = standin.journal();
  while (journal.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    journal = standin.journal();
  }
  return journal;
}

}  // namespace courier::map::testing
