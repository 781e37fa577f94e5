#include "platform/net/cookie_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"
#include "platform/net/cookie_file.h"
#include "platform/threads/dispatch_queue.h"

namespace platform::net {

CookieStorage& CookieStorage::shared() {
  static CookieStorage* storage = [] {
    auto* made = new CookieStorage(base::AppFolders::home() + "/Library/Cookies/cookies");
    // The shared store lives for the whole process: its last changes reach
    // the file at exit.
    std::atexit([] { shared().flush(); });
    return made;
  }();
  return *storage;
}

CookieStorage::CookieStorage() = default;

CookieStorage::CookieStorage(std::string file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

CookieStorage::~CookieStorage() {
  std::shared_ptr<threads::DispatchQueue> writer;
  {
    std::lock_guard lock(mutex_);
    if (writeQueued_) writer = writer_;
  }
  if (writer) writer->sync([] {});  // the queued write refers to this store
  flush();  // waits for a write under way, then writes what is left
}

void CookieStorage::loadLocked() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  const base::Date now = base::now();
  for (const Cookie& cookie : cookiesFromFileText(text.str())) setLocked(cookie, now);
  // What the caps or the rules left out goes from the file with the next
  // change; reading alone writes nothing.
  fileOutOfDate_ = false;
}

void CookieStorage::saveLocked() {
  if (file_.empty()) return;
  fileOutOfDate_ = true;
  if (writeQueued_) return;
  writeQueued_ = true;
  if (!writer_) writer_ = threads::DispatchQueue::createSerial("cookie-file");
  writer_->async([this] { writePending(); });
}

void CookieStorage::writePending() {
  std::lock_guard fileLock(fileMutex_);
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    writeQueued_ = false;
    if (!fileOutOfDate_) return;
    fileOutOfDate_ = false;
    const base::Date now = base::now();
    std::vector<Cookie> lasting;
    for (const Stored& stored : cookies_) {
      if (!stored.cookie.isSessionOnly() && !stored.cookie.isExpired(now)) lasting.push_back(stored.cookie);
    }
    bytes = cookieFileText(lasting);
  }
  std::error_code ignored;
  const std::filesystem::path path(file_);
  std::filesystem::create_directories(path.parent_path(), ignored);
  // On disk before it takes the old file's place; private, like the store.
  base::FileManager::writeData(file_, bytes, true, nullptr, 0600);
}

void CookieStorage::flush() {
  if (!file_.empty()) writePending();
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
  cookies_.push_back(Stored{cookie, nextSequence_++, cookieSite(cookie.domain())});
  const bool evictedLasting = evictLocked(cookies_.back().site, now);
  return evictedLasting || !cookie.isSessionOnly();
}

bool CookieStorage::evictLocked(std::string site, base::Date now) {
  std::size_t ofSite = 0;
  for (const Stored& stored : cookies_) {
    if (stored.site == site) ++ofSite;
  }
  if (ofSite <= kMaximumCookiesPerSite && cookies_.size() <= kMaximumCookies) return false;
  bool lasting = false;
  // Expired cookies first: they would never be sent again.
  std::erase_if(cookies_, [&](const Stored& stored) {
    if (!stored.cookie.isExpired(now)) return false;
    if (stored.site == site) --ofSite;
    lasting = lasting || !stored.cookie.isSessionOnly();
    return true;
  });
  // Then the oldest: storing order is the order in the vector.
  auto removeOldest = [&](auto&& belongs) {
    auto oldest = std::find_if(cookies_.begin(), cookies_.end(), belongs);
    if (oldest == cookies_.end()) return;
    lasting = lasting || !oldest->cookie.isSessionOnly();
    cookies_.erase(oldest);
  };
  for (; ofSite > kMaximumCookiesPerSite; --ofSite) {
    removeOldest([&](const Stored& stored) { return stored.site == site; });
  }
  while (cookies_.size() > kMaximumCookies) removeOldest([](const Stored&) { return true; });
  return lasting;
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
