#include "platform/net/cookie_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"

namespace platform::net {

namespace {

constexpr std::string_view kCookieFileMagic = "courier-cookies 1";

// One lasting cookie a line, its fields separated by tabs (a parsed cookie
// holds no control characters): name, value, domain, path, expiry (seconds
// since 1970), then "s" secure, "h" HTTP only, "o" host only.
std::string cookieLine(const Cookie& cookie) {
  std::string flags;
  if (cookie.isSecure()) flags += 's';
  if (cookie.isHttpOnly()) flags += 'h';
  if (cookie.isHostOnly()) flags += 'o';
  return cookie.name() + '\t' + cookie.value() + '\t' + cookie.domain() + '\t' + cookie.path() + '\t' +
         std::to_string(base::timeIntervalSince1970(*cookie.expiresDate())) + '\t' + flags;
}

std::optional<Cookie> cookieFromLine(const std::string& line) {
  const std::vector<std::string> fields = base::split(line, "\t");
  if (fields.size() != 6 || fields[0].empty() || fields[2].empty()) return std::nullopt;
  for (const std::string& field : fields) {
    for (char c : field) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
  }
  char* end = nullptr;
  const double expires = std::strtod(fields[4].c_str(), &end);
  if (end == fields[4].c_str() || *end != '\0') return std::nullopt;
  const std::string& flags = fields[5];
  return Cookie::make(fields[0], fields[1], fields[2], fields[3].empty() ? "/" : fields[3],
                      base::dateFromTimeIntervalSince1970(expires), flags.find('s') != std::string::npos,
                      flags.find('h') != std::string::npos, flags.find('o') != std::string::npos);
}

}  // namespace

CookieStorage& CookieStorage::shared() {
  static CookieStorage* storage = new CookieStorage(base::AppFolders::home() + "/Library/Cookies/cookies");
  return *storage;
}

CookieStorage::CookieStorage(std::string file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

void CookieStorage::loadLocked() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::string line;
  if (!std::getline(in, line) || line != kCookieFileMagic) return;
  const base::Date now = base::now();
  while (std::getline(in, line)) {
    auto cookie = cookieFromLine(line);
    if (cookie) setLocked(*cookie, now);
  }
}

void CookieStorage::saveLocked() const {
  if (file_.empty()) return;
  const base::Date now = base::now();
  std::ostringstream out;
  out << kCookieFileMagic << '\n';
  for (const Stored& stored : cookies_) {
    if (!stored.cookie.isSessionOnly() && !stored.cookie.isExpired(now)) out << cookieLine(stored.cookie) << '\n';
  }
  const std::string bytes = out.str();
  std::error_code ignored;
  const std::filesystem::path path(file_);
  std::filesystem::create_directories(path.parent_path(), ignored);
  // On disk before it takes the old file's place; private, like the store.
  base::FileManager::writeData(file_, bytes, true, nullptr, 0600);
}

bool CookieStorage::setLocked(const Cookie& cookie, base::Date now) {
  auto existing = std::find_if(cookies_.begin(), cookies_.end(),
                               [&](const Stored& stored) { return stored.cookie == cookie; });
  const bool lastingBefore = existing != cookies_.end() && !existing->cookie.isSessionOnly();
  if (cookie.isExpired(now)) {
    if (existing != cookies_.end()) cookies_.erase(existing);
    return lastingBefore;
  }
  if (existing != cookies_.end()) {
    // The replacement keeps the place of the cookie it replaces.
    existing->cookie = cookie;
    return lastingBefore || !cookie.isSessionOnly();
  }
  cookies_.push_back(Stored{cookie, nextSequence_++});
  return !cookie.isSessionOnly();
}

void CookieStorage::setCookies(const std::vector<Cookie>& cookies, const base::Url& url,
                               const std::optional<base::Url>& /*mainDocumentUrl*/) {
  const std::string host = base::asciiToLower(url.host());
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  bool lasting = false;
  for (const Cookie& cookie : cookies) {
    const bool hostMatches =
        cookie.isHostOnly() ? host == cookie.domain() : cookieDomainMatches(host, cookie.domain());
    if (hostMatches) lasting = setLocked(cookie, now) || lasting;
  }
  if (lasting) saveLocked();
}

void CookieStorage::setCookie(const Cookie& cookie) {
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  if (setLocked(cookie, now)) saveLocked();
}

std::vector<Cookie> CookieStorage::cookiesForUrl(const base::Url& url) const {
  const base::Date now = base::now();
  std::vector<const Stored*> matching;
  std::lock_guard lock(mutex_);
  for (const Stored& stored : cookies_) {
    if (!stored.cookie.isExpired(now) && stored.cookie.matchesUrl(url)) matching.push_back(&stored);
  }
  std::stable_sort(matching.begin(), matching.end(), [](const Stored* a, const Stored* b) {
    if (a->cookie.path().size() != b->cookie.path().size()) {
      return a->cookie.path().size() > b->cookie.path().size();
    }
    return a->sequence < b->sequence;
  });
  std::vector<Cookie> out;
  out.reserve(matching.size());
  for (const Stored* stored : matching) out.push_back(stored->cookie);
  return out;
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
  std::lock_guard lock(mutex_);
  bool lasting = false;
  std::erase_if(cookies_, [&](const Stored& stored) {
    if (!(stored.cookie == cookie)) return false;
    lasting = lasting || !stored.cookie.isSessionOnly();
    return true;
  });
  if (lasting) saveLocked();
}

std::vector<Cookie> CookieStorage::cookies() const {
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  std::vector<Cookie> out;
  for (const Stored& stored : cookies_) {
    if (!stored.cookie.isExpired(now)) out.push_back(stored.cookie);
  }
  return out;
}

void CookieStorage::deleteAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
  saveLocked();
}

}  // namespace platform::net
