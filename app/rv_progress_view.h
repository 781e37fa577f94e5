// Downloads and form uploads started for a view, counting the bytes moved.
// The caller attaches a progress record to the view first (held with the
// view); without a record, or without a path in it, nothing is sent. The
// record holds the running request; the request's closures hold the view
// weakly. Main thread only; the engine calls the closures on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/nk_http_request.h"
#include "platform/base/value.h"

namespace platform::ui {
class View;
}

namespace courier::app {

struct RVProgressRecord {
  std::string path;           // the URL (download) or the service path (upload)
  platform::base::Value form;  // the form of an upload
  std::int64_t size = 0;       // bytes moved so far
  std::shared_ptr<http::NKHTTPRequest> request;
};

class RVProgressView {
 public:
  static void setCyberProgressViewObject(platform::ui::View& view, std::shared_ptr<RVProgressRecord> record);
  static std::shared_ptr<RVProgressRecord> getCyberProgressViewObject(const platform::ui::View& view);

  // Stores a given URL as the path, then downloads the stored path.
  static void doDownloadWithUrl(const std::shared_ptr<platform::ui::View>& view, std::optional<std::string> url);
  // Stores both when both are given, then posts the stored form.
  static void doUploadWithUrl(const std::shared_ptr<platform::ui::View>& view, std::optional<std::string> path,
                              std::optional<platform::base::Value> form);
  // Resets the count, stores the request and starts it.
  static void startNetwork(platform::ui::View& view, const std::shared_ptr<http::NKHTTPRequest>& request);
  // Adds `bytes` to the count; the count over `total` (0 for no total).
  static float updateProgressValue(platform::ui::View& view, std::int64_t bytes, std::int64_t total);
};

}  // namespace courier::app
