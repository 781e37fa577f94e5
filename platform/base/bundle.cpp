/*
 * Resolves the application's bundle: a root folder for resources plus info values compiled in,
 * each falling back to a default when the build does not define it. main() reads a process-wide
 * override under a mutex, so setMainResourcePath() on one thread and main() on another do not
 * race; an empty override means the source folder's resources directory. A Bundle holds only its
 * root string. pathForResource() rejects names that could leave that root, then looks for
 * "name.type" and, failing that, the "@2x" variant.
 */
#include "platform/base/bundle.h"

#include <mutex>

#include "platform/base/file_manager.h"

#ifndef COURIER_DISPLAY_NAME
#define COURIER_DISPLAY_NAME "Courier"
#endif
#ifndef COURIER_SHORT_VERSION
#define COURIER_SHORT_VERSION "1.0.0"
#endif
#ifndef COURIER_BUILD_NUMBER
#define COURIER_BUILD_NUMBER "1"
#endif
#ifndef COURIER_BUNDLE_IDENTIFIER
#define COURIER_BUNDLE_IDENTIFIER "org.courier.Courier"
#endif
#ifndef COURIER_SOURCE_DIR
#define COURIER_SOURCE_DIR "."
#endif

namespace platform::base {
namespace {

// Function-local statics are built on first use, so the mutex and the override exist before any
// caller whatever the order of static initialization across files.
std::mutex& bundleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& resourceOverride() {
  static std::string path;
  return path;
}

bool isFile(const std::string& path) { return FileManager::fileExists(path) && !FileManager::isDirectory(path); }

}  // namespace

Bundle Bundle::main() {
  std::lock_guard lock(bundleMutex());
  const std::string& chosen = resourceOverride();
  // The Bundle gets its own copy of the root, so a later setMainResourcePath() does not change
  // Bundles already made.
  return Bundle(chosen.empty() ? std::string(COURIER_SOURCE_DIR "/resources") : chosen);
}

Bundle Bundle::atPath(std::string path) { return Bundle(std::move(path)); }

void Bundle::setMainResourcePath(std::string path) {
  std::lock_guard lock(bundleMutex());
  resourceOverride() = std::move(path);
}

std::optional<std::string> Bundle::infoValue(std::string_view key) const {
  if (key == kDisplayNameKey || key == kNameKey) return std::string(COURIER_DISPLAY_NAME);
  if (key == kShortVersionKey) return std::string(COURIER_SHORT_VERSION);
  if (key == kVersionKey) return std::string(COURIER_BUILD_NUMBER);
  if (key == kIdentifierKey) return std::string(COURIER_BUNDLE_IDENTIFIER);
  return std::nullopt;
}

// Dereferencing is sound here because infoValue() returns a value for each of these four keys.
std::string Bundle::displayName() const { return *infoValue(kDisplayNameKey); }
std::string Bundle::shortVersion() const { return *infoValue(kShortVersionKey); }
std::string Bundle::version() const { return *infoValue(kVersionKey); }
std::string Bundle::identifier() const { return *infoValue(kIdentifierKey); }

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  if (name.empty()) return std::nullopt;
  // Resource names come from code, but a name must still not climb out of
  // the bundle.
  if (name.find("..") != std::string_view::npos || name.starts_with('/') ||
      type.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string file(name);
  if (!type.empty()) {
    // A leading dot is dropped, so type ".png" and "png" both give "name.png".
    if (type.starts_with('.')) type.remove_prefix(1);
    file += "." + std::string(type);
  }
  const std::string path = appendPathComponent(root_, file);
  if (isFile(path)) return path;
  // Artwork is often kept only at double resolution.
  const std::string extension = pathExtension(file);
  // With no extension there is nowhere to put "@2x", so a bare name gets only the first lookup.
  if (!extension.empty()) {
    const std::string doubled =
        appendPathComponent(root_, deletingPathExtension(file) + "@2x." + extension);
    if (isFile(doubled)) return doubled;
  }
  return std::nullopt;
}

}  // namespace platform::base
