/*
 * Parses a plan's stylesheets once into a litehtml stylesheet bound to an empty document and a
 * container sized to the viewport, and keeps the result in a cache. Pages then take the parsed
 * sheet from WebPageStyleCache, which parses again only when the viewport or the number of fetched
 * stylesheets changes.
 */
#include "platform/ui/content_views/web/web_page_styles.h"

#include <litehtml/media_query.h>

#include <string>

#include "platform/ui/content_views/web/web_document_container.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {

std::unique_ptr<WebPageStyles> WebPageStyles::parse(const WebPagePlan& plan,
                                                    std::shared_ptr<const WebPageResources> resources,
                                                    litehtml::context& context, graphics::Size viewport) {
  std::unique_ptr<WebPageStyles> styles(new WebPageStyles());
  styles->container_ = std::make_unique<WebDocumentContainer>(plan.baseURL, std::move(resources), nullptr, viewport);
  WebDocumentContainer& container = *styles->container_;
  // An empty document: litehtml parses a sheet for a document, which
  // answers its media queries and fetches its imports.
  styles->document_ = litehtml::document::createFromUTF8("<html><body></body></html>", &container, &context);
  // Without a document, the styles come back with an empty sheet; budget() still answers, as the
  // container was made.
  if (!styles->document_) return styles;
  container.limitStyleText(kBudgetBytes);
  for (const WebPageStyle& style : plan.styles) {
    std::string text;
    // A fresh copy for each style, since import_css may replace it with the linked sheet's own
    // address, against which that sheet's relative URLs resolve.
    std::string baseURL = plan.baseURL;
    if (style.url.empty()) {
      text = style.text;
      container.admitStyleText(text);
    } else {
      // As litehtml takes a linked sheet: once per document, imports
      // counted from it.
      container.import_css(text, style.url, baseURL);
    }
    // A sheet not fetched, or refused by the budget, adds nothing and counts no bytes.
    if (text.empty()) continue;
    styles->bytesParsed_ += text.size();
    litehtml::media_query_list::ptr media;
    // An empty media attribute leaves `media` null, so the sheet applies to every medium.
    if (!style.media.empty()) {
      media = litehtml::media_query_list::create_from_string(style.media, styles->document_);
      styles->document_->add_media_list(media);
    }
    styles->sheet_.parse_stylesheet(text.c_str(), baseURL.c_str(), styles->document_, media);
  }
  // Sorted once all sheets are in; media_changed then checks every media list against the
  // viewport.
  styles->sheet_.sort_selectors();
  styles->document_->media_changed();
  return styles;
}

const WebStyleBudget& WebPageStyles::budget() const { return container_->styleBudget(); }

WebPageStyles::~WebPageStyles() {
  // The document goes before the container it calls.
  document_.reset();
}

std::shared_ptr<WebPageStyles> WebPageStyleCache::stylesFor(const WebPagePlan& plan,
                                                            const std::shared_ptr<const WebPageResources>& resources,
                                                            litehtml::context& context, graphics::Size viewport) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t stylesheets = resources ? resources->stylesheetCount() : 0;
  // A stylesheet handed over since the last parse raises the count, say from 2 to 3, and forces a
  // new parse that reads it.
  if (!styles_ || viewport_ != viewport || stylesheets_ != stylesheets) {
    styles_.reset();
    styles_ = WebPageStyles::parse(plan, resources, context, viewport);
    viewport_ = viewport;
    stylesheets_ = stylesheets;
  }
  return styles_;
}

}  // namespace platform::ui
