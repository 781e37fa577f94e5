// The older one-call names of the scroll-view strips, kept working by
// forwarding to kw_refresh_scroll_view.h. Each acts on the strip in the
// slot and does nothing (or answers false) when the slot is empty. Main
// thread only.
#pragma once

#include <optional>
#include <string>

#include "ui/refresh/kw_refresh_scroll_view.h"

namespace courier::refresh {

// addLegendHeader, then the date key and the closure.
void addHeaderWithCallback(ScrollView& scrollView, RefreshingBlock callback,
                           std::optional<std::string> dateKey = std::nullopt);
// addLegendHeader, then the date key and the target and action.
void addHeaderWithTarget(ScrollView& scrollView, RefreshingTarget target, RefreshingAction action,
                         std::optional<std::string> dateKey = std::nullopt);
void headerBeginRefreshing(ScrollView& scrollView);
void headerEndRefreshing(ScrollView& scrollView);
void setHeaderHidden(ScrollView& scrollView, bool hidden);
bool isHeaderHidden(const ScrollView& scrollView);
bool isHeaderRefreshing(const ScrollView& scrollView);

void addFooterWithCallback(ScrollView& scrollView, RefreshingBlock callback);
void addFooterWithTarget(ScrollView& scrollView, RefreshingTarget target, RefreshingAction action);
void footerBeginRefreshing(ScrollView& scrollView);
void footerEndRefreshing(ScrollView& scrollView);
void setFooterHidden(ScrollView& scrollView, bool hidden);
bool isFooterHidden(const ScrollView& scrollView);
bool isFooterRefreshing(const ScrollView& scrollView);

}  // namespace courier::refresh
