/*
 * Holds one process-wide factory for web page loaders; makeWebPageLoader calls it, or returns null
 * while none is set.
 */
#include "platform/ui/web_page_loader.h"

namespace platform::ui {

namespace {
WebPageLoaderFactory& factory() {
  static WebPageLoaderFactory f;
  return f;
}
}  // namespace

void setWebPageLoaderFactory(WebPageLoaderFactory f) { factory() = std::move(f); }

std::unique_ptr<WebPageLoader> makeWebPageLoader() {
  auto& f = factory();
  return f ? f() : nullptr;
}

}  // namespace platform::ui
