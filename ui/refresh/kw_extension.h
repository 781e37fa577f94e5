// Shorthand access to one component of a view's frame or of a scroll view's
// inset, offset and content size: each setter changes that component and
// keeps the others. No state of their own. Main thread only (they touch
// views).
#pragma once

#include "platform/graphics/geometry.h"

namespace platform::ui {
class ScrollView;
class View;
}  // namespace platform::ui

namespace courier::refresh {

// --- Any view's frame ---
double kw_x(const platform::ui::View& view);
void kw_setX(platform::ui::View& view, double x);
double kw_y(const platform::ui::View& view);
void kw_setY(platform::ui::View& view, double y);
double kw_w(const platform::ui::View& view);
void kw_setW(platform::ui::View& view, double width);
double kw_h(const platform::ui::View& view);
void kw_setH(platform::ui::View& view, double height);
platform::graphics::Size kw_size(const platform::ui::View& view);
void kw_setSize(platform::ui::View& view, platform::graphics::Size size);
platform::graphics::Point kw_origin(const platform::ui::View& view);
void kw_setOrigin(platform::ui::View& view, platform::graphics::Point origin);

// --- A scroll view's content inset ---
double kw_insetT(const platform::ui::ScrollView& scrollView);
void kw_setInsetT(platform::ui::ScrollView& scrollView, double top);
double kw_insetL(const platform::ui::ScrollView& scrollView);
void kw_setInsetL(platform::ui::ScrollView& scrollView, double left);
double kw_insetB(const platform::ui::ScrollView& scrollView);
void kw_setInsetB(platform::ui::ScrollView& scrollView, double bottom);
double kw_insetR(const platform::ui::ScrollView& scrollView);
void kw_setInsetR(platform::ui::ScrollView& scrollView, double right);

// --- Its content offset ---
double kw_offsetX(const platform::ui::ScrollView& scrollView);
void kw_setOffsetX(platform::ui::ScrollView& scrollView, double x);
double kw_offsetY(const platform::ui::ScrollView& scrollView);
void kw_setOffsetY(platform::ui::ScrollView& scrollView, double y);

// --- Its content size ---
double kw_contentSizeW(const platform::ui::ScrollView& scrollView);
void kw_setContentSizeW(platform::ui::ScrollView& scrollView, double width);
double kw_contentSizeH(const platform::ui::ScrollView& scrollView);
void kw_setContentSizeH(platform::ui::ScrollView& scrollView, double height);

}  // namespace courier::refresh
