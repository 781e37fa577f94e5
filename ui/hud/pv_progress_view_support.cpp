/*
 * Two helpers shared by the progress views. One prepares a view for drawing in its layer. The
 * other wraps a progress change in a transaction of its own, so the change gets its own timing,
 * animation switch and completion.
 */
#include "ui/hud/pv_progress_view_support.h"

#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"

namespace courier::hud::detail {

namespace ui = platform::ui;

void setUpProgressView(ui::View& view) {
  view.setBackgroundColor(std::nullopt);
  view.setOpaque(false);
  // Drawing at the screen's scale keeps the ring sharp on high-density screens.
  view.layer()->setContentsScale(ui::Screen::mainScreen().scale());
  view.layer()->setNeedsDisplay();
}

void setLayerProgress(PVProgressLayer& layer, double progress, bool animated,
                      std::function<void(bool)> completion) {
  ui::Transaction::begin();
  ui::Transaction::setAnimationTimingFunction(ui::TimingFunction::easeOut());
  // Disabled actions make PVProgressLayer::actionForKey return null, so the new value appears at
  // once.
  ui::Transaction::setDisableActions(!animated);
  if (completion) {
    // The completion always receives true.
    ui::Transaction::setCompletionBlock([completion = std::move(completion)] { completion(true); });
  }
  layer.setProgress(progress);
  ui::Transaction::commit();
}

}  // namespace courier::hud::detail
