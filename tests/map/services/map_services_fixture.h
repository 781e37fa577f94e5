#pragma once

// One map services stand-in per test binary, holding the private key of the
// embedded certificate, with the map services' addresses pointed at it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "map/services/dz_map_services.h"
#include "platform/threads/run_loop.h"
#include "tests/support/artifacts.h"
#include "tests/support/map_services_standin.h"

namespace courier::map::testing {

inline courier::testing::MapServicesStandin& sharedServicesStandin() {
  static std::unique_ptr<courier::testing::MapServicesStandin> standin = [] {
    std::string error;
    auto server = courier::testing::MapServicesStandin::start(
        courier::testing::sourceDir() + "/tests/platform/security/fixtures/rsa1024_key.pem", &error);
    if (!server) ADD_FAILURE() << error;
    return server;
  }();
  standin->reset();
  return *standin;
}

// Points every service address at the stand-in and forgets the API key.
inline courier::testing::MapServicesStandin& pointServicesAtStandin() {
  auto& standin = sharedServicesStandin();
  auto& services = DZMapServices::sharedServices();
  services.resetForTesting();
  services.setStatisticsServerAddress(standin.url("/v3/log/init"));
  services.setManifestServerAddress(standin.url("/v3/config/resource"));
  services.setLogServerAddress(standin.url("/ws/log/upload"));
  return standin;
}

// Runs the main loop until the condition holds (a generous deadline for loaded machines).
inline bool waitFor(const std::function<bool()>& condition) {
  return platform::threads::RunLoop::main().runUntil(condition, 60);
}

}  // namespace courier::map::testing
