#include "platform/net/proxy_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <libpsl.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/strings.h"
#include "platform/net/dhcp_lease.h"

namespace platform::net {
namespace {

const psl_ctx_t* suffixList() {
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// resolv.conf is a few lines; anything larger is not read.
constexpr std::size_t kMaximumResolverConfigurationBytes = 64 * 1024;

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(kMaximumResolverConfigurationBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (text.size() > kMaximumResolverConfigurationBytes) return {};
  return text;
}

std::string resolverConfigurationPath(const std::string& root) {
  std::string path = root;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path + "/etc/resolv.conf";
}

// What DHCP sent: servers often end the text with a NUL or a line break.
std::optional<base::Url> scriptUrlFromLease(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  auto url = base::Url::parse(text);
  if (!url || !url->isAbsolute() || url->host().empty()) return std::nullopt;
  if (url->scheme() != "http" && url->scheme() != "https") return std::nullopt;
  return url;
}

std::vector<std::pair<std::string, int>> systemInterfaces() {
  std::vector<std::pair<std::string, int>> out;
  if (struct if_nameindex* names = if_nameindex()) {
    for (struct if_nameindex* entry = names; entry->if_index != 0 && entry->if_name; ++entry) {
      if (std::string_view(entry->if_name) != "lo") out.emplace_back(entry->if_name, static_cast<int>(entry->if_index));
    }
    if_freenameindex(names);
  }
  return out;
}

bool systemResolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

std::string systemNetworkFingerprint(const std::string& root) {
  std::string out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || !entry->ifa_name) continue;
      char text[INET6_ADDRSTRLEN] = "";
      const int family = entry->ifa_addr->sa_family;
      if (family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
      } else if (family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text, sizeof text);
      } else {
        continue;
      }
      out += std::string(entry->ifa_name) + " " + text + "\n";
    }
    freeifaddrs(list);
  }
  return out + readSmallFile(resolverConfigurationPath(root));
}

struct Discovery {
  std::mutex mutex;
  std::optional<ProxyDiscoverySources> sources;  // nullopt: the system's
  std::uint64_t epoch = 0;                       // moves on with new sources
  std::optional<std::string> startedFor;         // the fingerprint of the last start
  bool running = false;
  std::optional<base::Url> url;
  std::uint64_t generation = 0;
};

Discovery& discovery() {
  // Never destroyed: a discovery thread may still be resolving at exit.
  static auto* made = new Discovery();
  return *made;
}

}  // namespace

ProxyDiscoverySources systemProxyDiscoverySources() {
  ProxyDiscoverySources sources;
  sources.interfaces = systemInterfaces;
  sources.resolves = systemResolves;
  sources.networkFingerprint = [] { return systemNetworkFingerprint("/"); };
  return sources;
}

std::vector<std::string> searchDomainsFromResolverConfiguration(std::string_view text) {
  std::vector<std::string> domains;
  for (const std::string& rawLine : base::split(text, "\n")) {
    const std::string line = base::trimWhitespace(rawLine);
    std::vector<std::string> words;
    for (const std::string& word : base::split(line, " ")) {
      for (const std::string& piece : base::split(word, "\t")) {
        if (!piece.empty()) words.push_back(piece);
      }
    }
    if (words.empty() || (words[0] != "search" && words[0] != "domain")) continue;
    domains.assign(words.begin() + 1, words.end());
  }
  return domains;
}

std::vector<std::string> proxyDiscoveryHosts(const std::vector<std::string>& searchDomains) {
  std::vector<std::string> hosts;
  auto add = [&hosts](const std::string& domain) {
    std::string host = "wpad." + domain;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(std::move(host));
  };
  const psl_ctx_t* list = suffixList();
  for (const std::string& given : searchDomains) {
    std::string domain = base::asciiToLower(given);
    while (!domain.empty() && domain.back() == '.') domain.pop_back();
    if (domain.empty() || domain.front() == '.' || domain.find("..") != std::string::npos) continue;
    if (!list) continue;
    const char* registrable = psl_registrable_domain(list, domain.c_str());
    if (!registrable) {
      // A local name of one label ("lan", "corp") is the network's own; a
      // public suffix is everybody's.
      const bool oneLabel = domain.find('.') == std::string::npos;
      if (oneLabel && !psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE)) add(domain);
      continue;
    }
    const std::string stop = registrable;
    for (std::string current = domain;;) {
      add(current);
      if (current.size() <= stop.size()) break;
      current = current.substr(current.find('.') + 1);
    }
  }
  return hosts;
}

std::optional<base::Url> discoverProxyScriptUrl(const ProxyDiscoverySources& sources) {
  if (sources.interfaces) {
    for (const auto& [name, index] : sources.interfaces()) {
      auto options = dhcpLeaseOptions(name, index, sources.root);
      if (options && options->proxyAutoDiscovery) {
        if (auto url = scriptUrlFromLease(*options->proxyAutoDiscovery)) return url;
      }
    }
  }
  const auto domains = searchDomainsFromResolverConfiguration(readSmallFile(resolverConfigurationPath(sources.root)));
  for (const std::string& host : proxyDiscoveryHosts(domains)) {
    if (sources.resolves && sources.resolves(host)) return base::Url::parse("http://" + host + "/wpad.dat");
  }
  return std::nullopt;
}

DiscoveredProxyScript discoveredProxyScript() {
  Discovery& shared = discovery();
  ProxyDiscoverySources sources;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.running) return {shared.url, shared.generation};
    sources = shared.sources ? *shared.sources : systemProxyDiscoverySources();
    epoch = shared.epoch;
  }
  std::string fingerprint = sources.networkFingerprint ? sources.networkFingerprint() : std::string();
  std::lock_guard lock(shared.mutex);
  if (shared.running || shared.epoch != epoch || shared.startedFor == fingerprint) return {shared.url, shared.generation};
  shared.startedFor = std::move(fingerprint);
  shared.running = true;
  std::thread([sources = std::move(sources), epoch] {
    auto url = discoverProxyScriptUrl(sources);
    Discovery& landing = discovery();
    std::lock_guard done(landing.mutex);
    landing.running = false;
    if (landing.epoch != epoch) return;
    landing.url = std::move(url);
    ++landing.generation;
  }).detach();
  return {shared.url, shared.generation};
}

void setProxyDiscoverySources(std::optional<ProxyDiscoverySources> sources) {
  Discovery& shared = discovery();
  std::lock_guard lock(shared.mutex);
  shared.sources = std::move(sources);
  ++shared.epoch;
  shared.startedFor.reset();
  shared.url.reset();
  ++shared.generation;
}

}  // namespace platform::net
