// Draws the phone's status bar (time, battery, network activity) across the
// top kStatusBarHeight points of the screen, as the device would over the
// application's windows, in the application's status bar style. Nothing is
// drawn while the status bar is hidden. Main thread only.
#pragma once

namespace platform::graphics {
class Context;
}

namespace platform::ui {

// `context` is in screen points; `width` is the screen's width.
void drawStatusBar(graphics::Context& context, double width);

}  // namespace platform::ui
