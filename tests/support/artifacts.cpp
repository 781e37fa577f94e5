/*
 * Works out the folder for test artifacts from $COURIER_ARTIFACT_DIR, falling back to the system
 * temp folder, and builds paths inside it; `sourceDir` forwards to `checkoutRoot`.
 */
#include "tests/support/artifacts.h"

#include "tests/support/checkout_root.h"

#include <cstdlib>
#include <filesystem>

namespace courier::testing {

std::string artifactDir() {
  const char* configured = std::getenv("COURIER_ARTIFACT_DIR");
  std::filesystem::path dir = (configured && *configured)
                                  ? std::filesystem::path(configured)
                                  : std::filesystem::temp_directory_path() / "courier-artifacts";
  std::error_code ignored;
  // Errors are ignored here, so a folder that cannot be made shows up only when a caller writes
  // into it.
  std::filesystem::create_directories(dir, ignored);
  return dir.string();
}

std::string artifactPath(std::string_view name) {
  // The name may hold slashes: "logs/run.txt" creates <dir>/logs first.
  std::filesystem::path path = std::filesystem::path(artifactDir()) / std::string(name);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return path.string();
}

std::string sourceDir() { return checkoutRoot().string(); }

}  // namespace courier::testing
