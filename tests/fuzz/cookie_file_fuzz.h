#pragma once

// Feeds arbitrary bytes to the cookie store as the text of its file. The
// cookies it keeps must hold to the rules of a Set-Cookie line, and saving
// them and loading the saved text must give the same cookies again. The
// clock is held still meanwhile, so expiry cannot move between the two.
// Shared by the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/time_source.h"
#include "platform/net/cookie_file.h"
#include "platform/net/cookie_storage.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// A file of cookies at their caps is larger, but every path is reached by
// small ones, and a few hundred cookies an input keep the pace up.
inline constexpr std::size_t kMaxCookieFileFuzzInput = 4 * 1024;

namespace cookie_file_detail {

inline bool sameCookie(const platform::net::Cookie& a, const platform::net::Cookie& b) {
  return a == b && a.value() == b.value() && a.expiresDate() == b.expiresDate() && a.isSecure() == b.isSecure() &&
         a.isHttpOnly() == b.isHttpOnly() && a.isHostOnly() == b.isHostOnly();
}

// What a store made over a file with `text` keeps: the file's cookies stored
// in order (caps and expiry applied), as the store's loader does. In memory:
// a file per input would set the fuzzer's pace.
inline std::vector<platform::net::Cookie> loadFrom(std::string_view text) {
  platform::net::CookieStorage store;
  for (const auto& cookie : platform::net::cookiesFromFileText(text)) store.setCookie(cookie);
  return store.cookies();
}

}  // namespace cookie_file_detail

inline void exerciseCookieFile(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  if (size > kMaxCookieFileFuzzInput) return;
  // 2026-01-01: a fixed now, so that nothing expires between load and reload.
  auto previous = platform::base::setNowProvider([] { return 1767225600.0; });

  const auto loaded = cookie_file_detail::loadFrom(std::string_view(reinterpret_cast<const char*>(data), size));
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
  const auto reloaded = cookie_file_detail::loadFrom(cookieFileText(lasting));
  require(reloaded.size() == lasting.size(), "saving and loading again changed the number of cookies");
  for (std::size_t i = 0; i < lasting.size(); ++i) {
    require(cookie_file_detail::sameCookie(reloaded[i], lasting[i]), "saving and loading again changed a cookie");
  }
  platform::base::setNowProvider(previous);
}

}  // namespace courier::fuzz
