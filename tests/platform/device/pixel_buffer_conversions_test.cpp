// Frame conversions: camera formats into '420v' and '420v' into RGB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/device/pixel_buffer.h"
#include "platform/device/pixel_buffer_conversions.h"
#include "platform/device/v4l2_conversions.h"
#include "platform/graphics/context.h"

namespace platform::device {
namespace {

namespace g = platform::graphics;

// Plane addresses are only valid between lock and unlock, so the byte is copied out before
// unlocking. Rows are bytesPerRowOfPlane apart, which may exceed the width.
std::uint8_t lumaAt(PixelBuffer& b, int x, int y) {
  b.lockBaseAddress(kPixelBufferLockReadOnly);
  const std::uint8_t v = b.baseAddressOfPlane(0)[std::size_t(y) * b.bytesPerRowOfPlane(0) + std::size_t(x)];
  b.unlockBaseAddress(kPixelBufferLockReadOnly);
  return v;
}

// Plane 1 interleaves two bytes per chroma sample, Cb then Cr. So cx counts chroma columns (half
// the luma width), and the byte offset is 2 × cx.
std::pair<int, int> chromaAt(PixelBuffer& b, int cx, int cy) {
  b.lockBaseAddress(kPixelBufferLockReadOnly);
  const std::uint8_t* c = b.baseAddressOfPlane(1) + std::size_t(cy) * b.bytesPerRowOfPlane(1) + std::size_t(2 * cx);
  std::pair<int, int> v{c[0], c[1]};
  b.unlockBaseAddress(kPixelBufferLockReadOnly);
  return v;
}

// A 5×3 frame gets a 3×2 chroma plane, with halves rounded up, so each chroma row needs at least 3
// pairs, or 6 bytes. Addresses are null while unlocked, unlocking an unlocked buffer fails, and
// plane 2 does not exist.
TEST(PixelBufferTest, PlanesAreReadableOnlyWhileLocked) {
  auto buffer = PixelBuffer::createNV12(5, 3);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->pixelFormatType(), 0x34323076u);
  EXPECT_EQ(buffer->planeCount(), 2u);
  EXPECT_EQ(buffer->widthOfPlane(1), 3);
  EXPECT_EQ(buffer->heightOfPlane(1), 2);
  EXPECT_GE(buffer->bytesPerRowOfPlane(1), 6u);
  EXPECT_EQ(buffer->baseAddressOfPlane(0), nullptr);
  EXPECT_FALSE(buffer->unlockBaseAddress(kPixelBufferLockReadOnly));
  ASSERT_TRUE(buffer->lockBaseAddress(kPixelBufferLockReadOnly));
  EXPECT_NE(buffer->baseAddressOfPlane(0), nullptr);
  EXPECT_EQ(buffer->baseAddressOfPlane(2), nullptr);
  EXPECT_TRUE(buffer->unlockBaseAddress(kPixelBufferLockReadOnly));
  EXPECT_EQ(buffer->baseAddressOfPlane(1), nullptr);
  // Zero and oversized dimensions are refused with no buffer.
  EXPECT_EQ(PixelBuffer::createNV12(0, 480), nullptr);
  EXPECT_EQ(PixelBuffer::createNV12(640, 20000), nullptr);
}

// YUYV packs Y0 Cb Y1 Cr for each pixel pair, 8 bytes per 4-pixel row. Chroma column 1 covers
// pixels 2–3 of both rows: Cb is (100 + 110) / 2 = 105, and Cr is (200 + 210) / 2 = 205.
TEST(FrameConversionTest, YUYVCopiesLumaAndAveragesChromaOverRowPairs) {
  auto dst = PixelBuffer::createNV12(4, 2);
  // Row 0: Y 10 20 30 40, Cb 100 Cr 200 (both pairs); row 1: Y 50.., Cb 110 Cr 210.
  const std::vector<std::uint8_t> yuyv = {10, 100, 20, 200, 30, 100, 40, 200, 50, 110, 60, 210, 70, 110, 80, 210};
  ASSERT_TRUE(convertYUYVToNV12(yuyv.data(), yuyv.size(), 8, *dst));
  EXPECT_EQ(lumaAt(*dst, 0, 0), 10);
  EXPECT_EQ(lumaAt(*dst, 3, 1), 80);
  EXPECT_EQ(chromaAt(*dst, 1, 0), (std::pair<int, int>{105, 205}));
  // Short data, a stride below the row, or an odd width are refused.
  EXPECT_FALSE(convertYUYVToNV12(yuyv.data(), yuyv.size() - 1, 8, *dst));
  EXPECT_FALSE(convertYUYVToNV12(yuyv.data(), yuyv.size(), 6, *dst));
  auto odd = PixelBuffer::createNV12(3, 2);
  EXPECT_FALSE(convertYUYVToNV12(yuyv.data(), yuyv.size(), 8, *odd));
}

// Decoded colour is converted to video range: white lands near luma 235, black near 16, and
// neutral chroma near 128. Chroma sample (1,1) covers pixels 2–3 of rows 2–3, inside the white
// half.
TEST(FrameConversionTest, MJPEGDecodesToVideoRangeAndRefusesDamage) {
  // A JPEG of a white left half and a black right half.
  g::Context context(g::Size{32, 16}, 1.0, true);
  context.setFillColor(g::Color{1, 1, 1, 1});
  context.fillRect({{0, 0}, {16, 16}});
  context.setFillColor(g::Color{0, 0, 0, 1});
  context.fillRect({{16, 0}, {16, 16}});
  const std::vector<std::uint8_t> jpeg = context.makeImage().encodeJPEG(0.95);
  ASSERT_FALSE(jpeg.empty());

  auto dst = PixelBuffer::createNV12(32, 16);
  ASSERT_TRUE(convertMJPEGToNV12(jpeg.data(), jpeg.size(), *dst));
  EXPECT_NEAR(lumaAt(*dst, 2, 8), 235, 3);
  EXPECT_NEAR(lumaAt(*dst, 29, 8), 16, 3);
  EXPECT_NEAR(chromaAt(*dst, 1, 1).first, 128, 3);

  auto wrongSize = PixelBuffer::createNV12(64, 48);
  // Decoding does not scale, so a destination of another size is refused.
  EXPECT_FALSE(convertMJPEGToNV12(jpeg.data(), jpeg.size(), *wrongSize));
  std::vector<std::uint8_t> damaged(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 3));
  EXPECT_FALSE(convertMJPEGToNV12(damaged.data(), damaged.size(), *dst));
  std::vector<std::uint8_t> noise(500);
  for (auto& b : noise) b = std::uint8_t(std::rand());
  EXPECT_FALSE(convertMJPEGToNV12(noise.data(), noise.size(), *dst));

