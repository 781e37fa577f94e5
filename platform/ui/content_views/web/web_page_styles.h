// A page's styles parsed once and shared by all of its parts: its <style>
// blocks and linked stylesheets in the page's order, with what they
// import, within a budget of style text for the whole page (sheets past
// it are left out) and of its rules, selectors and nesting
// (web_css_selectors.h), media queries answered for one viewport. litehtml
// takes the parsed sheet for each part's document instead of parsing the
// page's styles again for every part.
//
// Made and read on the layout worker; the parts laid out with it hold it
// (and may be drawn on the main thread, which does not read it).
#pragma once

#include <litehtml/litehtml.h>

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/web/web_css_selectors.h"

namespace platform::ui {

class WebDocumentContainer;
class WebPageResources;
struct WebPagePlan;

class WebPageStyles final {
 public:
  // All of a page's style text together (blocks, linked and imported
  // sheets): enough for the styles of real sites, and few enough selectors
  // that matching them against a part's elements stays quick.
  static constexpr std::size_t kBudgetBytes = 512 * 1024;

  static std::unique_ptr<WebPageStyles> parse(const WebPagePlan& plan,
                                              std::shared_ptr<const WebPageResources> resources,
                                              litehtml::context& context, graphics::Size viewport);
  ~WebPageStyles();
  WebPageStyles(const WebPageStyles&) = delete;
  WebPageStyles& operator=(const WebPageStyles&) = delete;

  litehtml::css& sheet() { return sheet_; }
  // The style text parsed, within kBudgetBytes.
  std::size_t bytesParsed() const { return bytesParsed_; }
  // What of the page's rules and selectors the style budget let through.
  const WebStyleBudget& budget() const;

 private:
  WebPageStyles() = default;
  std::unique_ptr<WebDocumentContainer> container_;
  // Where the sheet was parsed: its media queries and imports go through it.
  litehtml::document::ptr document_;
  litehtml::css sheet_;
  std::size_t bytesParsed_ = 0;
};

// The styles of one page for the viewport and the stylesheets it has now:
// parsed again only when either changes. Worker thread (locked all the
// same, as tests lay parts out elsewhere).
class WebPageStyleCache {
 public:
  std::shared_ptr<WebPageStyles> stylesFor(const WebPagePlan& plan, const std::shared_ptr<const WebPageResources>& resources,
                                           litehtml::context& context, graphics::Size viewport);

 private:
  std::mutex mutex_;
  std::shared_ptr<WebPageStyles> styles_;
  graphics::Size viewport_;
  std::size_t stylesheets_ = 0;
};

}  // namespace platform::ui
