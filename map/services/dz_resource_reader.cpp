/*
 * Locates the resource bundle once for the shared reader and serves PNG images from its images
 * folder, plus compiled-in Base64 images and the embedded certificate. The constructor alone
 * decides bundlePath_; when the bundle is missing, every imageNamed() call returns a null image.
 * Embedded images and the certificate do not depend on the bundle at all.
 */
#include "map/services/dz_resource_reader.h"

#include <memory>

#include "map/services/dz_base64.h"
#include "map/services/dz_embedded_resources.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/log.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/controllers/alert_view.h"

namespace courier::map {

using platform::graphics::Image;

namespace {

// Only these two names have embedded text; any other gives nullptr, which embeddedImageNamed()
// logs.
const char* embeddedText(std::string_view name) {
  if (name == "duzezori") return embedded::duzezori();
  if (name == "duzezori2x") return embedded::duzezori2x();
  return nullptr;
}

// Rejects empty names, absolute paths and any name containing "..", so a lookup stays inside
// images/.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.front() != '/' && name.find("..") == std::string_view::npos;
}

}  // namespace

DZResourceReader& DZResourceReader::sharedResourceReader() {
  static DZResourceReader* shared = new DZResourceReader();  // lives for the process
  return *shared;
}

DZResourceReader::DZResourceReader() {
  const std::string path =
      platform::base::appendPathComponent(platform::base::Bundle::main().resourcePath(), kDZResourceBundleName);
  // Anything other than a directory, absent or a plain file, counts as missing.
  if (platform::base::FileManager::isDirectory(path)) {
    bundlePath_ = path;
    return;
  }
  platform::base::log("%s", (std::string("[VIVurOzu] ") + kDZMissingBundleMessage).c_str());
  // The alert is built and shown later on the main queue; the constructor returns at once with
  // bundlePath_ left empty.
  platform::threads::DispatchQueue::main()->async([] {
    auto alert = platform::ui::AlertView::alertWithTitle(kDZMissingBundleMessage, "", {}, std::string("OK"));
    alert->show();
  });
}

Image DZResourceReader::imageNamed(const std::optional<std::string_view>& name) const {
  if (!name || !bundlePath_ || !isPlainName(*name)) return {};
  auto file = platform::base::Bundle::atPath(*bundlePath_).pathForResource("images/" + std::string(*name), "png");
  if (!file) return {};
  return Image::fromFile(*file);
}

Image DZResourceReader::embeddedImageNamed(std::string_view name, double screenScale) {
  std::string resolved(name);
  // Only a scale of exactly 2.0 picks the 2x text; at scale 3.0 the plain "duzezori" text is used.
  if (screenScale == 2.0) resolved += "2x";
  const char* text = embeddedText(resolved);
  if (text == nullptr) {
    platform::base::log("Could not find an embedded image for %s", resolved.c_str());
    return {};
  }
  auto png = DZDataWithBase64EncodedString(text);
  // Text that does not decode as Base64 gives a null image, just as an unknown name does.
  if (!png) return {};
  return Image::decode(*png, screenScale).withOrientation(platform::graphics::ImageOrientation::Up);
}

Image DZResourceReader::logoImage(double screenScale) { return embeddedImageNamed("duzezori", screenScale); }

const char* DZResourceReader::publicKey() { return embedded::publicKey(); }

platform::base::Bytes DZResourceReader::publicKeyData() {
  // Undecodable text gives empty bytes, which DZRSA::initWithPublicKeyData() then refuses as no
  // data.
  return DZDataWithBase64EncodedString(publicKey()).value_or(platform::base::Bytes());
}

}  // namespace courier::map
