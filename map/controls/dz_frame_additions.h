#pragma once

// Frame accessors for views: read or write one part of a view's frame,
// keeping the rest. Each setter sets the frame once. setLeft/setTop move
// that edge and keep the opposite one; setRight/setBottom keep the origin;
// the size they leave is never negative. Main thread, like the views.

#include "platform/graphics/geometry.h"
#include "platform/ui/views/view.h"

namespace courier::map::frame {

platform::graphics::Point origin(const platform::ui::View& view);
void setOrigin(platform::ui::View& view, platform::graphics::Point origin);
platform::graphics::Size size(const platform::ui::View& view);
void setSize(platform::ui::View& view, platform::graphics::Size size);
double x(const platform::ui::View& view);
void setX(platform::ui::View& view, double x);
double y(const platform::ui::View& view);
void setY(platform::ui::View& view, double y);
double width(const platform::ui::View& view);
void setWidth(platform::ui::View& view, double width);
double height(const platform::ui::View& view);
void setHeight(platform::ui::View& view, double height);
double left(const platform::ui::View& view);
void setLeft(platform::ui::View& view, double left);
double top(const platform::ui::View& view);
void setTop(platform::ui::View& view, double top);
double right(const platform::ui::View& view);
void setRight(platform::ui::View& view, double right);
double bottom(const platform::ui::View& view);
void setBottom(platform::ui::View& view, double bottom);

}  // namespace courier::map::frame
