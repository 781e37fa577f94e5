/*
 * Draws the canvas's layer contents itself, into a pool of three surfaces. Each display redraws
 * either the whole bounds or, while the layer still holds the picture this canvas last set at the
 * same size and scale, only the layer's displayed rectangles. Before a partial redraw, the chosen
 * buffer is brought up to date by copying, from the picture on show, what displays since its own
 * were redrawn. A ring of what the last kDamageHistory displays redrew, indexed by display number,
 * makes that possible. Taps are passed to the web view to follow links.
 */
#include "platform/ui/content_views/web/web_page_canvas.h"

#include <cmath>

#include "platform/graphics/context.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace platform::ui {

namespace g = platform::graphics;

void WebPageCanvas::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setOpaque(false);
  // The action holds the canvas weakly, so the recognizer does not keep it alive.
  std::weak_ptr<WebPageCanvas> weak = std::static_pointer_cast<WebPageCanvas>(sharedView());
  addGestureRecognizer(GestureRecognizer::withAction<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
    auto self = weak.lock();
    if (!self || tap.state() != GestureRecognizerState::Ended) return;
    if (auto web = self->webView_.lock()) web->followLinkAt(tap.locationInView(web.get()));
  }));
}

void WebPageCanvas::drawRect(const graphics::Rect& rect, graphics::Context& context) {
  if (auto web = webView_.lock()) web->drawParts(context, frame(), rect);
}

bool WebPageCanvas::displayLayer(Layer& layer) {
  if (&layer != this->layer().get()) return View::displayLayer(layer);
  const g::Rect b = bounds();
  const double scale = layer.contentsScale();
  // Empty or non-finite bounds, or more than 1e8 device pixels (4000 by 10000 points at scale 2 is
  // 1.6e8), fall back to the view's own display.
  if (g::isEmpty(b) || !std::isfinite(b.size.width) || !std::isfinite(b.size.height) ||
      b.size.width * b.size.height * scale * scale > 1e8) {
    return View::displayLayer(layer);
  }
  // Numbering starts at 1, so a buffer's drawnAt of 0 means it was never drawn.
  const std::uint64_t display = ++displays_;
  const g::Image& shown = layer.contents();
  const bool buildsOnShown = shownSerial_ != 0 && layer.contentsSerial() == shownSerial_ && !shown.isNull() &&
                             shown.size() == b.size && shown.scale() == scale;
  Redrawn& redrawn = redrawn_[display % kDamageHistory];
  // The rectangles to redraw, within the canvas; none: all of it.
  areas_.clear();
  if (buildsOnShown) {
    for (const g::Rect& rect : layer.displayedRects()) {
      const g::Rect area = g::intersection(rect, b);
      if (!g::isEmpty(area)) areas_.push_back(area);
    }
    // Every asked-for rectangle lies outside the bounds: the contents stay, and this display is
    // noted as redrawing nothing, so later catch-ups pass over it.
    if (areas_.empty() && !layer.displayedRects().empty()) {
      redrawn.whole = false;
      redrawn.rects.clear();
      return true;
    }
  }
  const bool partial = !areas_.empty();
  Buffer& buffer = freeBuffer(b.size, scale);
  {
    g::Context context = buffer.surface->beginDrawing(true);
    context.translateCTM(-b.origin.x, -b.origin.y);
    if (partial) {
      // What the displays since this buffer was drawn changed, taken from
      // the picture on show, each rectangle on its own; then only the
      // rectangles asked for are drawn.
      const bool known = buffer.drawnAt != 0 && redrawnSince(buffer.drawnAt, behind_);
      // When the history can't say, the whole picture on show is copied.
      if (!known) behind_.assign(1, b);
      for (const g::Rect& rect : behind_) {
        context.saveGState();
        context.clipToRect(rect);
        // Copy replaces the buffer's pixels, so transparent parts of the shown picture do not
        // blend over stale ones.
        context.setBlendMode(g::BlendMode::Copy);
        context.drawImage(shown, b);
        context.restoreGState();
      }
    } else {
      areas_.push_back(b);
    }
    g::pushCurrentContext(&context);
    for (const g::Rect& area : areas_) {
      context.saveGState();
      context.clipToRect(area);
      // The canvas is not opaque, so each area is cleared before the parts draw over it.
      context.clearRect(area);
      drawRect(area, context);
      context.restoreGState();
    }
    g::popCurrentContext();
  }
  buffer.drawnAt = display;
  redrawn.whole = !partial;
  redrawn.rects.assign(areas_.begin(), areas_.end());
  if (partial) {
    layer.setContents(buffer.surface->image(), areas_);
  } else {
    layer.setContents(buffer.surface->image());
  }
  shownSerial_ = layer.contentsSerial();
  return true;
}

WebPageCanvas::Buffer& WebPageCanvas::freeBuffer(graphics::Size size, double scale) {
  Buffer* best = nullptr;
  for (Buffer& buffer : buffers_) {
    const bool fits = buffer.surface && buffer.surface->size() == size && buffer.surface->scale() == scale;
    // Of the free buffers that fit, the one drawn most recently has the fewest displays to catch
    // up on.
    if (fits && !buffer.surface->isShared() && (!best || buffer.drawnAt > best->drawnAt)) best = &buffer;
  }
  if (best) return *best;
  for (Buffer& buffer : buffers_) {
    if (!buffer.surface || buffer.surface->size() != size || buffer.surface->scale() != scale) {
      buffer.surface = std::make_unique<g::Surface>(size, scale);
      buffer.drawnAt = 0;
      return buffer;
    }
  }
  // Every picture is still held somewhere: the oldest is drawn again into
  // fresh pixels (a copy of its own), the others left as they are.
  for (Buffer& buffer : buffers_) {
    if (!best || buffer.drawnAt < best->drawnAt) best = &buffer;
  }
  return *best;
}

bool WebPageCanvas::redrawnSince(std::uint64_t drawnAt, std::vector<graphics::Rect>& rects) const {
  rects.clear();
  // displays_ already counts the current display.
  const std::uint64_t last = displays_ - 1;  // the display before this one
  // With a history of 4 and a last display of 6, a buffer drawn at 3 is caught up from displays 4
  // to 6; one drawn at 2 is not.
  if (drawnAt + kDamageHistory <= last) return false;
  for (std::uint64_t j = drawnAt + 1; j <= last; ++j) {
    const Redrawn& redrawn = redrawn_[j % kDamageHistory];
    if (redrawn.whole) return false;
    rects.insert(rects.end(), redrawn.rects.begin(), redrawn.rects.end());
  }
  return true;
}

void WebPageCanvas::dropSpareBuffers() {
  for (Buffer& buffer : buffers_) {
    // A shared surface may still be on show, so it is kept.
    if (buffer.surface && !buffer.surface->isShared()) {
      buffer.surface.reset();
      buffer.drawnAt = 0;
    }
  }
}

}  // namespace platform::ui