  // Frames damaged in flight: each either converts or is refused, never
  // read or written out of bounds (the sanitizer builds watch).
  std::srand(7);
  // The fixed seed makes these rounds repeat on every run. Each flip XORs a byte with a nonzero
  // value, so the byte always changes, and every fifth round also cuts off up to half the data.
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> mutated = jpeg;
    for (int flips = 1 + round % 4; flips > 0; --flips) {
      mutated[std::size_t(std::rand()) % mutated.size()] ^= std::uint8_t(1 + std::rand() % 255);
    }
    if (round % 5 == 0) mutated.resize(mutated.size() - std::size_t(std::rand()) % (mutated.size() / 2));
    // The result is ignored, since only returning without a fault matters here.
    convertMJPEGToNV12(mutated.data(), mutated.size(), *dst);
  }
}

// Columns 0–1 are red and 2–3 blue, so each 2×2 chroma block holds one colour and subsampling
// cannot blend them. The round trip must come back within 0.03.
TEST(FrameConversionTest, ImageRoundTripsThroughNV12) {
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                          255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  const g::Image image = g::Image::fromPixels(4, 2, g::PixelFormat::RGBA8, rgba.data());
  auto buffer = pixelBufferFromImage(image);
  ASSERT_TRUE(buffer);
  const g::Image back = imageFromPixelBuffer(*buffer);
  ASSERT_FALSE(back.isNull());
  const g::Color red = back.pixelColor(0, 1);
  const g::Color blue = back.pixelColor(3, 0);
  EXPECT_NEAR(red.red, 1.0, 0.03);
  EXPECT_NEAR(red.blue, 0.0, 0.03);
  EXPECT_NEAR(blue.blue, 1.0, 0.03);
  EXPECT_NEAR(blue.green, 0.0, 0.03);
  // A null image yields no buffer.
  EXPECT_EQ(pixelBufferFromImage(g::Image()), nullptr);
}

}  // namespace
}  // namespace platform::device
