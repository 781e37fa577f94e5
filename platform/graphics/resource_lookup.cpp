#include "platform/graphics/resource_lookup.h"

#include <cstdlib>
#include <string>
#include <vector>

#if COURIER_GRAPHICS_USE_BUNDLE
#include "platform/base/bundle.h"
#endif

namespace platform::graphics::detail {

namespace {

std::filesystem::path resourceRoot() {
#if COURIER_GRAPHICS_USE_BUNDLE
  return std::filesystem::path(platform::base::Bundle::main().resourcePath());
#else
  if (const char* dir = std::getenv("COURIER_SOURCE_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / "resources";
  }
  return std::filesystem::path(COURIER_GRAPHICS_SOURCE_DIR) / "resources";
#endif
}

bool safeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path p{std::string(name)};
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> findImageResource(std::string_view name) {
  if (!safeName(name)) return std::nullopt;
  const std::filesystem::path root = resourceRoot();
  std::filesystem::path base = root / std::string(name);
  std::vector<std::string> extensions;
  const std::string ext = base.extension().string();
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    extensions.push_back(ext);
    base.replace_extension();
  } else {
    extensions = {".png", ".jpg"};
  }
  std::error_code ec;
  for (const std::string& e : extensions) {
    for (const char* suffix : {"@2x", ""}) {
      std::filesystem::path candidate = base;
      candidate += suffix;
      candidate += e;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace platform::graphics::detail
