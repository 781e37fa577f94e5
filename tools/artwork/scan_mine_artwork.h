// The scan window's corner marks and moving line, and the mine tab's row
// icons, in the application's teal.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/graphics/image.h"

// Calls `write` for every picture with its path under `root`; false when a
// write failed.
bool drawScanAndMineArtwork(
    const std::filesystem::path& root,
    const std::function<bool(const platform::graphics::Image&, const std::filesystem::path&)>& write);
