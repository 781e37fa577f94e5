#pragma once

// Every GLib message of warning level or worse (GLib, GIO, GObject,
// libsecret), from any thread, while the object lives: a test fails on a
// critical that GLib would only print. For test programs that link GLib.

#include <glib.h>

#include <mutex>
#include <string>
#include <vector>

namespace courier::testing {

class GlibComplaints {
 public:
  GlibComplaints() {
    for (const char* domain : kDomains) {
      handlers_.push_back(g_log_set_handler(
          domain,
          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL |
                                      G_LOG_FLAG_RECURSION),
          &GlibComplaints::heard, this));
    }
  }
  ~GlibComplaints() {
    for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
  }
  GlibComplaints(const GlibComplaints&) = delete;
  GlibComplaints& operator=(const GlibComplaints&) = delete;

  std::vector<std::string> heard() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  static constexpr const char* kDomains[] = {"GLib", "GLib-GIO", "GLib-GObject", "libsecret"};
  static void heard(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    auto& complaints = *static_cast<GlibComplaints*>(self);
    std::lock_guard lock(complaints.mutex_);
    complaints.messages_.push_back(std::string(domain ? domain : "") + ": " + message);
  }

  std::vector<guint> handlers_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace courier::testing
