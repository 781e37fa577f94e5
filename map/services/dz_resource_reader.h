#pragma once

// The map component's images and embedded certificate: PNG files from the
// resource bundle "DIru.bundle" (its "images" folder), the logo compiled in
// as Base64 at two scales, and the DER certificate whose public key wraps the
// statistics key.
//
// Thread safety: the shared reader is made once and is immutable; any
// thread may ask it for images. The missing-bundle alert is shown on the
// main thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/graphics/image.h"

namespace courier::map {

inline constexpr const char* kDZResourceBundleName = "DIru.bundle";
inline constexpr const char* kDZMissingBundleMessage = "无效的资源bundle，请检查DIru.bundle是否正确导入。";

class DZResourceReader {
 public:
  static DZResourceReader& sharedResourceReader();

  // Finds "DIru.bundle" in the main bundle's resources. Without it, logs
  // "[VIVurOzu] " + kDZMissingBundleMessage, queues an alert with that title
  // and one "OK" button on the main queue, and answers null images.
  DZResourceReader();

  // The bundle's folder; nullopt when it is missing.
  const std::optional<std::string>& bundlePath() const { return bundlePath_; }

  // images/<name>.png of the bundle (or its @2x variant); null for no name,
  // a name that leaves the folder, a missing bundle or a missing file.
  platform::graphics::Image imageNamed(const std::optional<std::string_view>& name) const;

  // A compiled-in image by the name of its Base64 text: on a scale-2 screen
  // "<name>2x" is used. The PNG is given the screen's scale and shown upright.
  // Null (logged "Could not find an embedded image for <name>") for an
  // unknown name.
  static platform::graphics::Image embeddedImageNamed(std::string_view name, double screenScale);
  // embeddedImageNamed("duzezori") at the main screen's scale.
  static platform::graphics::Image logoImage(double screenScale);

  // The embedded certificate as Base64 text, and as DER bytes.
  static const char* publicKey();
  static platform::base::Bytes publicKeyData();

 private:
  std::optional<std::string> bundlePath_;
};

}  // namespace courier::map
