#include "platform/net/cookie_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/base/app_folders.h"
#include "platform/base/damaged_file.h"
#include "platform/base/file_manager.h"
#include "platform/base/log.h"
#include "platform/base/regular_file.h"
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
    writer = writer_;
  }
  // A write queued before a flush() still runs after it (the flush only
  // took its work): whatever is queued refers to this store, so all of it
  // ends first.
  if (writer) writer->sync([] {});
  flush();  // waits for a write under way, then writes what is left
}

void CookieStorage::loadLocked() {
  auto text = base::readRegularFile(file_, kMaximumFileBytes);
  if (!text) {
    if (errno != EFBIG) return;  // none yet, or nothing a store wrote
    // No store writes this much under its caps: start empty and keep the
    // file aside (under a name of its own) rather than write over it.
    const auto aside = base::setAsideDamagedFile(file_);
    base::log("CookieStorage: %s is larger than any cookie store; %s%s, starting empty", file_.c_str(),
              aside ? "set aside as " : "could not be set aside", aside ? aside->c_str() : "");
    return;
  }
  const base::Date now = base::now();
  for (const Cookie& cookie : cookiesFromFileText(*text)) setLocked(cookie, now);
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
  std::vector<Cookie> lasting;
  {
    std::lock_guard lock(mutex_);
    writeQueued_ = false;
    if (!fileOutOfDate_) return;
    fileOutOfDate_ = false;
    const base::Date now = base::now();
    for (const auto& [sequence, stored] : cookies_) {
      if (!stored.cookie.isSessionOnly() && !stored.cookie.isExpired(now)) lasting.push_back(stored.cookie);
    }
  }
  // The text is made after the lock is let go: other threads keep setting
  // and reading cookies meanwhile.
  const std::string bytes = cookieFileText(lasting);
  std::error_code ignored;
  const std::filesystem::path path(file_);
  std::filesystem::create_directories(path.parent_path(), ignored);
  // On disk before it takes the old file's place; private, like the store.
  base::FileManager::writeData(file_, bytes, true, nullptr, 0600);
}

void CookieStorage::flush() {
  if (!file_.empty()) writePending();
}

CookieStorage::KeyView CookieStorage::keyOf(const Cookie& cookie) {
  return {cookie.domain(), cookie.path(), cookie.name()};
}

bool CookieStorage::setLocked(const Cookie& cookie, base::Date now) {
  const auto found = byKey_.find(keyOf(cookie));
  Stored* existing = found == byKey_.end() ? nullptr : &cookies_.at(found->second);
  const bool lastingBefore = existing && !existing->cookie.isSessionOnly();
  if (cookie.isExpired(now)) {
    if (existing) eraseLocked(found->second);
    return lastingBefore;
  }
  if (existing) {
    // The replacement keeps the place of the cookie it replaces.
    const std::uint64_t sequence = found->second;
    if (lastingBefore) byExpiry_.erase({*existing->cookie.expiresDate(), sequence});
    existing->cookie = cookie;
    if (!cookie.isSessionOnly()) byExpiry_.emplace(*cookie.expiresDate(), sequence);
    return lastingBefore || !cookie.isSessionOnly();
  }
  const std::uint64_t sequence = nextSequence_++;
  std::string site = cookieSite(cookie.domain());
  bySite_[site].insert(sequence);
  byKey_.emplace(Key{cookie.domain(), cookie.path(), cookie.name()}, sequence);
  if (!cookie.isSessionOnly()) byExpiry_.emplace(*cookie.expiresDate(), sequence);
  const std::string& stored = cookies_.emplace(sequence, Stored{cookie, std::move(site)}).first->second.site;
  const bool evictedLasting = evictLocked(stored, now);
  return evictedLasting || !cookie.isSessionOnly();
}

bool CookieStorage::eraseLocked(std::uint64_t sequence) {
  const auto it = cookies_.find(sequence);
  if (it == cookies_.end()) return false;
  const Cookie& cookie = it->second.cookie;
  if (const auto key = byKey_.find(keyOf(cookie)); key != byKey_.end()) byKey_.erase(key);
  if (const auto site = bySite_.find(it->second.site); site != bySite_.end()) {
    site->second.erase(sequence);
    if (site->second.empty()) bySite_.erase(site);
  }
  const bool lasting = !cookie.isSessionOnly();
  if (lasting) byExpiry_.erase({*cookie.expiresDate(), sequence});
  cookies_.erase(it);
  return lasting;
}

bool CookieStorage::evictLocked(const std::string& site, base::Date now) {
  const auto count = bySite_.find(site);
  if ((count == bySite_.end() || count->second.size() <= kMaximumCookiesPerSite) &&
      cookies_.size() <= kMaximumCookies) {
    return false;
  }
  // `site` may be the name kept in a cookie about to go.
  const std::string ofSite = site;
  auto siteCount = [&] {
    const auto it = bySite_.find(ofSite);
    return it == bySite_.end() ? std::size_t{0} : it->second.size();
  };
  bool lasting = false;
  // Expired cookies first: they would never be sent again.
  while (!byExpiry_.empty() && byExpiry_.begin()->first <= now) {
    lasting = eraseLocked(byExpiry_.begin()->second) || lasting;
  }
  // Then the oldest: the lowest sequences.
  while (siteCount() > kMaximumCookiesPerSite) lasting = eraseLocked(*bySite_.at(ofSite).begin()) || lasting;
  while (cookies_.size() > kMaximumCookies) lasting = eraseLocked(cookies_.begin()->first) || lasting;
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
  std::vector<const Cookie*> matching;
  std::lock_guard lock(mutex_);
  for (const auto& [sequence, stored] : cookies_) {
    if (!stored.cookie.isExpired(now) && stored.cookie.matchesUrl(url)) matching.push_back(&stored.cookie);
  }
  // Gathered in storing order, which the sort keeps among equal paths.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path().size() > b->path().size(); });
  std::vector<Cookie> out;
  out.reserve(matching.size());
  for (const Cookie* cookie : matching) out.push_back(*cookie);
  return out;
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
  std::lock_guard lock(mutex_);
  const auto found = byKey_.find(keyOf(cookie));
  if (found != byKey_.end() && eraseLocked(found->second)) saveLocked();
}

std::vector<Cookie> CookieStorage::cookies() const {
  const base::Date now = base::now();
  std::lock_guard lock(mutex_);
  std::vector<Cookie> out;
  for (const auto& [sequence, stored] : cookies_) {
    if (!stored.cookie.isExpired(now)) out.push_back(stored.cookie);
  }
  return out;
}

void CookieStorage::deleteAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
  byKey_.clear();
  bySite_.clear();
  byExpiry_.clear();
  saveLocked();
}

}  // namespace platform::net
