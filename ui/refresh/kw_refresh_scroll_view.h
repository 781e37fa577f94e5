// Pull-to-refresh on any scroll view (table views included) in one call:
// each scroll view has one header slot and one footer slot. The add
// operations make a legend or image strip, put it in the slot (replacing
// and detaching the strip there) and hand it its callback; each returns the
// new strip. The strip is owned by the scroll view's subviews; the slots
// only point at it and, when the scroll view is destroyed, detach both
// strips first (footer, then header). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/refresh/kw_refresh_component.h"

namespace platform::ui {
class ScrollView;
}

namespace courier::refresh {

class KWRefreshHeader;
class KWRefreshFooter;
class KWRefreshLegendHeader;
class KWRefreshLegendFooter;
class KWRefreshGifHeader;
class KWRefreshGifFooter;

using ScrollView = platform::ui::ScrollView;
using RefreshingTarget = std::weak_ptr<platform::base::Object>;
using RefreshingAction = KWRefreshComponent::RefreshingAction;
using RefreshingBlock = KWRefreshComponent::RefreshingBlock;

// --- The slots ---
std::shared_ptr<KWRefreshHeader> header(const ScrollView& scrollView);
std::shared_ptr<KWRefreshFooter> footer(const ScrollView& scrollView);
// The slot's strip when it is of that class, else null.
std::shared_ptr<KWRefreshLegendHeader> legendHeader(const ScrollView& scrollView);
std::shared_ptr<KWRefreshGifHeader> gifHeader(const ScrollView& scrollView);
std::shared_ptr<KWRefreshLegendFooter> legendFooter(const ScrollView& scrollView);
std::shared_ptr<KWRefreshGifFooter> gifFooter(const ScrollView& scrollView);

// Puts `strip` in the slot when it differs from the one there: the old
// strip leaves the scroll view (giving back its insets), the new one (if
// any) is added as a subview.
void setHeader(ScrollView& scrollView, std::shared_ptr<KWRefreshHeader> strip);
void setFooter(ScrollView& scrollView, std::shared_ptr<KWRefreshFooter> strip);

// --- Headers (a null date key selects the default one) ---
std::shared_ptr<KWRefreshLegendHeader> addLegendHeader(ScrollView& scrollView);
std::shared_ptr<KWRefreshLegendHeader> addLegendHeaderWithRefreshingBlock(
    ScrollView& scrollView, RefreshingBlock block, std::optional<std::string> dateKey = std::nullopt);
std::shared_ptr<KWRefreshLegendHeader> addLegendHeaderWithRefreshingTarget(
    ScrollView& scrollView, RefreshingTarget target, RefreshingAction action,
    std::optional<std::string> dateKey = std::nullopt);
std::shared_ptr<KWRefreshGifHeader> addGifHeader(ScrollView& scrollView);
std::shared_ptr<KWRefreshGifHeader> addGifHeaderWithRefreshingBlock(
    ScrollView& scrollView, RefreshingBlock block, std::optional<std::string> dateKey = std::nullopt);
std::shared_ptr<KWRefreshGifHeader> addGifHeaderWithRefreshingTarget(
    ScrollView& scrollView, RefreshingTarget target, RefreshingAction action,
    std::optional<std::string> dateKey = std::nullopt);
// Empties the header slot; harmless without a header.
void removeHeader(ScrollView& scrollView);

// --- Footers ---
std::shared_ptr<KWRefreshLegendFooter> addLegendFooter(ScrollView& scrollView);
std::shared_ptr<KWRefreshLegendFooter> addLegendFooterWithRefreshingBlock(ScrollView& scrollView,
                                                                         RefreshingBlock block);
std::shared_ptr<KWRefreshLegendFooter> addLegendFooterWithRefreshingTarget(
    ScrollView& scrollView, RefreshingTarget target, RefreshingAction action);
std::shared_ptr<KWRefreshGifFooter> addGifFooter(ScrollView& scrollView);
std::shared_ptr<KWRefreshGifFooter> addGifFooterWithRefreshingBlock(ScrollView& scrollView,
                                                                   RefreshingBlock block);
std::shared_ptr<KWRefreshGifFooter> addGifFooterWithRefreshingTarget(ScrollView& scrollView,
                                                                    RefreshingTarget target,
                                                                    RefreshingAction action);
// Empties the footer slot; harmless without a footer.
void removeFooter(ScrollView& scrollView);

}  // namespace courier::refresh
