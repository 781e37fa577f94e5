/*
 * Keeps a progress record on a view under one associated key and runs a download or a form upload
 * from it, counting bytes as the request reports them. The request's closures find the record
 * again through the view, which they hold weakly.
 */
#include "app/rv_progress_view.h"

#include "app/cy_http.h"
#include "platform/ui/views/view.h"

namespace courier::app {

namespace ui = platform::ui;

namespace {
constexpr const char* kProgressRecordKey = "cyProgressView";
}

void RVProgressView::setCyberProgressViewObject(ui::View& view, std::shared_ptr<RVProgressRecord> record) {
  view.setAssociatedValue(kProgressRecordKey, std::move(record));
}

std::shared_ptr<RVProgressRecord> RVProgressView::getCyberProgressViewObject(const ui::View& view) {
  const std::any* value = view.associatedValue(kProgressRecordKey);
  if (!value) return nullptr;
  // The pointer form of any_cast gives null when the stored value has another type, so a wrong
  // entry reads as no record.
  const auto* record = std::any_cast<std::shared_ptr<RVProgressRecord>>(value);
  return record ? *record : nullptr;
}

void RVProgressView::doDownloadWithUrl(const std::shared_ptr<ui::View>& view, std::optional<std::string> url) {
  if (!view) return;
  auto record = getCyberProgressViewObject(*view);
  if (!record) return;
  if (url) record->path = *url;
  if (record->path.empty()) return;
  auto request = cyHttp::HTTPDownload(nullptr, record->path);
  if (!request) return;
  // Weak because the view holds the record, the record holds the request and the request holds
  // this closure; a strong view here would close that loop.
  std::weak_ptr<ui::View> weak = view;
  request->setBytesReceivedBlock([weak](std::uint64_t size, std::uint64_t total) {
    if (auto v = weak.lock()) updateProgressValue(*v, static_cast<std::int64_t>(size), static_cast<std::int64_t>(total));
  });
  startNetwork(*view, request);
}

void RVProgressView::doUploadWithUrl(const std::shared_ptr<ui::View>& view, std::optional<std::string> path,
                                     std::optional<platform::base::Value> form) {
  if (!view) return;
  auto record = getCyberProgressViewObject(*view);
  if (!record) return;
  // A path or a form given alone is ignored; the two are stored only together.
  if (path && form) {
    record->path = *path;
    record->form = *form;
  }
  if (record->path.empty()) return;
  auto request = cyHttp::HTTPPost(nullptr, record->path, record->form);
  if (!request) return;
  std::weak_ptr<ui::View> weak = view;
  request->setBytesSentBlock([weak](std::uint64_t size, std::uint64_t total) {
    if (auto v = weak.lock()) updateProgressValue(*v, static_cast<std::int64_t>(size), static_cast<std::int64_t>(total));
  });
  startNetwork(*view, request);
}

void RVProgressView::startNetwork(ui::View& view, const std::shared_ptr<http::NKHTTPRequest>& request) {
  auto record = getCyberProgressViewObject(view);
  if (!record || !request) return;
  // The count starts at zero for each request, so a record used again does not carry bytes over.
  record->size = 0;
  record->request = request;
  request->startAsynchronous();
}

float RVProgressView::updateProgressValue(ui::View& view, std::int64_t bytes, std::int64_t total) {
  auto record = getCyberProgressViewObject(view);
  if (!record) return 0;
  // Each report's bytes add to the count: with a total of 1000, reports of 200 and then 300 make
  // 500 and return 0.5.
  record->size += bytes;
  return total > 0 ? static_cast<float>(record->size) / static_cast<float>(total) : 0.0f;
}

}  // namespace courier::app
