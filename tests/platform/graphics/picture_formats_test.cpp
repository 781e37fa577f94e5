// Every picture format the common decoder reads: a picture of each (made
// here with the format's own encoder, or by hand), its pixels, size and
// orientation; a damaged copy of each refused with a named error; the pixel
// budget applied to each before its pixels are made.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/image.h"

namespace platform::graphics {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture every fixture holds: 24 x 16, red on the left half, blue on
// the right, with the top-left 4 x 4 transparent where the format has alpha.
constexpr int kW = 24, kH = 16;
enum class Shade { Red, Blue, Clear };
Shade shadeAt(int x, int y, bool alpha) {
  if (alpha && x < 4 && y < 4) return Shade::Clear;
  return x < kW / 2 ? Shade::Red : Shade::Blue;
}

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// 32-bit BMP with a version 4 header and an alpha mask, bottom-up.
Bytes makeBMP() {
  Bytes b = {'B', 'M'};
  const std::uint32_t pixelsAt = 14 + 108;
  put32(b, pixelsAt + kW * kH * 4);
  put32(b, 0);
  put32(b, pixelsAt);
  put32(b, 108);
  put32(b, kW);
  put32(b, kH);
  put16(b, 1);
  put16(b, 32);
  put32(b, 3);  // bit fields
  put32(b, kW * kH * 4);
  for (int i = 0; i < 4; ++i) put32(b, 2835);
  put32(b, 0x00ff0000);
  put32(b, 0x0000ff00);
  put32(b, 0x000000ff);
  put32(b, 0xff000000);
  b.resize(pixelsAt, 0);
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = 0; x < kW; ++x) {
      const Shade s = shadeAt(x, y, true);
      put32(b, s == Shade::Clear ? 0 : s == Shade::Red ? 0xffff0000u : 0xff0000ffu);
    }
  }
  return b;
}

