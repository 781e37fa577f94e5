// Internal: where image resources are found.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::graphics::detail {

// The file for image resource `name`: tries "<name>@2x.<ext>" then
// "<name>.<ext>" for .png and .jpg (or the extension `name` carries).
// Refuses absolute names and names with "..".
std::optional<std::filesystem::path> findImageResource(std::string_view name);

}  // namespace platform::graphics::detail
