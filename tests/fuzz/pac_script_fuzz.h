#pragma once

// Runs arbitrary bytes as a proxy auto-configuration script with a small
// time budget and memory cap, and no look-ups outside: no input may crash
// the sandbox or keep it past its budget, and the answer is always a list
// with, after any error, exactly one direct entry. Shared by the libFuzzer
// target and the replay test.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/pac_script.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exercisePacScript(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  if (size > 64 * 1024) return;
  PacOptions options;
  options.timeBudgetSeconds = 0.02;
  // The helper functions are ours: their set-up keeps a budget of its own,
  // so that a slow (sanitized, busy) run still reaches the script.
  options.preludeBudgetSeconds = 2.0;
  options.memoryLimitBytes = 4u * 1024u * 1024u;
  options.resolve = [](std::string_view host) -> std::optional<std::string> {
    if (host == "known.test") return std::string("10.1.2.3");
    return std::nullopt;
  };
  options.myIpAddress = [] { return std::string("192.0.2.9"); };
  options.now = [] { return platform::base::Date(std::chrono::seconds(1773844215)); };
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto start = std::chrono::steady_clock::now();
  PacResult result = proxiesFromPacScript(script, *platform::base::Url::parse("http://a.example/path"), options);
  // The helpers' set-up, then three stages of 20 ms each; a check that
  // slipped (a thrown value's own code run after the budget, a search or
  // shExpMatch over long texts) would show as seconds or for ever.
  require(std::chrono::steady_clock::now() - start < std::chrono::seconds(5), "the script ran past its budget");
  require(!result.proxies.empty(), "no answer");
  require(!result.error || (result.proxies.size() == 1 && result.proxies[0].isDirect()),
          "an error without exactly one direct entry");
}

}  // namespace courier::fuzz
