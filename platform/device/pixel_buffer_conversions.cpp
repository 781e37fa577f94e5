/*
 * Converts between NV12 video-range buffers and RGBA images with BT.601 coefficients. Decoding
 * uses fixed-point integers scaled by 4096. Encoding uses doubles, writes a luma value for each
 * pixel and one chroma pair for each 2 x 2 block average. imageFromPixelBuffer holds a read lock
 * for the duration of the conversion.
 */
#include "platform/device/pixel_buffer_conversions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::device {

namespace {

inline std::uint8_t clampChannel(int sum) {
  const int v = sum / 4096;
  // Negative sums go to 0 before the division by 4096, and results above 255 become 255.
  return std::uint8_t(sum < 0 ? 0 : (v > 255 ? 255 : v));
}

inline std::uint8_t clampByte(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void convertNV12ToRGB(const std::uint8_t* luma, std::size_t lumaStride, const std::uint8_t* chroma,
                      std::size_t chromaStride, int width, int height, std::uint8_t* out,
                      std::size_t outStride, int outBytesPerPixel) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* yRow = luma + std::size_t(y) * lumaStride;
    const std::uint8_t* cRow = chroma + std::size_t(y / 2) * chromaStride;
    std::uint8_t* o = out + std::size_t(y) * outStride;
    for (int x = 0; x < width; ++x) {
      // Each Cb Cr pair serves two neighbouring pixels of two rows (y / 2).
      const int cb = int(cRow[2 * (x / 2)]) - 128;
      const int cr = int(cRow[2 * (x / 2) + 1]) - 128;
      // 4769/4096 is about 255/219, and 74256 is 16 * 4769 less 2048, so the division rounds to
      // nearest: Y 235 gives 255 and Y 16 gives 0.
      const int yp = 4769 * int(yRow[x]) - 74256;
      o[0] = clampChannel(yp + 6537 * cr);
      o[1] = clampChannel(yp - 1604 * cb - 3329 * cr);
      o[2] = clampChannel(yp + 8263 * cb);
      // Alpha is written only for 4-byte output; 3-byte output is packed RGB.
      if (outBytesPerPixel == 4) o[3] = 255;
      o += outBytesPerPixel;
    }
  }
}

graphics::Image imageFromPixelBuffer(PixelBuffer& buffer) {
  if (buffer.pixelFormatType() != kPixelFormat420YpCbCr8BiPlanarVideoRange) return {};
  if (!buffer.lockBaseAddress(kPixelBufferLockReadOnly)) return {};
  const int w = buffer.width();
  const int h = buffer.height();
  // The output rows are packed, with a stride of w * 4.
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  convertNV12ToRGB(buffer.baseAddressOfPlane(0), buffer.bytesPerRowOfPlane(0), buffer.baseAddressOfPlane(1),
                   buffer.bytesPerRowOfPlane(1), w, h, rgba.data(), std::size_t(w) * 4, 4);
  buffer.unlockBaseAddress(kPixelBufferLockReadOnly);
  return graphics::Image::fromPixels(w, h, graphics::PixelFormat::RGBA8, rgba.data());
}

YCbCr videoRangeFromRGB(int r, int g, int b) {
  // BT.601 luma weights. Cb and Cr are scaled by 1.772 and 1.402 into ±127.5 and then mapped into
  // 16..240, with Y into 16..235: white gives Y 235, Cb 128, Cr 128.
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double cb = (b - y) / 1.772;
  const double cr = (r - y) / 1.402;
  return {clampByte(16.0 + y * 219.0 / 255.0), clampByte(128.0 + cb * 224.0 / 255.0),
          clampByte(128.0 + cr * 224.0 / 255.0)};
}

std::shared_ptr<PixelBuffer> pixelBufferFromImage(const graphics::Image& image) {
  if (image.isNull()) return nullptr;
  const int w = image.pixelWidth();
  const int h = image.pixelHeight();
  // Sizes outside 1..16384 get no buffer, and null is returned.
  auto buffer = PixelBuffer::createNV12(w, h);
  if (!buffer) return nullptr;
  // Pixels are fetched as RGBA8 whatever the image's own format.
  const std::vector<std::uint8_t> rgba = image.pixels(graphics::PixelFormat::RGBA8);
  std::uint8_t* luma = buffer->writablePlane(0);
  std::uint8_t* chroma = buffer->writablePlane(1);
  const std::size_t lumaStride = buffer->bytesPerRowOfPlane(0);
  const std::size_t chromaStride = buffer->bytesPerRowOfPlane(1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
      luma[std::size_t(y) * lumaStride + std::size_t(x)] = videoRangeFromRGB(p[0], p[1], p[2]).y;
    }
  }
  // Chroma from the average of each 2 x 2 block (edge blocks may be smaller).
  for (int cy = 0; cy < buffer->heightOfPlane(1); ++cy) {
    for (int cx = 0; cx < buffer->widthOfPlane(1); ++cx) {
      int r = 0, g = 0, b = 0, n = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int x = 2 * cx + dx, y = 2 * cy + dy;
          // Pixels past the right or bottom edge are skipped; (2cx, 2cy) always lies inside, so n
          // is at least 1. For width 5, cx 2 averages x 4 only.
          if (x >= w || y >= h) continue;
          const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
          r += p[0];
          g += p[1];
          b += p[2];
          ++n;
        }
      }
      // The integer average truncates.
      const YCbCr c = videoRangeFromRGB(r / n, g / n, b / n);
      chroma[std::size_t(cy) * chromaStride + std::size_t(2 * cx)] = c.cb;
      chroma[std::size_t(cy) * chromaStride + std::size_t(2 * cx) + 1] = c.cr;
    }
  }
  return buffer;
}

}  // namespace platform::device