// A run-length BMP (8 or 4 bits an index) over the palette black, red,
// blue: `stream` as given, rows from the bottom unless `topDown`.
Bytes makeRunLengthBMP(int width, int height, int bits, bool topDown, const Bytes& stream) {
  Bytes b = {'B', 'M'};
  const std::uint32_t pixelsAt = 14 + 40 + 3 * 4;
  put32(b, pixelsAt + std::uint32_t(stream.size()));
  put32(b, 0);
  put32(b, pixelsAt);
  put32(b, 40);
  put32(b, std::uint32_t(width));
  put32(b, std::uint32_t(topDown ? -height : height));
  put16(b, 1);
  put16(b, std::uint32_t(bits));
  put32(b, bits == 8 ? 1 : 2);
  put32(b, std::uint32_t(stream.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 3);
  put32(b, 0);
  for (const std::uint32_t bgr : {0x000000u, 0xff0000u, 0x0000ffu}) put32(b, bgr);  // stored B, G, R, 0
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// The shared picture as a run-length stream: the clear corner skipped by
// deltas, some rows' red given as an odd-length absolute run (so padded).
Bytes makeRunLengthPicture(int bits, bool topDown) {
  const std::uint8_t red = bits == 8 ? 1 : 0x11, blue = bits == 8 ? 2 : 0x22;
  Bytes s;
  for (int stored = 0; stored < kH; ++stored) {
    const int y = topDown ? stored : kH - 1 - stored;
    int x = 0;
    if (y < 4) {
      s.insert(s.end(), {0, 2, 4, 0});  // move right by 4
      x = 4;
    }
    if (y % 3 == 0 && x == 0) {
      s.insert(s.end(), {0, 5});  // five reds as they stand
      if (bits == 8) s.insert(s.end(), {1, 1, 1, 1, 1, 0});
      else s.insert(s.end(), {0x11, 0x11, 0x10, 0});
      s.insert(s.end(), {7, red});
    } else {
      s.insert(s.end(), {std::uint8_t(kW / 2 - x), red});
    }
    s.insert(s.end(), {kW / 2, blue});
    s.insert(s.end(), {0, std::uint8_t(stored == kH - 1 ? 1 : 0)});
  }
  return makeRunLengthBMP(kW, kH, bits, topDown, s);
}

int appendGif(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Two frames; only the first (with a transparent colour) is the picture.
Bytes makeGIF() {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGif, &error);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
  GraphicsControlBlock control{};
  control.TransparentColor = 0;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  for (int frame = 0; frame < 2; ++frame) {
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    EGifPutImageDesc(gif, 0, 0, kW, kH, false, nullptr);
    for (int y = 0; y < kH; ++y) {
      GifPixelType line[kW];
      for (int x = 0; x < kW; ++x) {
        const Shade s = shadeAt(x, y, true);
        line[x] = frame == 1 ? 3 : s == Shade::Clear ? 0 : s == Shade::Red ? 1 : 2;
      }
      EGifPutLine(gif, line, kW);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes straightBGRA() {
  Bytes bgra;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Shade s = shadeAt(x, y, true);
      const std::uint8_t px[4] = {std::uint8_t(s == Shade::Blue ? 255 : 0), 0, std::uint8_t(s == Shade::Red ? 255 : 0),
                                  std::uint8_t(s == Shade::Clear ? 0 : 255)};
      bgra.insert(bgra.end(), px, px + 4);
    }
  }
  return bgra;
}

Bytes makeWebP() {
  const Bytes bgra = straightBGRA();
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), kW, kH, kW * 4, &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// The same picture in the extended container with an Exif chunk whose
// orientation is 6 (shown turned clockwise).
Bytes makeWebPWithExif() {
  const Bytes simple = makeWebP();
  const Bytes bitstream(simple.begin() + 12, simple.end());  // the VP8L chunk, header included
  Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  put32(body, 10);
  body.push_back(0x08 | 0x10);  // Exif, alpha
  body.insert(body.end(), {0, 0, 0});
  const std::uint32_t w = kW - 1, h = kH - 1;
  body.insert(body.end(), {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16)});
  body.insert(body.end(), {std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16)});
  body.insert(body.end(), bitstream.begin(), bitstream.end());
  body.insert(body.end(), {'E', 'X', 'I', 'F'});
  put32(body, std::uint32_t(exif.size()));
  body.insert(body.end(), exif.begin(), exif.end());
  Bytes out = {'R', 'I', 'F', 'F'};
  put32(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// RGBA strips with unassociated alpha and the orientation tag 6.
Bytes makeTIFF() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("picture-formats-" + std::to_string(::getpid()) + ".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t row[kW * 4];
    for (int x = 0; x < kW; ++x) {
      const Shade s = shadeAt(x, y, true);
      row[x * 4] = s == Shade::Red ? 255 : 0;
      row[x * 4 + 1] = 0;
      row[x * 4 + 2] = s == Shade::Blue ? 255 : 0;
      row[x * 4 + 3] = s == Shade::Clear ? 0 : 255;
    }
    TIFFWriteScanline(tiff, row, std::uint32_t(y), 0);
  }
  TIFFClose(tiff);
  Bytes out = readFile(path);
  std::filesystem::remove(path);
  return out;
}

heif_error appendHeif(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<Bytes*>(userdata);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// HEVC at high quality (lossy: colours near, not exact), to be shown as
// stored or turned as `orientation` says; empty when this machine's libheif
// has no HEVC encoder.
Bytes makeHEIC(heif_orientation orientation = heif_orientation_normal) {
  Bytes out;
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    heif_context_free(context);
    return out;
  }
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_image* image = nullptr;
  heif_image_create(kW, kH, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, kW, kH, 8);
  int stride = 0;
  std::uint8_t* rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = rows + y * stride + x * 3;
      const Shade s = shadeAt(x, y, false);
      p[0] = s == Shade::Red ? 255 : 0;
      p[1] = 0;
      p[2] = s == Shade::Blue ? 255 : 0;
    }
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = orientation;
  heif_context_encode_image(context, image, encoder, options, nullptr);
  heif_encoding_options_free(options);
  heif_writer writer{1, appendHeif};
  heif_context_write(context, &writer, &out);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return out;
}

struct Picture {
  const char* name;
  Bytes bytes;
  bool alpha;
  bool exact;
  ImageOrientation orientation;
  bool turnedClockwise = false;  // decoded upright from a turned file: sides swapped
};

bool near(Color got, Shade want, bool exact) {
  const Color expected = want == Shade::Red ? kRedColor : want == Shade::Blue ? kBlueColor : kClearColor;
  return nearlyEqual(got, expected, exact ? 1.0 / 255 : 40.0 / 255);
}

TEST(PictureFormatsTest, EachFormatDecodesDamageIsRefusedAndTheBudgetHolds) {
  std::vector<Picture> pictures = {
      {"BMP", makeBMP(), true, true, ImageOrientation::Up},
      {"BMP run-length 8", makeRunLengthPicture(8, false), true, true, ImageOrientation::Up},
      {"BMP run-length 4", makeRunLengthPicture(4, false), true, true, ImageOrientation::Up},
      {"BMP run-length 8 top-down", makeRunLengthPicture(8, true), true, true, ImageOrientation::Up},
      {"GIF first frame", makeGIF(), true, true, ImageOrientation::Up},
      {"WebP", makeWebP(), true, true, ImageOrientation::Up},
      {"WebP with Exif", makeWebPWithExif(), true, true, ImageOrientation::Right},
      {"TIFF", makeTIFF(), true, true, ImageOrientation::Right},
  };
  if (Bytes heic = makeHEIC(); !heic.empty()) {
    pictures.push_back({"HEIC", std::move(heic), false, false, ImageOrientation::Up});
    pictures.push_back({"HEIC turned clockwise", makeHEIC(heif_orientation_rotate_90_cw), false, false,
                        ImageOrientation::Up, true});
  } else {
    ADD_FAILURE() << "libheif has no HEVC encoder here: the HEIC row is not tested";
  }
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    ASSERT_GT(p.bytes.size(), 16u);
    ImageError error = ImageError::EncodeFailed;
    const Image image = Image::decode(p.bytes, 1.0, &error);
    ASSERT_FALSE(image.isNull()) << imageErrorText(error);
    EXPECT_EQ(error, ImageError::None);
    EXPECT_EQ(image.pixelWidth(), p.turnedClockwise ? kH : kW);
    EXPECT_EQ(image.pixelHeight(), p.turnedClockwise ? kW : kH);
    EXPECT_EQ(image.orientation(), p.orientation);
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{2, 10}, std::pair{8, 8}, std::pair{20, 2}, std::pair{22, 14}}) {
      // Turned clockwise, the stored (x, y) shows at (height - 1 - y, x).
      const Color got = p.turnedClockwise ? image.pixelColor(kH - 1 - y, x) : image.pixelColor(x, y);
      EXPECT_TRUE(near(got, shadeAt(x, y, p.alpha), p.exact))
          << "at " << x << "," << y << ": " << got.red << " " << got.green << " " << got.blue << " " << got.alpha;
    }

    // Cut short, and with a stretch of the middle overwritten.
    Bytes cut(p.bytes.begin(), p.bytes.begin() + std::ptrdiff_t(p.bytes.size() * 2 / 3));
    error = ImageError::None;
    EXPECT_TRUE(Image::decode(cut, 1.0, &error).isNull());
    EXPECT_EQ(error, ImageError::CorruptData);
    Bytes garbled = p.bytes;
    for (std::size_t i = garbled.size() / 3; i < garbled.size() / 3 + 48 && i < garbled.size(); ++i) garbled[i] = 0xa5;
    error = ImageError::None;
    const Image damaged = Image::decode(garbled, 1.0, &error);
    EXPECT_TRUE(damaged.isNull() ? error != ImageError::None : error == ImageError::None);

    error = ImageError::None;
    EXPECT_TRUE(Image::decode(p.bytes, 1.0, &error, kW * kH - 1).isNull());
    EXPECT_EQ(error, ImageError::TooLarge);
  }
}

