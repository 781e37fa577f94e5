/*
 * Opens URLs by scheme. schemeOf extracts the scheme and lowercases it. A handler registered under
 * that scheme is tried first; otherwise GIO's default application for the scheme is launched with
 * the URL. Handlers live in a map guarded by a mutex and keyed by the lowercase scheme.
 */
#include "platform/device/url_opener.h"

#include <gio/gio.h>

#include <cctype>

#include "platform/base/log.h"

namespace platform::device {

URLOpener& URLOpener::shared() {
  // The instance is never destroyed, so it stays usable while other statics are being torn down.
  static URLOpener* opener = new URLOpener();
  return *opener;
}

std::string URLOpener::schemeOf(const std::string& url) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  std::string scheme;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ':') return scheme;
    // The first character must be a letter: "1a:x" and ":x" both give "", and "Mailto:x" gives
    // "mailto".
    const bool allowed = std::isalpha(u) || (!scheme.empty() && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return "";
    scheme.push_back(static_cast<char>(std::tolower(u)));
  }
  return "";
}

URLOpener::Handler URLOpener::handlerFor(const std::string& scheme) {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(scheme);
  // The handler is copied out under the lock and run after the lock is released, so a handler may
  // call setHandler without deadlocking.
  return it == handlers_.end() ? Handler() : it->second;
}

bool URLOpener::canOpenURL(const std::string& url) {
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  if (handlerFor(scheme)) return true;
  // The returned GAppInfo is a new reference, dropped as soon as its existence is known.
  GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!application) return false;
  g_object_unref(application);
  return true;
}

bool URLOpener::openURL(const std::string& url) {
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  if (Handler handler = handlerFor(scheme)) return handler(url);
  GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!application) return false;
  // The list points at url's own buffer; g_list_free below frees only the list nodes.
  GList* uris = g_list_append(nullptr, const_cast<char*>(url.c_str()));
  GError* error = nullptr;
  const bool launched = g_app_info_launch_uris(application, uris, nullptr, &error);
  if (!launched) {
    base::log("URLOpener: %s did not start for a %s: URL: %s", g_app_info_get_name(application), scheme.c_str(),
              error ? error->message : "unknown failure");
  }
  g_clear_error(&error);
  g_list_free(uris);
  g_object_unref(application);
  return launched;
}

void URLOpener::setHandler(const std::string& scheme, Handler handler) {
  std::string key;
  // Lowercased the same way as schemeOf, so "TEL" and "tel" name one entry.
  for (char c : scheme) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::lock_guard lock(mutex_);
  if (handler) {
    handlers_[key] = std::move(handler);
  } else {
    handlers_.erase(key);
  }
}

void URLOpener::removeAllHandlers() {
  std::lock_guard lock(mutex_);
  handlers_.clear();
}

}  // namespace platform::device
