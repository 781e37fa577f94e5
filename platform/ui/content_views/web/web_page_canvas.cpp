#include "platform/ui/content_views/web/web_page_canvas.h"

#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace platform::ui {

void WebPageCanvas::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setOpaque(false);
  std::weak_ptr<WebPageCanvas> weak = std::static_pointer_cast<WebPageCanvas>(sharedView());
  addGestureRecognizer(GestureRecognizer::withAction<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
    auto self = weak.lock();
    if (!self || tap.state() != GestureRecognizerState::Ended) return;
    if (auto web = self->webView_.lock()) web->followLinkAt(tap.locationInView(web.get()));
  }));
}

void WebPageCanvas::drawRect(const graphics::Rect&, graphics::Context& context) {
  if (auto web = webView_.lock()) web->drawParts(context, frame());
}

}  // namespace platform::ui
