// Pictures of codes for the reader tests, made by qrencode (QR codes) and
// GNU barcode (linear codes: its module widths drawn here), and camera
// frames with those pictures placed on a white 640x480 page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/device/pixel_buffer.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace courier::reader::testing {

// A QR code of `text` with `module` pixels a module; `eightBit` encodes the
// bytes as they are.
platform::graphics::Image qrCodeImage(const std::string& text, int module = 4, bool eightBit = false);
// A linear code ("ean13", "128", "i25", ...) with `module` pixels a module.
platform::graphics::Image barcodeImage(const std::string& text, const std::string& encoding, int module = 3,
                                       int height = 90);

struct Placed {
  platform::graphics::Image image;
  platform::graphics::Point origin;
};
// A white page with the pictures drawn at their origins (pixels), as grey.
platform::graphics::Image page(const std::vector<Placed>& pictures, int width = 640, int height = 480);
// The same as a '420v' camera frame.
std::shared_ptr<platform::device::PixelBuffer> frame(const std::vector<Placed>& pictures, int width = 640,
                                                     int height = 480);

}  // namespace courier::reader::testing
