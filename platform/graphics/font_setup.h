// Internal: the pinned font configuration and per-thread Pango state.
#pragma once

#include <pango/pango.h>

#include <mutex>
#include <string_view>

#include "platform/graphics/font.h"

namespace platform::graphics::detail {

// Held around every use of Pango (layout, metrics, drawing text): one font
// map serves all threads.
std::mutex& textMutex();
// The shared layout context for measuring (identity transform). Lock held.
PangoContext* measureContext();
// A new context on the shared font map with the fixed rendering options;
// caller unrefs it. Lock held.
PangoContext* newPangoContext();
// Caller frees with pango_font_description_free.
PangoFontDescription* describe(const Font& font);
// Whether the pinned configuration holds a face of `family` (any case).
// Any thread; takes no lock.
bool familyLoaded(std::string_view family);

}  // namespace platform::graphics::detail
