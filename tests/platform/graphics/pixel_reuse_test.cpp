// Pixel memory comes back from the pool with whatever its last user left:
// nothing drawn or decoded afterwards may show it.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/pixel_pool.h"

namespace platform::graphics {
namespace {

// Large enough to come from the pool (128 x 128 pixels is 64 KiB).
constexpr double kSide = 128;

bool near(Color a, Color b) { return nearlyEqual(a, b, 2.0 / 255.0); }

// Leaves red everywhere in pooled memory of the size the tests use.
void dirtyThePool() {
  for (int i = 0; i < 4; ++i) {
    Context dirty(makeSize(kSide, kSide));
    dirty.setFillColor(kRedColor);
    dirty.beginTransparencyLayer(1);
    dirty.fillRect(makeRect(0, 0, kSide, kSide));
    dirty.endTransparencyLayer();
    (void)dirty.makeImage();
  }
}

TEST(PixelReuseTest, NewContextsStartTransparentOrBlack) {
  dirtyThePool();
  EXPECT_GT(PixelPool::shared().freeBytes(), 0u);
  Context clear(makeSize(kSide, kSide));
  EXPECT_TRUE(near(clear.pixelColor(5, 5), kClearColor));
  EXPECT_TRUE(near(clear.pixelColor(127, 127), kClearColor));
  dirtyThePool();
  Context opaque(makeSize(kSide, kSide), 1, true);
  EXPECT_TRUE(near(opaque.pixelColor(64, 64), kBlackColor));
}

TEST(PixelReuseTest, TransparencyLayersStartClear) {
  struct Case {
    const char* name;
    bool bounded;
  };
  for (const Case& c : {Case{"over the clip", false}, Case{"within a rect", true}}) {
    SCOPED_TRACE(c.name);
    dirtyThePool();
    Context ctx(makeSize(kSide, kSide));
    // Two layers one after the other: the second group reuses the first's
    // memory, which held red everywhere.
    for (Color fill : {kRedColor, kBlueColor}) {
      ctx.clearRect(makeRect(0, 0, kSide, kSide));
      if (c.bounded) ctx.beginTransparencyLayerWithRect(makeRect(0, 0, kSide, kSide), 0.5);
      else ctx.beginTransparencyLayer(0.5);
      ctx.setFillColor(fill);
      ctx.fillRect(fill == kRedColor ? makeRect(0, 0, kSide, kSide) : makeRect(10, 10, 20, 20));
      ctx.endTransparencyLayer();
    }
    EXPECT_TRUE(near(ctx.pixelColor(20, 20), withAlpha(kBlueColor, 0.5)));
    EXPECT_TRUE(near(ctx.pixelColor(80, 80), kClearColor));
  }
}

TEST(PixelReuseTest, LayersKeepTheClipAndTheirRect) {
  dirtyThePool();
  Context ctx(makeSize(kSide, kSide));
  ctx.saveGState();
  ctx.clipToPath(Path::ellipse(makeRect(0, 0, 100, 100)));
  ctx.beginTransparencyLayer(1);
  ctx.setFillColor(kRedColor);
  ctx.fillRect(makeRect(0, 0, kSide, kSide));
  // A nested layer bounded by a rect: what falls outside it is lost.
  ctx.beginTransparencyLayerWithRect(makeRect(40, 40, 20, 20), 1);
  ctx.setFillColor(kGreenColor);
  ctx.fillRect(makeRect(30, 30, 40, 40));
  ctx.endTransparencyLayer();
  ctx.endTransparencyLayer();
  ctx.restoreGState();
  EXPECT_TRUE(near(ctx.pixelColor(50, 50), kGreenColor));   // inside the rect
  EXPECT_TRUE(near(ctx.pixelColor(35, 35), kRedColor));     // drawn outside the rect: lost
  EXPECT_TRUE(near(ctx.pixelColor(20, 50), kRedColor));     // inside the ellipse
  EXPECT_TRUE(near(ctx.pixelColor(2, 2), kClearColor));     // outside the ellipse
  EXPECT_TRUE(near(ctx.pixelColor(110, 110), kClearColor));
}

std::vector<std::uint8_t> writeGreyAlphaPng(int side, std::uint8_t grey, std::uint8_t alpha) {
  // Grey with alpha is a layout only libpng decodes.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(side);
  image.height = png_uint_32(side);
  image.format = PNG_FORMAT_GA;
  std::vector<std::uint8_t> pixels(std::size_t(side) * side * 2);
  for (std::size_t i = 0; i < pixels.size(); i += 2) {
    pixels[i] = grey;
    pixels[i + 1] = alpha;
  }
  png_alloc_size_t size = 0;
  png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

TEST(PixelReuseTest, DecodedPicturesShowOnlyTheirOwnPixels) {
  const int side = int(kSide);
  const std::vector<std::uint8_t> clearRGBA(std::size_t(side) * side * 4, 0);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"common PNG layout", Image::fromPixels(side, side, PixelFormat::RGBA8, clearRGBA.data()).encodePNG()},
      {"libpng's layout", writeGreyAlphaPng(side, 200, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    dirtyThePool();
    const Image image = Image::decode(c.bytes);
    ASSERT_FALSE(image.isNull());
    const std::vector<std::uint8_t> pixels = image.pixels(PixelFormat::BGRA8Premultiplied);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

// Which free block a request gets: one of nearly its size (a tile resampled
// a pixel wider or taller than the last one), never one much larger kept
// for a size in steady use, which the next request of that size would then
// miss and take fresh memory for.
TEST(PixelReuseTest, BlocksGoToRequestsOfAboutTheirSize) {
  PixelPool& pool = PixelPool::shared();
  pool.trim();
  constexpr std::size_t kPage = 4096;
  struct Case {
    const char* what;
    std::size_t freed;      // pages
    std::size_t asked;      // bytes
    bool reused;
  } cases[] = {
      {"the same size", 258, 258 * kPage, true},
      {"a few bytes more than the block held", 258, 258 * kPage + 100, true},
      {"a row of pixels more", 258, 259 * kPage, true},
      {"a fifth smaller", 80, 64 * kPage, false},
      {"twice the size", 40, 80 * kPage, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    void* kept = nullptr;
    {
      PixelBlock block = pool.acquire(test.freed * kPage, false);
      kept = block.data();
    }
    {
      PixelBlock block = pool.acquire(test.asked, false);
      EXPECT_EQ(block.data() == kept, test.reused);
      EXPECT_GE(block.size(), test.asked);
    }
    pool.trim();
  }
}

}  // namespace
}  // namespace platform::graphics
