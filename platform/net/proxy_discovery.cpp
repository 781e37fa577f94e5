/*
 * Finds the URL of the network's proxy auto-configuration script and shares one answer across the
 * process. discoverProxyScriptUrl searches, blocking, through the hooks of a
 * ProxyDiscoverySources: the announced address, then each interface's DHCP lease, then wpad hosts
 * built from resolv.conf search domains that resolve. askDiscoveredProxyScript keeps a
 * mutex-guarded Discovery record tied to a network fingerprint and a run counter. When the
 * fingerprint changes it starts a detached thread through startRun and queues callers until that
 * thread lands. setProxyDiscoverySources bumps the run, so a thread still in flight is ignored.
 */
#include "platform/net/proxy_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <libpsl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/strings.h"
#include "platform/net/dhcp_lease.h"
#include "platform/net/network_manager.h"

namespace platform::net {
namespace {

// Loaded once, on first use, and kept for the process: the system's newest list if libpsl finds
// one, else the list built into the library. When neither exists the result is null, and
// proxyDiscoveryHosts then yields no hosts.
const psl_ctx_t* suffixList() {
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// resolv.conf is a few lines; anything larger is not read.
constexpr std::size_t kMaximumResolverConfigurationBytes = 64 * 1024;

// Names longer than DNS carries are no host's.
constexpr std::size_t kMaximumHostNameBytes = 253;
constexpr std::size_t kMaximumSearchDomains = 6;

// Letters, digits and hyphens in labels of 1 to 63 bytes, joined by dots.
bool isPlainDomainName(std::string_view name) {
  // "corp.example.com" passes, while "a..b", ".a" and "host_1" fail. A trailing dot also fails,
  // because the final label is empty.
  if (name.empty() || name.size() > kMaximumHostNameBytes) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed || ++label > 63) return false;
  }
  return label > 0;
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // One byte more than the cap is asked for. A file of exactly 64 KiB is kept, while a larger one
  // fills the buffer and is dropped whole rather than cut; a missing file reads nothing.
  std::string text(kMaximumResolverConfigurationBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (text.size() > kMaximumResolverConfigurationBytes) return {};
  return text;
}

// "/" gives "/etc/resolv.conf" and "/tmp/root/" gives "/tmp/root/etc/resolv.conf": trailing
// slashes are dropped first.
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
  // Only absolute http or https URLs with a host are taken. Any other lease text counts as no
  // address, and the search moves on to the next source.
  if (url->scheme() != "http" && url->scheme() != "https") return std::nullopt;
  return url;
}

std::vector<std::pair<std::string, int>> systemInterfaces() {
  std::vector<std::pair<std::string, int>> out;
  if (struct if_nameindex* names = if_nameindex()) {
    // The list ends with an entry whose index is 0; loopback "lo" is left out.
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
      // Adds one line per IPv4 or IPv6 address, the interface name, a space and the address.
      // resolv.conf's text follows, so a new address or new resolver settings changes the
      // fingerprint.
      out += std::string(entry->ifa_name) + " " + text + "\n";
    }
    freeifaddrs(list);
  }
  return out + readSmallFile(resolverConfigurationPath(root));
}

// A change of network is looked for at most this often.
constexpr auto kNetworkLookInterval = std::chrono::milliseconds(250);

using AnswerWaiter = std::function<void(std::optional<base::Url>)>;

// Read and written only under `mutex`. `answered` with `url` is the result for the network of
// `fingerprint`, and `waiting` holds callers until that result lands.
struct Discovery {
  std::mutex mutex;
  std::optional<ProxyDiscoverySources> sources;  // nullopt: the system's
  std::uint64_t run = 0;                         // moves on with each start and new sources
  std::optional<std::string> fingerprint;        // of the network the last run is for
  std::chrono::steady_clock::time_point lastLook;
  bool answered = false;
  std::optional<base::Url> url;
  std::vector<AnswerWaiter> waiting;
};

Discovery& discovery() {
  // Never destroyed: a discovery thread may still be resolving at exit.
  static auto* made = new Discovery();
  return *made;
}

void startRun(ProxyDiscoverySources sources, std::uint64_t run) {
  std::thread([sources = std::move(sources), run] {
    auto url = discoverProxyScriptUrl(sources);
    Discovery& landing = discovery();
    std::vector<AnswerWaiter> told;
    {
      std::lock_guard done(landing.mutex);
      // Each thread carries the run value it was started with. A thread whose run has since been
      // passed drops its result and leaves the waiting callers to the current run.
      if (landing.run != run) return;  // a newer network's run answers instead
      landing.answered = true;
      landing.url = url;
      told.swap(landing.waiting);
    }
    // Callers are moved out under the lock and told outside it, so a callback that asks again does
    // not deadlock.
    for (auto& answer : told) answer(url);
  }).detach();
}

}  // namespace

ProxyDiscoverySources systemProxyDiscoverySources() {
  ProxyDiscoverySources sources;
  sources.interfaces = systemInterfaces;
  sources.resolves = systemResolves;
  sources.networkFingerprint = [] { return systemNetworkFingerprint("/"); };
  sources.announcedScriptUrl = networkManagerProxyScriptUrl;
  return sources;
}

// Each matching line replaces what earlier ones gave, so the last one wins: "search a b\ndomain c"
// gives just "c".
std::vector<std::string> searchDomainsFromResolverConfiguration(std::string_view text) {
  std::vector<std::string> domains;
  for (const std::string& rawLine : base::split(text, "\n")) {
    const std::string line = base::trimWhitespace(rawLine);
    std::vector<std::string> words;
    // Words are split on spaces, then on tabs, and the empty pieces left by runs of either are
    // dropped.
    for (const std::string& word : base::split(line, " ")) {
      for (const std::string& piece : base::split(word, "\t")) {
        if (!piece.empty()) words.push_back(piece);
      }
    }
    if (words.empty() || (words[0] != "search" && words[0] != "domain")) continue;
    // The C library's resolver searches the first six; so does discovery.
    const std::size_t count = std::min(words.size() - 1, kMaximumSearchDomains);
    domains.assign(words.begin() + 1, words.begin() + 1 + static_cast<std::ptrdiff_t>(count));
  }
  return domains;
}

