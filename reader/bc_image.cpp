/*
 * Wraps a zbar image. Each wrapper holds one zbar reference and sets itself as the image's
 * userdata, so the data cleanup handler can find the owner. Pixel data is attached in one of two
 * ways. Borrowed data goes through setData, with a handler that calls the owner's cleanup. Owned
 * data is the malloc'd grey buffer that createWithCGImage hands to zbar's own free. Geometry
 * values are rounded through roundToPixels, and UIImageWithOrientation converts the RGB formats
 * back to an RGBA picture.
 */
#include "reader/bc_image.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/log.h"
#include "platform/graphics/context.h"

namespace courier::reader {

namespace g = platform::graphics;

namespace {

// Rounds half up and clamps negatives: 2.4 gives 2, 2.5 gives 3, and -0.3 or -0.7 give 0.
unsigned roundToPixels(double v) { return v + 0.5 > 0 ? static_cast<unsigned>(v + 0.5) : 0u; }

// Largest image the grey conversion makes (as camera pictures go, generous).
constexpr unsigned long kMaxGreyPixels = 64ul * 1024 * 1024;

}  // namespace

unsigned long BCImage::fourcc(const char* text) { return text == nullptr ? 0 : fourcc(std::string_view(text)); }

unsigned long BCImage::fourcc(std::string_view text) {
  unsigned long result = 0;
  // Packs up to four characters, low byte first, stopping at a NUL: fourcc("AB") is 0x4241, and
  // any characters past the fourth are ignored.
  for (std::size_t i = 0; i < 4 && i < text.size() && text[i] != 0; ++i) {
    result |= static_cast<unsigned long>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return result;
}

std::shared_ptr<BCImage> BCImage::create() {
  zbar_image_t* image = zbar_image_create();
  if (image == nullptr) return nullptr;
  auto wrapper = std::make_shared<BCImage>(image);
  zbar_image_ref(image, -1);  // the wrapper's reference is the only one
  return wrapper;
}

std::shared_ptr<BCImage> BCImage::createWithImage(zbar_image_t* image) {
  // The constructor adds its own reference, so the caller keeps the one it had.
  return image != nullptr ? std::make_shared<BCImage>(image) : nullptr;
}

BCImage::BCImage(zbar_image_t* image) : zimg_(image) {
  // The userdata lets dataCleanupHandler map the zbar image back to this wrapper.
  zbar_image_ref(zimg_, 1);
  zbar_image_set_userdata(zimg_, this);
}

BCImage::~BCImage() {
  // The zbar image may outlive the wrapper (another holder): it must not
  // point back here any more. Bytes still attached stay attached; when zbar
  // lets them go later, the cleanup handler finds no owner, so a subclass
  // is never told after it is gone.
  zbar_image_set_userdata(zimg_, nullptr);
  zbar_image_ref(zimg_, -1);
  zimg_ = nullptr;
}

std::shared_ptr<BCImage> BCImage::createWithCGImage(const g::Image& picture, const g::Rect& crop,
                                                    const g::Size& size) {
  auto image = create();
  // A failed create or a null picture gives null.
  if (!image || picture.isNull()) return nullptr;
  const unsigned w = roundToPixels(size.width);
  const unsigned h = roundToPixels(size.height);
  // Zero sizes, an empty crop, or more than 64 Mi output pixels give null.
  if (w == 0 || h == 0 || crop.size.width <= 0 || crop.size.height <= 0 ||
      static_cast<unsigned long>(w) * h > kMaxGreyPixels) {
    return nullptr;
  }
  // Drawn through a colour context, then reduced to its luma.
  const double sx = size.width / crop.size.width;
  // Scales from crop to output: a 200x100 picture with crop {50,0},{100,100} and size 50x50 gives
  // sx = sy = 0.5. The picture is then drawn at (-25,0) as 100x50, so the crop fills the output
  // exactly.
  const double sy = size.height / crop.size.height;
  g::Context context(g::Size{double(w), double(h)}, 1.0, true);
  context.setFillColor(g::Color{0, 0, 0, 1});
  // Parts of the output that the drawing leaves uncovered come out black.
  context.fillRect({{0, 0}, {double(w), double(h)}});
  context.setShouldAntialias(false);
  context.drawImage(picture, {{-crop.origin.x * sx, -crop.origin.y * sy},
                              {sx * picture.pixelWidth(), sy * picture.pixelHeight()}});
  const std::vector<std::uint8_t> grey = context.makeImage().pixels(g::PixelFormat::Gray8);
  // Too few bytes from the grey conversion gives null rather than a short image.
  if (grey.size() < static_cast<std::size_t>(w) * h) return nullptr;
  void* buffer = std::malloc(static_cast<std::size_t>(w) * h);
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, grey.data(), static_cast<std::size_t>(w) * h);
  // zbar owns this copy and frees it with zbar_image_free_data, unlike the borrowed bytes of
  // setData.
  zbar_image_set_data(image->zimg_, buffer, static_cast<unsigned long>(w) * h, zbar_image_free_data);
  image->setFormat(fourcc("Y800"));
  zbar_image_set_size(image->zimg_, w, h);
  return image;
}

std::shared_ptr<BCImage> BCImage::createWithCGImage(const g::Image& picture, const g::Size& size) {
  return createWithCGImage(picture, {{0, 0}, {double(picture.pixelWidth()), double(picture.pixelHeight())}}, size);
}

std::shared_ptr<BCImage> BCImage::createWithCGImage(const g::Image& picture) {
  return createWithCGImage(picture, {double(picture.pixelWidth()), double(picture.pixelHeight())});
}

unsigned long BCImage::format() const { return zbar_image_get_format(zimg_); }

void BCImage::setFormat(unsigned long format) { zbar_image_set_format(zimg_, format); }

unsigned BCImage::sequence() const { return zbar_image_get_sequence(zimg_); }

void BCImage::setSequence(unsigned sequence) { zbar_image_set_sequence(zimg_, sequence); }

g::Size BCImage::size() const {
  unsigned w = 0, h = 0;
  zbar_image_get_size(zimg_, &w, &h);
  return {double(w), double(h)};
}

void BCImage::setSize(const g::Size& size) {
  zbar_image_set_size(zimg_, roundToPixels(size.width), roundToPixels(size.height));
}

g::Rect BCImage::crop() const {
  unsigned x = 0, y = 0, w = 0, h = 0;
  zbar_image_get_crop(zimg_, &x, &y, &w, &h);
  return {{double(x), double(y)}, {double(w), double(h)}};
}

void BCImage::setCrop(const g::Rect& crop) {
  zbar_image_set_crop(zimg_, roundToPixels(crop.origin.x), roundToPixels(crop.origin.y),
                      roundToPixels(crop.size.width), roundToPixels(crop.size.height));
}

// Wraps whatever symbol set the image currently holds, such as the results of its last scan.
std::shared_ptr<BCSymbolSet> BCImage::symbols() const { return BCSymbolSet::create(zbar_image_get_symbols(zimg_)); }

void BCImage::setSymbols(const std::shared_ptr<BCSymbolSet>& symbols) {
  // A null set clears the image's symbols.
  zbar_image_set_symbols(zimg_, symbols ? symbols->zbarSymbolSet() : nullptr);
}

const void* BCImage::data() const { return zbar_image_get_data(zimg_); }

unsigned long BCImage::dataLength() const { return zbar_image_get_data_length(zimg_); }

void BCImage::dataCleanupHandler(zbar_image_t* image) {
  // zbar calls this when it lets attached bytes go; nothing happens once the owning wrapper is
  // gone.
  if (auto* owner = static_cast<BCImage*>(zbar_image_get_userdata(image))) owner->cleanup();
}

void BCImage::setData(const void* data, unsigned long length) {
  // Borrowed bytes get only the handler that calls cleanup(); null data detaches with no handler.
  zbar_image_set_data(zimg_, data, length, data != nullptr ? dataCleanupHandler : nullptr);
}

g::Image BCImage::UIImageWithOrientation(g::ImageOrientation orientation) const {
  const unsigned long fmt = format();
  int bytesPerPixel = 0;
  // Each supported format fixes the bytes per pixel; any other format is logged with its four
  // characters and gives a null picture.
  if (fmt == fourcc("RGB3")) {
    bytesPerPixel = 3;
  } else if (fmt == fourcc("RGBQ")) {
    bytesPerPixel = 2;
  } else if (fmt == fourcc("RGB4")) {
    bytesPerPixel = 4;
  } else {
    const char text[5] = {char(fmt & 0xff), char((fmt >> 8) & 0xff), char((fmt >> 16) & 0xff),
                          char((fmt >> 24) & 0xff), 0};
    platform::base::log("ERROR: format %.4s(%08lx) is unsupported", text, fmt);
    return {};
  }
  const unsigned w = zbar_image_get_width(zimg_);
  const unsigned h = zbar_image_get_height(zimg_);
  const auto* bytes = static_cast<const std::uint8_t*>(zbar_image_get_data(zimg_));
  const unsigned long needed = static_cast<unsigned long>(w) * h * static_cast<unsigned long>(bytesPerPixel);
  // The data must cover w*h pixels: a 4x2 RGB3 image needs 24 bytes.
  if (bytes == nullptr || w == 0 || h == 0 || zbar_image_get_data_length(zimg_) < needed) {
    platform::base::log("ERROR: image data of %lu bytes is too short for %ux%u", zbar_image_get_data_length(zimg_),
                        w, h);
    return {};
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i) {
    const std::uint8_t* p = bytes + i * static_cast<std::size_t>(bytesPerPixel);
    std::uint8_t* o = &rgba[i * 4];
    if (bytesPerPixel == 3) {
      o[0] = p[0], o[1] = p[1], o[2] = p[2];
    } else if (bytesPerPixel == 4) {
      // Four-byte pixels skip their first byte and take the next three as R, G, B.
      o[0] = p[1], o[1] = p[2], o[2] = p[3];
    } else {
      // Two-byte pixels are read high byte first as three 5-bit fields; expand repeats the top
      // bits, so 31 becomes 255 and 16 becomes 132.
      const unsigned v = (unsigned(p[0]) << 8) | p[1];
      const auto expand = [](unsigned five) { return std::uint8_t((five << 3) | (five >> 2)); };
      o[0] = expand((v >> 10) & 31), o[1] = expand((v >> 5) & 31), o[2] = expand(v & 31);
    }
    o[3] = 255;
  }
  return g::Image::fromPixels(int(w), int(h), g::PixelFormat::RGBA8, rgba.data()).withOrientation(orientation);
}

}  // namespace courier::reader
