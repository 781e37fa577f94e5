#pragma once

// Feeds arbitrary bytes to the cookie store as its file. The cookies it
// keeps must hold to the rules of a Set-Cookie line, and saving them and
// loading the saved file must give the same cookies again. The clock is held
// still meanwhile, so expiry cannot move between the two. Shared by the
// libFuzzer target and the replay test.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/time_source.h"
#include "platform/net/cookie_file.h"
#include "platform/net/cookie_storage.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// A file of cookies at their caps is larger, but every path is reached by
// small ones, and the store looks up each cookie it loads among the others
// (quadratic in the cookies of one input, a few hundred at most here).
inline constexpr std::size_t kMaxCookieFileFuzzInput = 4 * 1024;

namespace cookie_file_detail {

inline bool sameCookie(const platform::net::Cookie& a, const platform::net::Cookie& b) {
  return a == b && a.value() == b.value() && a.expiresDate() == b.expiresDate() && a.isSecure() == b.isSecure() &&
         a.isHttpOnly() == b.isHttpOnly() && a.isHostOnly() == b.isHostOnly();
}

inline std::vector<platform::net::Cookie> loadFrom(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  platform::net::CookieStorage store(path);
  return store.cookies();
}

}  // namespace cookie_file_detail

inline void exerciseCookieFile(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  if (size > kMaxCookieFileFuzzInput) return;
  // In memory where the system offers it: a disk would set the pace.
  static const std::string folder = [] {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto made = base / ("courier-cookie-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    static const std::filesystem::path removed = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return made.string();
  }();
  // 2026-01-01: a fixed now, so that nothing expires between load and reload.
  auto previous = platform::base::setNowProvider([] { return 1767225600.0; });

  const auto loaded = cookie_file_detail::loadFrom(folder + "/cookies", std::string(reinterpret_cast<const char*>(data), size));
  require(loaded.size() <= CookieStorage::kMaximumCookies, "the store keeps more cookies than its cap");
  std::vector<Cookie> lasting;
  for (const Cookie& cookie : loaded) {
    require(!cookie.name().empty() && cookie.name().size() + cookie.value().size() <= kMaximumCookieBytes,
            "a cookie from the file breaks the size rules");
    require(cookie.value().find(';') == std::string::npos && !cookie.domain().empty() &&
                cookie.domain().front() != '.' && !cookie.path().empty() && cookie.path().front() == '/',
            "a cookie from the file breaks the header rules");
    require(!cookie.isSessionOnly(), "a session cookie came from the file");
    lasting.push_back(cookie);
  }
  const auto reloaded = cookie_file_detail::loadFrom(folder + "/cookies", cookieFileText(lasting));
  require(reloaded.size() == lasting.size(), "saving and loading again changed the number of cookies");
  for (std::size_t i = 0; i < lasting.size(); ++i) {
    require(cookie_file_detail::sameCookie(reloaded[i], lasting[i]), "saving and loading again changed a cookie");
  }
  platform::base::setNowProvider(previous);
}

}  // namespace courier::fuzz
