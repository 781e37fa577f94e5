#include "platform/net/url_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/app_folders.h"
#include "platform/base/digest_hex.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"
#include "platform/net/http_cache_rules.h"

namespace platform::net {
namespace {

std::atomic<std::uint64_t> memoryBytes{512 * 1024};
std::atomic<std::uint64_t> diskBytes{10 * 1024 * 1024};

constexpr std::string_view kCacheFileMagic = "courier-url-cache 1";

// The key: the URL without its fragment, which never reaches the server.
std::string cacheKey(const URLRequest& request) {
  std::string url = request.url().absoluteString();
  if (const size_t hash = url.find('#'); hash != std::string::npos) url.resize(hash);
  return url;
}

std::string fileNameFor(const std::string& key) { return base::sha256Hex(key); }

// The file: magic, URL, status, stored time, body length and field count,
// then "name: value" lines, then the body.
std::string serialise(const std::string& key, const URLResponse& response, std::string_view data, base::Date storedAt) {
  std::ostringstream out;
  out << kCacheFileMagic << '\n' << key << '\n' << response.statusCode() << '\n';
  out << std::to_string(base::timeIntervalSince1970(storedAt)) << '\n';
  std::vector<HttpHeaderField> fields;
  for (const HttpHeaderField& field : response.allHeaderFields()) {
    const std::string name = base::asciiToLower(field.name);
    // The body is kept inflated and whole.
    if (name == "content-encoding" || name == "content-length" || name == "transfer-encoding") continue;
    if (field.value.find_first_of("\r\n") != std::string::npos) continue;
    fields.push_back(field);
  }
  fields.push_back({"Content-Length", std::to_string(data.size())});
  out << data.size() << '\n' << fields.size() << '\n';
  for (const HttpHeaderField& field : fields) out << field.name << ": " << field.value << '\n';
  out << data;
  return out.str();
}

std::optional<CachedURLResponse> deserialise(const std::string& key, const std::string& bytes) {
  std::size_t position = 0;
  auto line = [&]() -> std::optional<std::string> {
    const size_t end = bytes.find('\n', position);
    if (end == std::string::npos) return std::nullopt;
    std::string text = bytes.substr(position, end - position);
    position = end + 1;
    return text;
  };
  auto magic = line();
  auto url = line();
  auto status = line();
  auto stored = line();
  auto length = line();
  auto count = line();
  if (!count || *magic != kCacheFileMagic || *url != key) return std::nullopt;
  auto statusCode = base::parseInteger(*status);
  auto bodyLength = base::parseInteger(*length);
  auto fieldCount = base::parseInteger(*count);
  char* end = nullptr;
  const double storedSeconds = std::strtod(stored->c_str(), &end);
  if (!statusCode || *statusCode < 100 || *statusCode > 999 || !bodyLength || *bodyLength < 0 || !fieldCount ||
      *fieldCount < 0 || *fieldCount > 1000 || end == stored->c_str()) {
    return std::nullopt;
  }
  auto head = HttpMessage::createResponse(static_cast<int>(*statusCode), "", kHTTPVersion1_1);
  if (!head) return std::nullopt;
  for (long long i = 0; i < *fieldCount; ++i) {
    auto field = line();
    if (!field) return std::nullopt;
    const size_t colon = field->find(": ");
    if (colon == std::string::npos || !head->setHeaderFieldValue(field->substr(0, colon), field->substr(colon + 2))) {
      return std::nullopt;
    }
  }
  if (bytes.size() - position != static_cast<std::size_t>(*bodyLength)) return std::nullopt;
  auto parsedUrl = base::Url::parse(key);
  if (!parsedUrl) return std::nullopt;
  return CachedURLResponse{URLResponse(*parsedUrl, *head), bytes.substr(position),
                           base::dateFromTimeIntervalSince1970(storedSeconds)};
}

bool writeFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes) {
  return base::FileManager::writeData(folder + "/" + name, bytes, true, nullptr, 0600);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

URLCache& URLCache::shared() {
  static URLCache* cache = new URLCache();
  return *cache;
}

std::uint64_t URLCache::memoryCapacity() const { return memoryBytes; }
void URLCache::setMemoryCapacity(std::uint64_t bytes) { memoryBytes = bytes; }
std::uint64_t URLCache::diskCapacity() const { return diskBytes; }

void URLCache::setDiskCapacity(std::uint64_t bytes) {
  diskBytes = bytes;
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  evictLocked(bytes);
}

std::uint64_t URLCache::currentDiskUsage() {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  return totalBytes_;
}

std::string URLCache::directory() const {
  const std::string folder = base::AppFolders::caches() + "/URLCache";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

// Earlier runs' files, oldest first by their modification time.
void URLCache::loadIndexLocked() {
  if (indexLoaded_) return;
  indexLoaded_ = true;
  std::error_code error;
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
  for (const auto& item : std::filesystem::directory_iterator(directory(), error)) {
    const std::string name = item.path().filename().string();
    if (name.empty() || name.front() == '.') {
      // A file a crash left half-written.
      std::filesystem::remove(item.path(), error);
      continue;
    }
    found.emplace_back(item.last_write_time(error), name);
  }
  std::sort(found.begin(), found.end());
  for (const auto& [time, name] : found) {
    const auto size = std::filesystem::file_size(directory() + "/" + name, error);
    if (error) continue;
    entries_[name] = Entry{size, ++useCounter_};
    totalBytes_ += size;
  }
}

void URLCache::removeLocked(const std::string& name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return;
  // `name` may be the entry's own key: use it before the entry goes.
  ::unlink((directory() + "/" + name).c_str());
  totalBytes_ -= it->second.size;
  entries_.erase(it);
}

void URLCache::evictLocked(std::uint64_t capacity) {
  while (totalBytes_ > capacity && !entries_.empty()) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    removeLocked(oldest->first);
  }
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
  const std::string key = cacheKey(request);
  const std::string name = fileNameFor(key);
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  auto bytes = readWholeFile(directory() + "/" + name);
  auto cached = bytes ? deserialise(key, *bytes) : std::nullopt;
  if (!cached) {
    removeLocked(name);
    return std::nullopt;
  }
  it->second.lastUse = ++useCounter_;
  return cached;
}

void URLCache::storeCachedResponse(const URLResponse& response, std::string_view data, const URLRequest& request,
                                   base::Date storedAt) {
  if (!requestIsCacheable(request) || !responseIsStorable(response)) return;
  const std::uint64_t capacity = diskBytes;
  const std::string key = cacheKey(request);
  const std::string bytes = serialise(key, response, data, storedAt);
  if (bytes.size() > capacity / 20) return;
  const std::string name = fileNameFor(key);
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  const std::string folder = directory();
  if (!writeFileAtomically(folder, name, bytes)) return;
  auto& entry = entries_[name];
  totalBytes_ = totalBytes_ - entry.size + bytes.size();
  entry = Entry{bytes.size(), ++useCounter_};
  evictLocked(capacity);
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  while (!entries_.empty()) removeLocked(entries_.begin()->first);
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  removeLocked(fileNameFor(cacheKey(request)));
}

}  // namespace platform::net
