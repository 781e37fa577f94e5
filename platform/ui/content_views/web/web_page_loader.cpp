/*
 * Keeps one shared loader factory, which starts out making URLConnectionWebPageLoader;
 * setWebPageLoaderFactory replaces it and makeWebPageLoader calls it.
 */
#include "platform/ui/content_views/web/web_page_loader.h"

#include "platform/ui/content_views/web/url_connection_web_page_loader.h"

namespace platform::ui {

namespace {
WebPageLoaderFactory& factory() {
  static WebPageLoaderFactory f = [] { return std::make_unique<URLConnectionWebPageLoader>(); };
  return f;
}
}  // namespace

void setWebPageLoaderFactory(WebPageLoaderFactory f) { factory() = std::move(f); }

std::unique_ptr<WebPageLoader> makeWebPageLoader() {
  auto& f = factory();
  // Calling an empty std::function would throw bad_function_call, so an empty factory yields null
  // instead.
  return f ? f() : nullptr;
}

}  // namespace platform::ui
