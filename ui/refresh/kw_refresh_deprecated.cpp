/*
 * Forwards the older one-call names to the strip functions of kw_refresh_scroll_view.h. The add
 * functions create a legend header or footer and then configure it. The others look the strip up
 * in its slot, forward the call, and do nothing or answer false when the slot is empty.
 */
#include "ui/refresh/kw_refresh_deprecated.h"

#include "ui/refresh/kw_refresh_footer.h"
#include "ui/refresh/kw_refresh_header.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"

namespace courier::refresh {

void addHeaderWithCallback(ScrollView& scrollView, RefreshingBlock callback,
                           std::optional<std::string> dateKey) {
  // The date key is set on the new header even when it is nullopt, before the closure is stored.
  auto strip = addLegendHeader(scrollView);
  strip->setDateKey(std::move(dateKey));
  strip->setRefreshingBlock(std::move(callback));
}

void addHeaderWithTarget(ScrollView& scrollView, RefreshingTarget target, RefreshingAction action,
                         std::optional<std::string> dateKey) {
  auto strip = addLegendHeader(scrollView);
  strip->setDateKey(std::move(dateKey));
  strip->setRefreshingTarget(std::move(target), std::move(action));
}

void headerBeginRefreshing(ScrollView& scrollView) {
  // header() yields null when there is no header, which makes this a no-op.
  if (auto strip = header(scrollView)) strip->beginRefreshing();
}

void headerEndRefreshing(ScrollView& scrollView) {
  if (auto strip = header(scrollView)) strip->endRefreshing();
}

void setHeaderHidden(ScrollView& scrollView, bool hidden) {
  if (auto strip = header(scrollView)) strip->setHidden(hidden);
}

bool isHeaderHidden(const ScrollView& scrollView) {
  // Hidden only when a header exists and is hidden; no header answers false.
  auto strip = header(scrollView);
  return strip && strip->isHidden();
}

bool isHeaderRefreshing(const ScrollView& scrollView) {
  auto strip = header(scrollView);
  return strip && strip->isRefreshing();
}

void addFooterWithCallback(ScrollView& scrollView, RefreshingBlock callback) {
  // The closure goes on whatever footer addLegendFooter returns; its result is not checked for
  // null here.
  addLegendFooter(scrollView)->setRefreshingBlock(std::move(callback));
}

void addFooterWithTarget(ScrollView& scrollView, RefreshingTarget target, RefreshingAction action) {
  addLegendFooter(scrollView)->setRefreshingTarget(std::move(target), std::move(action));
}

void footerBeginRefreshing(ScrollView& scrollView) {
  if (auto strip = footer(scrollView)) strip->beginRefreshing();
}

void footerEndRefreshing(ScrollView& scrollView) {
  if (auto strip = footer(scrollView)) strip->endRefreshing();
}

void setFooterHidden(ScrollView& scrollView, bool hidden) {
  if (auto strip = footer(scrollView)) strip->setHidden(hidden);
}

bool isFooterHidden(const ScrollView& scrollView) {
  auto strip = footer(scrollView);
  return strip && strip->isHidden();
}

// Same pattern as the header: false when the footer slot is empty.
bool isFooterRefreshing(const ScrollView& scrollView) {
  auto strip = footer(scrollView);
  return strip && strip->isRefreshing();
}

}  // namespace courier::refresh
