// The courier application's own artwork: guide pages, tab and state icons,
// box tiles' icons and placeholders. Simple shapes in the application's
// colours.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/graphics/image.h"

// Calls `write` for every picture with its path under `root`; false when a
// write failed.
bool drawAppArtwork(const std::filesystem::path& root,
                    const std::function<bool(const platform::graphics::Image&, const std::filesystem::path&)>& write);