// "Eng.Corp.Example.com." becomes "eng.corp.example.com", whose registrable domain is
// "example.com". That gives wpad.eng.corp.example.com, wpad.corp.example.com and wpad.example.com,
// in that order.
std::vector<std::string> proxyDiscoveryHosts(const std::vector<std::string>& searchDomains) {
  std::vector<std::string> hosts;
  std::set<std::string> seen;
  auto add = [&hosts, &seen](const std::string& domain) {
    std::string host = "wpad." + domain;
    if (host.size() > kMaximumHostNameBytes || !seen.insert(host).second) return;
    hosts.push_back(std::move(host));
  };
  const psl_ctx_t* list = suffixList();
  const std::size_t count = std::min(searchDomains.size(), kMaximumSearchDomains);
  for (std::size_t i = 0; i < count; ++i) {
    std::string domain = base::asciiToLower(searchDomains[i]);
    while (!domain.empty() && domain.back() == '.') domain.pop_back();
    // Only a plain host name goes to the suffix list and into a URL: a NUL
    // would cut what the list sees short of what is walked, and "@", "/" or
    // "?" would move the URL to another host.
    if (!isPlainDomainName(domain) || !list) continue;
    const char* registrable = psl_registrable_domain(list, domain.c_str());
    if (!registrable) {
      // A local name of one label ("lan", "corp") is the network's own; a
      // public suffix is everybody's.
      const bool oneLabel = domain.find('.') == std::string::npos;
      if (oneLabel && !psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE)) add(domain);
      continue;
    }
    const std::string stop = registrable;
    // The registrable domain must be a tail of the domain, or the label-stripping walk below would
    // never reach it.
    if (stop.size() > domain.size() || !domain.ends_with(stop)) continue;
    for (std::string current = domain;;) {
      add(current);
      if (current.size() <= stop.size()) break;
      current = current.substr(current.find('.') + 1);
    }
  }
  return hosts;
}

// The sources are tried in a fixed order and the first usable URL wins. The deadline bounds only
// the wpad lookups, and a limit of zero or less lets none of them start.
std::optional<base::Url> discoverProxyScriptUrl(const ProxyDiscoverySources& sources) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::max(0.0, sources.timeLimitSeconds)));
  if (sources.announcedScriptUrl) {
    if (auto text = sources.announcedScriptUrl()) {
      if (auto url = scriptUrlFromLease(*text)) return url;
    }
  }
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
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!sources.resolves || !sources.resolves(host)) continue;
    // The host is a plain name: the URL built from it names that host.
    auto url = base::Url::parse("http://" + host + "/wpad.dat");
    if (url && url->host() == host) return url;
  }
  return std::nullopt;
}

// Within the look interval, the caller gets the cached answer at once or is queued. Otherwise the
// fingerprint is taken without the lock and compared, and a change starts a new run before the
// caller is queued or answered.
void askDiscoveredProxyScript(std::function<void(std::optional<base::Url>)> answer) {
  Discovery& shared = discovery();
  ProxyDiscoverySources sources;
  std::uint64_t run = 0;
  std::optional<base::Url> known;
  bool lookAtNetwork = false;
  {
    std::lock_guard lock(shared.mutex);
    const auto now = std::chrono::steady_clock::now();
    // A first call has no fingerprint yet and always looks; later calls look at most once every
    // 250 ms.
    lookAtNetwork = !shared.fingerprint || now - shared.lastLook >= kNetworkLookInterval;
    if (lookAtNetwork) {
      shared.lastLook = now;
      sources = shared.sources ? *shared.sources : systemProxyDiscoverySources();
      run = shared.run;
    } else if (!shared.answered) {
      shared.waiting.push_back(std::move(answer));
      return;
    } else {
      known = shared.url;
    }
  }
  // Outside the lock: the answer may ask again.
  if (!lookAtNetwork) {
    answer(std::move(known));
    return;
  }
  // Taking the fingerprint runs unlocked. Afterwards `run` tells whether setProxyDiscoverySources
  // moved things on meanwhile; if it did, this call starts nothing.
  std::string fingerprint = sources.networkFingerprint ? sources.networkFingerprint() : std::string();
  {
    std::lock_guard lock(shared.mutex);
    if (shared.run == run && shared.fingerprint != fingerprint) {
      // Another network: what the last one had is no answer for this one.
      shared.fingerprint = std::move(fingerprint);
      shared.answered = false;
      shared.url.reset();
      // Bumping `run` both tags the new thread and makes any thread still running for the old
      // network drop its answer.
      startRun(std::move(sources), ++shared.run);
    }
    if (!shared.answered) {
      shared.waiting.push_back(std::move(answer));
      return;
    }
    known = shared.url;
  }
  answer(std::move(known));
}

// Clearing the fingerprint makes the next ask look at the network and start a run with the new
// sources; callers already waiting stay queued for that run.
void setProxyDiscoverySources(std::optional<ProxyDiscoverySources> sources) {
  Discovery& shared = discovery();
  std::lock_guard lock(shared.mutex);
  shared.sources = std::move(sources);
  ++shared.run;
  shared.fingerprint.reset();
  shared.answered = false;
  shared.url.reset();
}

}  // namespace platform::net
