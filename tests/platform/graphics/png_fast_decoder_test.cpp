// The fast PNG decoder must give libpng's pixels for every layout it takes,
// and leave everything else (other layouts, damaged files) to libpng.

#include "platform/graphics/png_fast_decoder.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/pixel_pool.h"

namespace {

using namespace platform::graphics;
using platform::graphics::detail::decodeCommonPNG;
using platform::graphics::detail::decodePNG;
using platform::graphics::detail::decodePNGWithLibpng;

// One test picture: the options writePng encodes it with, and whether decodeCommonPNG is expected
// to return a bitmap for it (fastPath) or null.
struct PngSpec {
  std::string name;
  int colourType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  int filters = PNG_ALL_FILTERS;
  bool interlaced = false;
  bool opaque = false;        // alpha 255 but on the diagonal
  bool transparency = false;  // tRNS: palette alphas, or an RGB colour key
  double gamma = 0;           // gAMA when not 0
  std::size_t idatSize = 0;   // small: many IDAT chunks
  bool fastPath = true;       // whether the fast decoder takes it
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A 37 x 23 picture whose samples change along both axes (every filter has
// work) with alphas from 0 to 255.
std::vector<std::uint8_t> writePng(const PngSpec& spec) {
  constexpr int kWidth = 37, kHeight = 23;
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports write errors by jumping back here; the structs are freed and an empty vector is
  // returned, which the test catches with ASSERT_FALSE(file.empty()).
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, spec.filters);
  // A small compression buffer makes libpng flush compressed data often, each flush becoming its
  // own IDAT chunk, so 64 bytes yields many chunks.
  if (spec.idatSize) png_set_compression_buffer_size(png, spec.idatSize);
  // 200 palette entries but only 150 tRNS alphas, so indices 150 to 199 keep the default full
  // alpha; alpha i is i * 7 % 256, e.g. entry 40 gets 280 % 256 = 24.
  std::vector<png_color> palette(200);
  std::vector<png_byte> alphas(150);
  for (int i = 0; i < 200; ++i) palette[i] = {png_byte(i * 5), png_byte(255 - i), png_byte(i * 11)};
  for (int i = 0; i < 150; ++i) alphas[i] = png_byte(i * 7 % 256);
  png_color_16 key{};
  key.red = 20, key.green = 40, key.blue = 60;
  if (spec.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (spec.transparency) {
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    else png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
  png_write_info(png, info);
  // Channels follow the colour type (4 RGBA, 3 RGB, 1 palette); at 16 bits each value is written
  // into both bytes of its sample, e.g. 42 becomes 0x2A2A.
  const int channels = png_get_channels(png, info);
  const int sampleBytes = spec.bitDepth / 8;
  std::vector<png_byte> row(std::size_t(kWidth) * channels * sampleBytes);
  // Returns 7 for Adam7 and 1 otherwise; each pass hands libpng every full row, and libpng picks
  // out that pass's pixels.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool keyed = spec.transparency && x == y;  // the colour key on the diagonal
        // For x 3, y 2: red 23, green 26 ^ 3 = 25, blue 6, alpha (33 + 34) % 256 = 67; with opaque
        // set, alpha is 255 everywhere off the diagonal.
        const int samples[4] = {keyed ? 20 : x * 7 + y, keyed ? 40 : (y * 13) ^ x, keyed ? 60 : x * y,
                                spec.opaque && x != y ? 255 : (x * 11 + y * 17) % 256};
        for (int c = 0; c < channels; ++c) {
          // Palette pixels hold an index below 200, e.g. x 36, y 22 gives 218 % 200 = 18; other
          // samples wrap at 256, since x * y reaches 792.
          const int value = spec.colourType == PNG_COLOR_TYPE_PALETTE ? (x * 3 + y * 5) % 200 : samples[c] % 256;
          for (int b = 0; b < sampleBytes; ++b) row[(std::size_t(x) * channels + c) * sampleBytes + b] = png_byte(value);
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Each picture is decoded by libpng as the reference; the fast decoder must accept exactly the
// fastPath pictures and match libpng's size and pixels, and decodePNG must give libpng's pixels
// whichever path it takes.
TEST(PngFastDecoderTest, GivesLibpngsPixelsOrLeavesTheFileToIt) {
  const std::vector<PngSpec> specs = {
      {.name = "RGBA, every filter"},
      {.name = "RGBA, no filter", .filters = PNG_FILTER_NONE},
      {.name = "RGBA, sub", .filters = PNG_FILTER_SUB},
      {.name = "RGBA, up", .filters = PNG_FILTER_UP},
      {.name = "RGBA, average", .filters = PNG_FILTER_AVG},
      {.name = "RGBA, Paeth", .filters = PNG_FILTER_PAETH},
      {.name = "RGBA in many IDAT chunks", .idatSize = 64},
      {.name = "RGBA opaque but on the diagonal", .opaque = true},
      {.name = "RGB, Paeth", .colourType = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_PAETH},
      {.name = "RGB, average", .colourType = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_AVG},
      {.name = "RGB, sub", .colourType = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_SUB},
      {.name = "RGB, up", .colourType = PNG_COLOR_TYPE_RGB, .filters = PNG_FILTER_UP},
      {.name = "RGB with a colour key", .colourType = PNG_COLOR_TYPE_RGB, .transparency = true},
      {.name = "palette", .colourType = PNG_COLOR_TYPE_PALETTE},
      {.name = "palette with alphas", .colourType = PNG_COLOR_TYPE_PALETTE, .transparency = true},
      {.name = "sRGB gamma", .gamma = 1 / 2.2},
      {.name = "linear gamma", .gamma = 1.0, .fastPath = false},
      {.name = "interlaced", .interlaced = true, .fastPath = false},
      {.name = "16-bit RGBA", .bitDepth = 16, .fastPath = false},
      {.name = "grey", .colourType = PNG_COLOR_TYPE_GRAY, .fastPath = false},
      {.name = "grey and alpha", .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .fastPath = false},
  };
  for (const PngSpec& spec : specs) {
    SCOPED_TRACE(spec.name);
    const std::vector<std::uint8_t> file = writePng(spec);
    ASSERT_FALSE(file.empty());
    ImageError error = ImageError::None;
    const detail::Decoded reference = decodePNGWithLibpng(file, kMaxImagePixels, &error);
    ASSERT_TRUE(reference.bitmap) << imageErrorText(error);
    const auto fast = decodeCommonPNG(file, kMaxImagePixels);
    EXPECT_EQ(fast != nullptr, spec.fastPath);
    if (fast) {
      EXPECT_EQ(fast->width, reference.bitmap->width);
      EXPECT_EQ(fast->height, reference.bitmap->height);
      EXPECT_EQ(fast->pixels, reference.bitmap->pixels);
    }
    // No error pointer here: only the bitmap is checked.
    const detail::Decoded chosen = decodePNG(file, kMaxImagePixels, nullptr);
    ASSERT_TRUE(chosen.bitmap);
    EXPECT_EQ(chosen.bitmap->pixels, reference.bitmap->pixels);
  }
}

// Damage the fast decoder cannot vouch for goes to libpng, whose verdict
// (and error) stands.
TEST(PngFastDecoderTest, DamagedFilesGetLibpngsVerdict) {
  // A 256-byte compression buffer spreads the image data over several IDAT chunks, so the damage
  // below hits data with more chunks after it.
  const std::vector<std::uint8_t> good = writePng({.name = "RGBA", .idatSize = 256});
  ASSERT_TRUE(decodeCommonPNG(good, kMaxImagePixels));
  // Walks the chunks after the 8-byte signature: each is a 4-byte big-endian length, 4-byte type,
  // data and 4-byte CRC, hence the step of length + 12; returns good.size() when the type is
  // absent.
  auto findChunk = [&](const char* type) {
    for (std::size_t pos = 8; pos + 8 <= good.size();) {
      const std::size_t length = (std::size_t(good[pos]) << 24) | (good[pos + 1] << 16) | (good[pos + 2] << 8) |
                                 good[pos + 3];
      if (std::memcmp(&good[pos + 4], type, 4) == 0) return pos;
      pos += length + 12;
    }
    return good.size();
  };
  const std::size_t idat = findChunk("IDAT");
  const std::size_t end = findChunk("IEND");
  ASSERT_LT(end, good.size());
  struct Damage {
    std::string name;
    std::vector<std::uint8_t> file;
  };
  std::vector<Damage> damages;
  // idat + 40 keeps the first IDAT's length and type plus its first 32 data bytes.
  damages.push_back({"cut inside the image data", {good.begin(), good.begin() + long(idat) + 40}});
  damages.push_back({"cut before the end chunk", {good.begin(), good.begin() + long(end)}});
  auto flipped = good;
  // The first IDAT's data starts at idat + 8, so this flips data byte 12.
  flipped[idat + 20] ^= 0x40;  // the chunk's checksum no longer matches
  damages.push_back({"an image data byte changed", flipped});
  auto header = good;
  header[8 + 8 + 3] = 0;  // width 0 (with a mended checksum it would still be refused)
  damages.push_back({"a damaged header", header});
  auto huge = good;
  huge[8 + 8 + 1] = 0x40;  // width 0x400025: beyond the limits, checksum wrong too
  damages.push_back({"an oversized header", huge});
  // Only the 8 signature bytes: no header chunk at all.
  damages.push_back({"the signature only", {good.begin(), good.begin() + 8}});
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Every damaged file must be refused by the fast decoder, and decodePNG must match libpng's
    // success and reported error exactly.
    EXPECT_FALSE(decodeCommonPNG(damage.file, kMaxImagePixels));
    ImageError viaLibpng = ImageError::None, chosen = ImageError::None;
    const bool libpngDecodes = decodePNGWithLibpng(damage.file, kMaxImagePixels, &viaLibpng).bitmap != nullptr;
    EXPECT_EQ(decodePNG(damage.file, kMaxImagePixels, &chosen).bitmap != nullptr, libpngDecodes);
    EXPECT_EQ(chosen, viaLibpng);
  }
  // A caller's cap applies as before.
  ImageError error = ImageError::None;
  // 37 * 22 = 814 pixels is one row short of the 37 * 23 = 851 the picture has.
  EXPECT_FALSE(decodeCommonPNG(good, 37 * 22));
  EXPECT_FALSE(decodePNG(good, 37 * 22, &error).bitmap);
  EXPECT_EQ(error, ImageError::TooLarge);
}

}  // namespace

namespace {

// glibc counters: uordblks is bytes allocated from the arenas and hblkhd bytes in separately
// mapped blocks; their sum is everything in use.
double mallocInUseMB() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A page's pictures decode on many workers at once: what the workers keep
// between decodes stays within a few megabytes in all, however many there
// are, once the pictures themselves are gone.
TEST(PngFastDecoderTest, WorkersKeepLittleOnceTheirPicturesAreDecoded) {
  // A solid 640 x 480 picture at scale 1: 307,200 pixels of 4 bytes, about 1.2 MB of rows per
  // decode.
  Context context({640, 480}, 1);
  context.setFillColor(Color{0.2, 0.4, 0.6, 1});
  context.fillRect(makeRect(0, 0, 640, 480));
  const std::vector<std::uint8_t> png = context.makeImage().encodePNG();
  ASSERT_FALSE(png.empty());
  constexpr int kWorkers = 16;
  // decoded opens once all sixteen workers finish decoding; measured holds them alive until the
  // main thread has measured, so anything a worker keeps per thread is still counted.
  std::latch decoded(kWorkers);
  std::latch measured(1);
  std::atomic<int> failures{0};
  const double before = mallocInUseMB();
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      // 1 << 20 allows 1,048,576 pixels, above this picture's 307,200; the returned bitmap is
      // destroyed at once, so only what the decoder keeps outlives the call.
      if (!decodeCommonPNG(png, 1 << 20)) ++failures;
      decoded.count_down();
      measured.wait();  // alive, with whatever it keeps, until measured
    });
  }
  decoded.wait();
  // The shared pool is trimmed before measuring, so kept counts what survives the trim, the
  // workers' leftovers among it.
  PixelPool::shared().trim();
  const double kept = mallocInUseMB() - before;
  measured.count_down();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0);
  // Each decode inflates 1.2 MB of rows; sixteen workers keeping theirs
  // would hold some 19 MB.
  EXPECT_LT(kept, 10.0);
}

}  // namespace
