/*
 * Draws a text caret, selection highlights and composition underlines as sublayers of a host layer
 * the caller supplies. show places one bar layer and starts a main run-loop timer that toggles its
 * visibility; showSelection swaps the caret for one highlight layer per line and stops the
 * blinking; markComposition draws one-point underlines; hide removes the caret and marks and
 * clears the selection. Every layer is a StillLayer, so moves and colour changes take effect at
 * once.
 */
#include "platform/ui/content_views/text_caret.h"

#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// The caret jumps and blinks: it never slides or fades.
class StillLayer : public Layer {
 public:
  // No animation for any key means frame, colour and visibility changes are never animated.
  std::shared_ptr<Animation> actionForKey(const std::string& /*key*/) override { return nullptr; }
};

void placeIn(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& host) {
  // Moves the layer only when its parent differs, so repeated shows on one host keep the sublayer
  // order.
  if (layer->superlayer() != host) {
    layer->removeFromSuperlayer();
    host->addSublayer(layer);
  }
}

}  // namespace

TextCaret::TextCaret() = default;

TextCaret::~TextCaret() {
  // Invalidating stops the blink; the layers are detached from hosts that may outlive this object.
  if (blink_) blink_->invalidate();
  if (bar_) bar_->removeFromSuperlayer();
  for (const auto& mark : marks_) mark->removeFromSuperlayer();
  for (const auto& highlight : highlights_) highlight->removeFromSuperlayer();
}

void TextCaret::show(const std::shared_ptr<Layer>& host, const g::Rect& caret, g::Color color) {
  if (!host) return;
  if (!bar_) {
    bar_ = Layer::create<StillLayer>();
    bar_->setZPosition(1);
  }
  placeIn(bar_, host);
  bar_->setBackgroundColor(color);
  // The bar is kCaretWidth wide, centred on the caret's x.
  bar_->setFrame(g::makeRect(caret.origin.x - kCaretWidth / 2, caret.origin.y, kCaretWidth, caret.size.height));
  bar_->setHidden(false);
  shown_ = true;
  // Restarting the timer keeps a moved caret visible for a full interval before its first blink.
  if (blink_) blink_->invalidate();
  std::weak_ptr<Layer> weak = bar_;
  blink_ = threads::Timer::create(kCaretBlinkInterval, true, [weak](threads::Timer&) {
    if (auto bar = weak.lock()) bar->setHidden(!bar->isHidden());
  });
  // Common modes keep the blink firing while the run loop runs in any of those modes.
  threads::RunLoop::main().addTimer(blink_, threads::kCommonModes);
}

void TextCaret::hide() {
  shown_ = false;
  if (blink_) blink_->invalidate();
  blink_.reset();
  if (bar_) bar_->removeFromSuperlayer();
  for (const auto& mark : marks_) mark->removeFromSuperlayer();
  marks_.clear();
  // A null host only clears the highlights and selection rects.
  showSelection(nullptr, {}, {});
}

void TextCaret::showSelection(const std::shared_ptr<Layer>& host, const std::vector<g::Rect>& lines, g::Color color) {
  for (const auto& highlight : highlights_) highlight->removeFromSuperlayer();
  highlights_.clear();
  selectionRects_.clear();
  if (!host || lines.empty()) return;
  // Translucent over the text, which is drawn in the host's own content.
  color.alpha = 0.3;
  for (const g::Rect& line : lines) {
    auto highlight = Layer::create<StillLayer>();
    highlight->setBackgroundColor(color);
    highlight->setFrame(line);
    host->addSublayer(highlight);
    highlights_.push_back(highlight);
  }
  selectionRects_ = lines;
  // A selection replaces the caret: blinking stops and the bar is removed.
  if (blink_) blink_->invalidate();
  blink_.reset();
  if (bar_) bar_->removeFromSuperlayer();
  shown_ = false;
}

void TextCaret::markComposition(const std::shared_ptr<Layer>& host, const std::vector<g::Rect>& lines,
                                g::Color color) {
  for (const auto& mark : marks_) mark->removeFromSuperlayer();
  marks_.clear();
  if (!host) return;
  for (const g::Rect& line : lines) {
    auto mark = Layer::create<StillLayer>();
    mark->setZPosition(1);
    mark->setBackgroundColor(color);
    // A one-point line at each line rect's bottom edge.
    mark->setFrame(g::makeRect(line.origin.x, g::maxY(line) - 1, line.size.width, 1));
    host->addSublayer(mark);
    marks_.push_back(mark);
  }
}

// True only while shown and in the visible half of a blink.
bool TextCaret::isOnNow() const { return shown_ && bar_ && !bar_->isHidden(); }

g::Rect TextCaret::frame() const { return bar_ ? bar_->frame() : g::Rect{}; }

}  // namespace platform::ui
