#include "platform/net/desktop_proxy_settings.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "platform/base/url.h"

namespace platform::net {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

// The four settings objects, made once with a private main context as
// their thread default: their change notifications queue there, and
// looking at it (a poll without waiting) says whether anything changed.
struct DesktopProxySchemas {
  GMainContext* context = nullptr;
  GSettings* proxy = nullptr;
  GSettings* http = nullptr;
  GSettings* https = nullptr;
  GSettings* socks = nullptr;
};

// Set by the change notifications, taken by the next look.
std::atomic<bool> changed{false};

void noteChange(GSettings* /*settings*/, const char* /*key*/, gpointer /*data*/) {
  changed.store(true, std::memory_order_relaxed);
}

DesktopProxySchemas makeSchemas() {
  DesktopProxySchemas out;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return out;
  // g_settings_new() aborts on a missing schema: look every one up first.
  for (const char* name : {"org.gnome.system.proxy", "org.gnome.system.proxy.http", "org.gnome.system.proxy.https",
                           "org.gnome.system.proxy.socks"}) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, name, TRUE);
    if (schema == nullptr) return out;
    g_settings_schema_unref(schema);
  }
  out.context = g_main_context_new();
  g_main_context_push_thread_default(out.context);
  out.proxy = g_settings_new(kProxySchema);
  out.http = g_settings_get_child(out.proxy, "http");
  out.https = g_settings_get_child(out.proxy, "https");
  out.socks = g_settings_get_child(out.proxy, "socks");
  for (GSettings* settings : {out.proxy, out.http, out.https, out.socks}) {
    g_signal_connect(settings, "changed", G_CALLBACK(noteChange), nullptr);
  }
  g_main_context_pop_thread_default(out.context);
  return out;
}

std::string stringKey(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// "host:port" as an address of `scheme`; empty without a host or port.
std::string proxyAddress(GSettings* settings, std::string_view scheme, std::string userInfo = {}) {
  const std::string host = stringKey(settings, "host");
  const int port = g_settings_get_int(settings, "port");
  if (host.empty() || port <= 0 || port > 65535) return {};
  const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return std::string(scheme) + "://" + userInfo + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The characters that would end the user information early are escaped.
std::string escapedUserInfo(const std::string& text) {
  return base::percentEscapeBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                  ":@/?#[]");
}

// "mode" is an enumeration: read as its string value.
std::string modeOf(GSettings* settings) {
  GVariant* value = g_settings_get_value(settings, "mode");
  std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  return out;
}

// The settings as the four objects give them now.
std::optional<ProxySettings> readSettings(const DesktopProxySchemas& desktop) {
  if (desktop.proxy == nullptr) return std::nullopt;
  const std::string mode = modeOf(desktop.proxy);
  ProxySettings settings;
  if (mode == "auto") {
    const std::string address = stringKey(desktop.proxy, "autoconfig-url");
    // No address: the network's script, found as the desktop finds it.
    if (address.empty()) {
      settings.discoverAutoConfiguration = true;
      return settings;
    }
    auto url = base::Url::parse(address);
    if (!url || !url->isAbsolute()) return std::nullopt;
    settings.autoConfigurationUrl = std::move(*url);
    return settings;
  }
  if (mode != "manual") return std::nullopt;
  std::string userInfo;
  if (g_settings_get_boolean(desktop.http, "use-authentication")) {
    const std::string user = stringKey(desktop.http, "authentication-user");
    if (!user.empty()) {
      userInfo = escapedUserInfo(user) + ":" + escapedUserInfo(stringKey(desktop.http, "authentication-password")) + "@";
    }
  }
  settings.httpProxy = proxyAddress(desktop.http, "http", userInfo);
  settings.httpsProxy = proxyAddress(desktop.https, "http");
  settings.allProxy = proxyAddress(desktop.socks, "socks5");
  if (settings.httpProxy.empty() && settings.httpsProxy.empty() && settings.allProxy.empty()) return std::nullopt;
  gchar** ignored = g_settings_get_strv(desktop.proxy, "ignore-hosts");
  for (gchar** host = ignored; host && *host; ++host) {
    if (!settings.noProxy.empty()) settings.noProxy += ",";
    settings.noProxy += *host;
  }
  g_strfreev(ignored);
  return settings;
}

// How often a request may look for changes: a change counts within this.
constexpr auto kCheckInterval = std::chrono::milliseconds(250);

// The settings last read, handed out without a shared lock: each thread
// keeps its own copy and the number of the reading it was made from, and
// copies the shared one again only when that number moves on.
struct DesktopProxyCache {
  std::mutex mutex;  // guards schemas, latest; taken to read again or to copy
  DesktopProxySchemas schemas;
  std::optional<ProxySettings> latest;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::int64_t> nextCheck{0};  // steady-clock nanoseconds
};

void readAgain(DesktopProxyCache& shared) { shared.latest = readSettings(shared.schemas); }

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DesktopProxyCache& cache() {
  // Never destroyed: requests on other threads may still ask at exit.
  static DesktopProxyCache* made = [] {
    auto* out = new DesktopProxyCache();
    out->schemas = makeSchemas();
    readAgain(*out);
    out->generation.store(1, std::memory_order_release);
    out->nextCheck.store(steadyNow() + std::chrono::nanoseconds(kCheckInterval).count(), std::memory_order_relaxed);
    return out;
  }();
  return *made;
}

// At most one thread at a time, a few times a second: gathers the queued
// change notifications and reads the settings again when one came.
void lookForChanges(DesktopProxyCache& shared, std::int64_t now) {
  std::unique_lock lock(shared.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is looking
  shared.nextCheck.store(now + std::chrono::nanoseconds(kCheckInterval).count(), std::memory_order_relaxed);
  if (shared.schemas.context == nullptr) return;
  if (g_main_context_acquire(shared.schemas.context)) {
    while (g_main_context_iteration(shared.schemas.context, FALSE)) {
    }
    g_main_context_release(shared.schemas.context);
  }
  if (!changed.exchange(false, std::memory_order_relaxed)) return;
  readAgain(shared);
  shared.generation.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::optional<ProxySettings> desktopProxySettings() {
  DesktopProxyCache& shared = cache();
  const std::int64_t now = steadyNow();
  if (now >= shared.nextCheck.load(std::memory_order_relaxed)) lookForChanges(shared, now);
  thread_local std::uint64_t seen = 0;
  thread_local std::optional<ProxySettings> mine;
  const std::uint64_t current = shared.generation.load(std::memory_order_acquire);
  if (current != seen) {
    std::lock_guard lock(shared.mutex);
    mine = shared.latest;
    seen = shared.generation.load(std::memory_order_relaxed);
  }
  return mine;
}

}  // namespace platform::net
