#include "platform/graphics/resource_lookup.h"

#include <string>
#include <vector>

#include "platform/base/bundle.h"

namespace platform::graphics::detail {

// The bundle refuses unsafe names (".." or absolute); images prefer their
// @2x file, as the screen's scale is 2.
std::optional<std::filesystem::path> findImageResource(std::string_view name) {
  std::filesystem::path base{std::string(name)};
  std::vector<std::string> types;
  const std::string ext = base.extension().string();
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    types.push_back(ext.substr(1));
    base.replace_extension();
  } else {
    types = {"png", "jpg"};
  }
  const auto& bundle = platform::base::Bundle::main();
  for (const std::string& type : types) {
    for (const char* suffix : {"@2x", ""}) {
      if (auto path = bundle.pathForResource(base.string() + suffix, type)) return std::filesystem::path(*path);
    }
  }
  return std::nullopt;
}

}  // namespace platform::graphics::detail
