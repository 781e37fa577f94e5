/*
 * Reads and writes single components of a view's frame or of a scroll view's content inset, offset
 * or size. Each getter returns one field of the current value. Each setter goes through one of
 * four read-modify-write helpers: the helper takes the whole current value, lets a lambda change
 * one field, and passes the whole value back to the view's own setter.
 */
#include "ui/refresh/kw_extension.h"

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/views/view.h"

namespace courier::refresh {

namespace g = platform::graphics;
using platform::ui::ScrollView;
using platform::ui::View;

namespace {

// Writing the whole rectangle back after changing one field keeps the other fields as they were.
// The view's frame setter is called exactly once per change.
template <class Change>
void changeFrame(View& view, Change change) {
  g::Rect frame = view.frame();
  change(frame);
  view.setFrame(frame);
}

template <class Change>
void changeInset(ScrollView& scrollView, Change change) {
  g::EdgeInsets inset = scrollView.contentInset();
  change(inset);
  scrollView.setContentInset(inset);
}

template <class Change>
void changeOffset(ScrollView& scrollView, Change change) {
  // The offset goes through setContentOffset once, with the other axis unchanged.
  g::Point offset = scrollView.contentOffset();
  change(offset);
  scrollView.setContentOffset(offset);
}

template <class Change>
void changeContentSize(ScrollView& scrollView, Change change) {
  // The content size goes through setContentSize once, with the other dimension unchanged.
  g::Size size = scrollView.contentSize();
  change(size);
  scrollView.setContentSize(size);
}

}  // namespace

double kw_x(const View& view) { return view.frame().origin.x; }
// For example, a frame of (10,20,100,50) after kw_setX(view, 30) is (30,20,100,50).
void kw_setX(View& view, double x) { changeFrame(view, [x](g::Rect& f) { f.origin.x = x; }); }
double kw_y(const View& view) { return view.frame().origin.y; }
void kw_setY(View& view, double y) { changeFrame(view, [y](g::Rect& f) { f.origin.y = y; }); }
double kw_w(const View& view) { return view.frame().size.width; }
// Only the width changes, so the origin stays fixed and the view grows or shrinks to the right.
void kw_setW(View& view, double w) { changeFrame(view, [w](g::Rect& f) { f.size.width = w; }); }
double kw_h(const View& view) { return view.frame().size.height; }
void kw_setH(View& view, double h) { changeFrame(view, [h](g::Rect& f) { f.size.height = h; }); }
g::Size kw_size(const View& view) { return view.frame().size; }
// The size is replaced whole and the origin kept.
void kw_setSize(View& view, g::Size size) { changeFrame(view, [size](g::Rect& f) { f.size = size; }); }
g::Point kw_origin(const View& view) { return view.frame().origin; }
void kw_setOrigin(View& view, g::Point origin) {
  // The origin is replaced whole and the size kept.
  changeFrame(view, [origin](g::Rect& f) { f.origin = origin; });
}

double kw_insetT(const ScrollView& s) { return s.contentInset().top; }
// For example, an inset of (64,0,0,0) after kw_setInsetT(s, 0) is all zeros.
void kw_setInsetT(ScrollView& s, double v) { changeInset(s, [v](g::EdgeInsets& i) { i.top = v; }); }
double kw_insetL(const ScrollView& s) { return s.contentInset().left; }
void kw_setInsetL(ScrollView& s, double v) { changeInset(s, [v](g::EdgeInsets& i) { i.left = v; }); }
double kw_insetB(const ScrollView& s) { return s.contentInset().bottom; }
// Only the bottom edge changes, so the top inset stays intact.
void kw_setInsetB(ScrollView& s, double v) { changeInset(s, [v](g::EdgeInsets& i) { i.bottom = v; }); }
double kw_insetR(const ScrollView& s) { return s.contentInset().right; }
void kw_setInsetR(ScrollView& s, double v) { changeInset(s, [v](g::EdgeInsets& i) { i.right = v; }); }

double kw_offsetX(const ScrollView& s) { return s.contentOffset().x; }
// Only x changes, so the vertical scroll position stays as it is.
void kw_setOffsetX(ScrollView& s, double v) { changeOffset(s, [v](g::Point& p) { p.x = v; }); }
double kw_offsetY(const ScrollView& s) { return s.contentOffset().y; }
// Only y changes, so the horizontal scroll position stays as it is.
void kw_setOffsetY(ScrollView& s, double v) { changeOffset(s, [v](g::Point& p) { p.y = v; }); }

double kw_contentSizeW(const ScrollView& s) { return s.contentSize().width; }
void kw_setContentSizeW(ScrollView& s, double v) {
  // Only the width changes, and the height is kept.
  changeContentSize(s, [v](g::Size& z) { z.width = v; });
}
double kw_contentSizeH(const ScrollView& s) { return s.contentSize().height; }
void kw_setContentSizeH(ScrollView& s, double v) {
  // Only the height changes, and the width is kept.
  changeContentSize(s, [v](g::Size& z) { z.height = v; });
}

}  // namespace courier::refresh
