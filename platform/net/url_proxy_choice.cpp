#include "platform/net/url_proxy_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>

#include "platform/base/encoding.h"
#include "platform/net/pac_script.h"

namespace platform::net {
namespace {

// Long enough that a screenful of tiles shares one fetch, short enough that
// a changed script is seen soon.
constexpr auto kScriptMemory = std::chrono::minutes(5);
constexpr std::size_t kMaximumScriptBytes = 1024 * 1024;

struct RememberedScript {
  std::optional<std::string> script;
  std::chrono::steady_clock::time_point fetched;
};

std::mutex& scriptsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, RememberedScript>& rememberedScripts() {
  static auto* scripts = new std::map<std::string, RememberedScript>();
  return *scripts;
}

}  // namespace

ProxyEntry proxyFromAutoConfigurationScript(const std::string& script, const base::Url& url) {
  PacResult result = proxiesFromPacScript(script, url);
  if (result.error || result.proxies.empty()) return ProxyEntry::direct();
  return result.proxies.front();
}

std::optional<std::optional<std::string>> rememberedAutoConfigurationScript(const base::Url& scriptUrl) {
  std::lock_guard lock(scriptsMutex());
  auto& scripts = rememberedScripts();
  auto it = scripts.find(scriptUrl.absoluteString());
  if (it == scripts.end()) return std::nullopt;
  if (std::chrono::steady_clock::now() - it->second.fetched > kScriptMemory) {
    scripts.erase(it);
    return std::nullopt;
  }
  return it->second.script;
}

void rememberAutoConfigurationScript(const base::Url& scriptUrl, std::optional<std::string> script) {
  std::lock_guard lock(scriptsMutex());
  rememberedScripts()[scriptUrl.absoluteString()] = RememberedScript{std::move(script), std::chrono::steady_clock::now()};
}

std::optional<std::string> readAutoConfigurationFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > kMaximumScriptBytes) {
        ok = false;
        break;
      }
      continue;
    }
    ok = n == 0;
    break;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return autoConfigurationScriptText(bytes);
}

std::string autoConfigurationScriptText(const std::string& bytes) {
  if (auto utf8 = base::decodeText(bytes, base::Encoding::UTF8)) return *utf8;
  return base::decodeText(bytes, base::Encoding::ISOLatin1).value_or(std::string());
}

}  // namespace platform::net
