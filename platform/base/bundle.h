#pragma once

// The application bundle: what the build compiled in about the application,
// and its resources (the repository's resources/ folder). Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::base {

class Bundle {
 public:
  // Info keys the components read.
  static constexpr const char* kDisplayNameKey = "CFBundleDisplayName";
  static constexpr const char* kNameKey = "CFBundleName";
  static constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
  static constexpr const char* kVersionKey = "CFBundleVersion";
  static constexpr const char* kIdentifierKey = "CFBundleIdentifier";

  // The main bundle (resources at the compiled-in folder or the one set by
  // setMainResourcePath()).
  static Bundle main();
  // The bundle rooted at `path` (a sub-bundle such as "X.bundle").
  static Bundle atPath(std::string path);

  const std::string& resourcePath() const { return root_; }

  // An info value of the main bundle: display name, name, short version,
  // version, identifier; nullopt for other keys.
  std::optional<std::string> infoValue(std::string_view key) const;
  std::string displayName() const;
  std::string shortVersion() const;
  std::string version() const;
  std::string identifier() const;

  // The path of the existing resource "name.type" (type may be empty, or
  // `name` may carry the extension, or a sub-bundle path such as
  // "KWRefresh.bundle/arrow.png"); nullopt when there is no such file. Also
  // finds "name@2x.type" when only that exists.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type = {}) const;

  // Replaces the main bundle's resource folder (empty: back to the
  // compiled-in one).
  static void setMainResourcePath(std::string path);

 private:
  explicit Bundle(std::string root) : root_(std::move(root)) {}
  std::string root_;
};

}  // namespace platform::base
