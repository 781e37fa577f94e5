// An image for the decoder: wraps a zbar image (one reference held) in a
// four-character-code pixel format, with its size, crop, sequence number,
// results and, for the formats "RGB3", "RGBQ" and "RGB4", a picture export.
// Pixel data attached with setData is the caller's: the image tells
// cleanup() when zbar no longer needs it. Not locked: one thread at a time
// (the capture reader uses it under its scanner's lock).
#pragma once

#include <memory>
#include <string_view>

#include "reader/bc_zbar.h"

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "reader/bc_symbol_set.h"

namespace courier::reader {

class BCImage {
 public:
  // Packs up to four characters, first in the low byte ("Y800" is
  // 0x30303859); null or empty text gives 0.
  static unsigned long fourcc(const char* text);
  static unsigned long fourcc(std::string_view text);

  // A new empty image (the `init` of the wrapper); the wrapper holds the
  // only reference.
  static std::shared_ptr<BCImage> create();
  // Wraps an existing image; null for null.
  static std::shared_ptr<BCImage> createWithImage(zbar_image_t* image);
  // A "Y800" image of `size` pixels showing the `crop` part (in the
  // picture's pixels, y from the top) of `picture` in grey; null when the
  // size is empty or too large.
  static std::shared_ptr<BCImage> createWithCGImage(const platform::graphics::Image& picture,
                                                    const platform::graphics::Rect& crop,
                                                    const platform::graphics::Size& size);
  static std::shared_ptr<BCImage> createWithCGImage(const platform::graphics::Image& picture,
                                                    const platform::graphics::Size& size);
  static std::shared_ptr<BCImage> createWithCGImage(const platform::graphics::Image& picture);

  explicit BCImage(zbar_image_t* image);
  virtual ~BCImage();
  BCImage(const BCImage&) = delete;
  BCImage& operator=(const BCImage&) = delete;

  zbar_image_t* zbarImage() const { return zimg_; }
  unsigned long format() const;
  void setFormat(unsigned long format);
  unsigned sequence() const;
  void setSequence(unsigned sequence);
  platform::graphics::Size size() const;
  // Rounds each side to the nearest pixel; resets the crop to the whole image.
  void setSize(const platform::graphics::Size& size);
  platform::graphics::Rect crop() const;
  // Rounded to pixels; zbar clips it to the image.
  void setCrop(const platform::graphics::Rect& crop);
  // The results of the last scan; null when not scanned.
  std::shared_ptr<BCSymbolSet> symbols() const;
  void setSymbols(const std::shared_ptr<BCSymbolSet>& symbols);
  const void* data() const;
  unsigned long dataLength() const;
  // Attaches caller-owned bytes without copying (null detaches).
  void setData(const void* data, unsigned long length);
  // zbar is done with the attached bytes. Nothing here; subclasses react.
  virtual void cleanup() {}

  // The picture of an "RGB3" (packed R G B), "RGBQ" (16-bit x R5 G5 B5,
  // big-endian) or "RGB4" (x R G B) image; a null image, logged, for other
  // formats or data shorter than the size needs.
  virtual platform::graphics::Image UIImageWithOrientation(platform::graphics::ImageOrientation orientation) const;
  platform::graphics::Image UIImage() const { return UIImageWithOrientation(platform::graphics::ImageOrientation::Up); }

 private:
  static void dataCleanupHandler(zbar_image_t* image);
  zbar_image_t* zimg_;
};

}  // namespace courier::reader
