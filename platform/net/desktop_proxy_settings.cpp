#include "platform/net/desktop_proxy_settings.h"

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "platform/base/url.h"

namespace platform::net {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

// The four settings objects, made once: making one per request would cost a
// schema look-up and a backend round each time, while reading a key is cheap
// and sees the current value.
struct DesktopProxySchemas {
  GSettings* proxy = nullptr;
  GSettings* http = nullptr;
  GSettings* https = nullptr;
  GSettings* socks = nullptr;
};

const DesktopProxySchemas& schemas() {
  static const DesktopProxySchemas made = [] {
    DesktopProxySchemas out;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return out;
    // g_settings_new() aborts on a missing schema: look every one up first.
    for (const char* name : {"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                             "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"}) {
      GSettingsSchema* schema = g_settings_schema_source_lookup(source, name, TRUE);
      if (schema == nullptr) return out;
      g_settings_schema_unref(schema);
    }
    out.proxy = g_settings_new(kProxySchema);
    out.http = g_settings_get_child(out.proxy, "http");
    out.https = g_settings_get_child(out.proxy, "https");
    out.socks = g_settings_get_child(out.proxy, "socks");
    return out;
  }();
  return made;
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

}  // namespace

std::optional<ProxySettings> desktopProxySettings() {
  // GSettings objects may be read from any thread, but their creation and
  // the backend's first load are serialised here.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const DesktopProxySchemas& desktop = schemas();
  if (desktop.proxy == nullptr) return std::nullopt;
  const std::string mode = modeOf(desktop.proxy);
  ProxySettings settings;
  if (mode == "auto") {
    auto url = base::Url::parse(stringKey(desktop.proxy, "autoconfig-url"));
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

}  // namespace platform::net
