// Internal to the HUD: what both progress views share.
#pragma once

#include <functional>

#include "platform/graphics/geometry.h"
#include "ui/hud/pv_progress_layer.h"

namespace platform::ui {
class View;
}

namespace courier::hud::detail {

// Clear background, the screen's contents scale, contents marked stale.
void setUpProgressView(platform::ui::View& view);

// Sets the layer's progress in one transaction with the ease-out curve,
// actions off when not animated; `completion` runs with true once the
// transaction's animations are done.
void setLayerProgress(PVProgressLayer& layer, double progress, bool animated,
                      std::function<void(bool)> completion);

}  // namespace courier::hud::detail