// Hostile streams on a 4 x 2 picture: runs and moves past a row or the
// picture are clipped there, never wrapped or written outside; a stream that
// stops short is refused.
TEST(PictureFormatsTest, RunLengthBMPClipsRunsAndRefusesShortStreams) {
  constexpr Shade R = Shade::Red, B = Shade::Blue, C = Shade::Clear;
  struct Case {
    const char* name;
    int bits;
    Bytes stream;
    bool decodes;
    Shade top[4], bottom[4];
  };
  const Case cases[] = {
      {"a run past the row's end stops there", 8, {10, 1, 0, 0, 4, 2, 0, 1}, true, {B, B, B, B}, {R, R, R, R}},
      {"an absolute run past the row's end", 8, {0, 6, 2, 2, 2, 2, 2, 2, 0, 0, 1, 1, 0, 1}, true, {R, C, C, C},
       {B, B, B, B}},
      {"a move past the picture ends it", 8, {2, 1, 0, 2, 255, 255, 4, 2, 0, 1}, true, {C, C, C, C}, {R, R, C, C}},
      {"a move up a row keeps the column", 4, {1, 0x10, 0, 2, 1, 1, 2, 0x22, 0, 1}, true, {C, C, B, B},
       {R, C, C, C}},
      {"the last row ended without an end mark", 8, {4, 1, 0, 0, 4, 2, 0, 0}, true, {B, B, B, B}, {R, R, R, R}},
      {"no end mark", 8, {4, 1, 0, 0}, false, {}, {}},
      {"an absolute run past the data", 8, {0, 5, 1, 1}, false, {}, {}},
      {"a move cut off", 4, {0, 2, 1}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageError error = ImageError::None;
    const Image image = Image::decode(makeRunLengthBMP(4, 2, c.bits, false, c.stream), 1.0, &error);
    if (!c.decodes) {
      EXPECT_TRUE(image.isNull());
      EXPECT_EQ(error, ImageError::CorruptData);
      continue;
    }
    ASSERT_FALSE(image.isNull()) << imageErrorText(error);
    for (int x = 0; x < 4; ++x) {
      EXPECT_TRUE(near(image.pixelColor(x, 0), c.top[x], true)) << "top row, x " << x;
      EXPECT_TRUE(near(image.pixelColor(x, 1), c.bottom[x], true)) << "bottom row, x " << x;
    }
  }
  // A compression that does not fit the depth.
  ImageError error = ImageError::None;
  Bytes fourBitsCalledEight = makeRunLengthBMP(4, 2, 4, false, {4, 0x11, 0, 1});
  fourBitsCalledEight[14 + 16] = 1;
  EXPECT_TRUE(Image::decode(fourBitsCalledEight, 1.0, &error).isNull());
  EXPECT_EQ(error, ImageError::CorruptData);
}

}  // namespace
}  // namespace platform::graphics
