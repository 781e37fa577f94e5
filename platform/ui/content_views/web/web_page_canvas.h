// The web view's drawing surface: a view inside the page's scroll view
// that always covers the visible area and draws the laid-out parts that
// meet it, so that however tall the page, only a screenful is drawn. Taps
// on it follow links.
//
// It keeps its own few pictures of the page: asked to redraw rectangles
// (animated pictures' next frames), it brings the one that is free up to
// date from the picture on show and redraws only those rectangles, so that
// a frame neither draws the page again nor takes fresh memory; the layer is
// told which rectangles changed, so that only they are composited again.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/surface.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

class WebView;

class WebPageCanvas : public View {
 public:
  void initWithFrame(const graphics::Rect& frame) override;
  void setWebView(const std::shared_ptr<WebView>& webView) { webView_ = webView; }
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;
  bool displayLayer(Layer& layer) override;
  // Lets go of the pictures not on show (the view left its window).
  void dropSpareBuffers();

 private:
  struct Buffer {
    std::unique_ptr<graphics::Surface> surface;
    std::uint64_t drawnAt = 0;  // the display that last drew it; 0: none
  };
  // How many displays back a buffer may be brought up to date from.
  static constexpr std::size_t kDamageHistory = 4;

  // What one display redrew.
  struct Redrawn {
    bool whole = true;
    std::vector<graphics::Rect> rects;
  };

  Buffer& freeBuffer(graphics::Size size, double scale);
  // What displays after `drawnAt` (up to the last) redrew, into `rects`;
  // false when the whole canvas, or when that is too long ago to tell.
  bool redrawnSince(std::uint64_t drawnAt, std::vector<graphics::Rect>& rects) const;

  std::weak_ptr<WebView> webView_;
  std::array<Buffer, 3> buffers_;
  std::uint64_t displays_ = 0;
  // What each of the last displays redrew, by display number modulo the
  // history.
  std::array<Redrawn, kDamageHistory> redrawn_{};
  // The picture the canvas put on show last: a partial redraw builds on it
  // only while it is still the layer's.
  unsigned long shownSerial_ = 0;
  // The rectangles being redrawn, and those brought up to date from the
  // picture on show; kept to spare allocations a frame.
  std::vector<graphics::Rect> areas_;
  std::vector<graphics::Rect> behind_;
};

}  // namespace platform::ui
