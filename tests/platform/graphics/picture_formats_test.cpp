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
#include <webp/mux.h>

#include <algorithm>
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
enum class Shade { Red, Blue, Clear, Green };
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

// A GIF89a being written, its screen `width` x `height` with the colours
// black, red, blue and green.
class GifWriter {
 public:
  GifWriter(int width, int height) {
    int error = 0;
    gif_ = EGifOpen(&out_, appendGif, &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    map_ = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif_, true);
    EGifPutScreenDesc(gif_, width, height, 8, 0, map_);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  GifFileType* gif() { return gif_; }
  Bytes finish() {
    int error = 0;
    EGifCloseFile(gif_, &error);
    GifFreeMapObject(map_);
    return std::move(out_);
  }

 private:
  Bytes out_;
  GifFileType* gif_ = nullptr;
  ColorMapObject* map_ = nullptr;
};

// Two frames; only the first (with a transparent colour) is the picture.
Bytes makeGIF() {
  GifWriter writer(kW, kH);
  GifFileType* gif = writer.gif();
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
  return writer.finish();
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
  const Color expected = want == Shade::Red    ? kRedColor
                         : want == Shade::Blue ? kBlueColor
                         : want == Shade::Green ? kGreenColor
                                                : kClearColor;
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

// An animated GIF on the shared picture's screen, each frame after the
// first a rectangle drawn over what the one before left:
//   0: the picture (its corner transparent), kept, 200 ms
//   1: green at (8, 4) 8 x 8, cleared to transparent after, 50 ms
//   2: green over the corner (0, 0) 4 x 4, put back as it was after, 0 ms
//   3: a transparent 4 x 4 at (20, 12), 300 ms
// and a loop extension asking for two repeats.
Bytes makeAnimatedGIF() {
  GifWriter writer(kW, kH);
  GifFileType* gif = writer.gif();
  const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType twice[] = {1, 2, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, sizeof loop, loop);
  EGifPutExtensionBlock(gif, sizeof twice, twice);
  EGifPutExtensionTrailer(gif);
  struct Frame {
    int left, top, width, height, disposal, delay;
    GifPixelType fill;  // the picture itself where 255
  } frames[] = {{0, 0, kW, kH, DISPOSE_DO_NOT, 20, 255},
                {8, 4, 8, 8, DISPOSE_BACKGROUND, 5, 3},
                {0, 0, 4, 4, DISPOSE_PREVIOUS, 0, 3},
                {20, 12, 4, 4, DISPOSE_DO_NOT, 30, 0}};
  for (const Frame& f : frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = f.disposal;
    control.DelayTime = f.delay;
    control.TransparentColor = 0;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    for (int y = 0; y < f.height; ++y) {
      GifPixelType line[kW];
      for (int x = 0; x < f.width; ++x) {
        const Shade shade = shadeAt(x, y, true);
        line[x] = f.fill != 255 ? f.fill : shade == Shade::Clear ? 0 : shade == Shade::Red ? 1 : 2;
      }
      EGifPutLine(gif, line, f.width);
    }
  }
  return writer.finish();
}

// An animated WebP through libwebp's animation encoder: the picture for
// 200 ms, then green in (8, 4) 8 x 8 for 50 ms, then the picture again for
// 0 ms; played twice.
Bytes makeAnimatedWebP() {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = 2;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(kW, kH, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  const Bytes picture = straightBGRA();
  Bytes greened = picture;
  for (int y = 4; y < 12; ++y) {
    for (int x = 8; x < 16; ++x) {
      std::uint8_t* px = &greened[std::size_t(y * kW + x) * 4];
      px[0] = 0, px[1] = 255, px[2] = 0, px[3] = 255;
    }
  }
  int timestamp = 0;
  for (const auto& [pixels, duration] : {std::pair<const Bytes*, int>{&picture, 200}, {&greened, 50}, {&picture, 0}}) {
    WebPPicture frame;
    WebPPictureInit(&frame);
    frame.use_argb = 1;
    frame.width = kW;
    frame.height = kH;
    WebPPictureImportBGRA(&frame, pixels->data(), kW * 4);
    WebPAnimEncoderAdd(encoder, &frame, timestamp, &config);
    WebPPictureFree(&frame);
    timestamp += duration;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

TEST(PictureFormatsTest, AnimatedPicturesComeBackFrameByFrameWithinTheBudget) {
  constexpr Shade R = Shade::Red, B = Shade::Blue, C = Shade::Clear, G = Shade::Green;
  struct Spot {
    int x, y;
    std::vector<Shade> perFrame;
  };
  struct Animated {
    const char* name;
    Bytes bytes;
    std::vector<double> durations;
    int loopCount;
    std::vector<Spot> spots;
  };
  const Animated animations[] = {
      {"GIF", makeAnimatedGIF(), {0.2, 0.05, 0.1, 0.3}, 3,
       {{1, 1, {C, C, G, C}}, {10, 6, {R, G, C, C}}, {13, 9, {B, G, C, C}}, {6, 2, {R, R, R, R}},
        {22, 14, {B, B, B, B}}}},
      {"WebP", makeAnimatedWebP(), {0.2, 0.05, 0.1}, 2,
       {{1, 1, {C, C, C}}, {10, 6, {R, G, R}}, {13, 9, {B, G, B}}, {22, 14, {B, B, B}}}},
  };
  for (const Animated& a : animations) {
    SCOPED_TRACE(a.name);
    ImageError error = ImageError::EncodeFailed;
    const Image image = Image::decode(a.bytes, 2.0, &error, kMaxImagePixels, ImageFrames::All);
    ASSERT_FALSE(image.isNull()) << imageErrorText(error);
    ASSERT_TRUE(image.isAnimated());
    EXPECT_EQ(error, ImageError::None);
    EXPECT_EQ(image.loopCount(), a.loopCount);
    ASSERT_EQ(image.frameDurations().size(), a.durations.size());
    for (std::size_t i = 0; i < a.durations.size(); ++i) EXPECT_NEAR(image.frameDurations()[i], a.durations[i], 1e-9);
    const std::vector<Image> frames = image.images();
    ASSERT_EQ(frames.size(), a.durations.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].size(), (Size{kW / 2.0, kH / 2.0})) << "frame " << i;
      for (const Spot& spot : a.spots) {
        const Color got = frames[i].pixelColor(spot.x, spot.y);
        EXPECT_TRUE(near(got, spot.perFrame[i], true)) << "frame " << i << " at " << spot.x << "," << spot.y << ": "
                                                       << got.red << " " << got.green << " " << got.blue << " "
                                                       << got.alpha;
      }
    }

    // Asked for the first frame only, a still picture of it.
    const Image first = Image::decode(a.bytes, 1.0, &error);
    EXPECT_FALSE(first.isAnimated());
    EXPECT_TRUE(first.images().empty());
    EXPECT_TRUE(near(first.pixelColor(10, 6), R, true));

    // Two frames' worth of pixels: the animation is cut after two; less
    // than one: refused.
    const Image cut = Image::decode(a.bytes, 1.0, &error, 2LL * kW * kH, ImageFrames::All);
    ASSERT_FALSE(cut.isNull()) << imageErrorText(error);
    EXPECT_EQ(cut.images().size(), 2u);
    EXPECT_TRUE(near(cut.images()[1].pixelColor(10, 6), G, true));
    EXPECT_TRUE(Image::decode(a.bytes, 1.0, &error, kW * kH - 1, ImageFrames::All).isNull());
    EXPECT_EQ(error, ImageError::TooLarge);

    // Damaged in the first frame (cut short, or its header overwritten): refused.
    const Bytes gifFrame = {0x2c, 0, 0, 0, 0, kW, 0, kH, 0}, webpFrame = {'A', 'N', 'M', 'F'};
    const Bytes& marker = a.bytes[0] == 'G' ? gifFrame : webpFrame;
    const std::size_t firstFrameAt =
        std::size_t(std::search(a.bytes.begin(), a.bytes.end(), marker.begin(), marker.end()) - a.bytes.begin());
    ASSERT_LT(firstFrameAt + 16, a.bytes.size());
    ASSERT_GT(firstFrameAt, 0u);
    Bytes cutShort(a.bytes.begin(), a.bytes.begin() + std::ptrdiff_t(firstFrameAt + 16));
    EXPECT_TRUE(Image::decode(cutShort, 1.0, &error, kMaxImagePixels, ImageFrames::All).isNull());
    EXPECT_EQ(error, ImageError::CorruptData);
    Bytes garbled = a.bytes;
    std::fill(garbled.begin() + std::ptrdiff_t(firstFrameAt), garbled.begin() + std::ptrdiff_t(firstFrameAt + 12), 0xff);
    EXPECT_TRUE(Image::decode(garbled, 1.0, &error, kMaxImagePixels, ImageFrames::All).isNull());
    EXPECT_NE(error, ImageError::None);
  }
}

// A GIF of thousands of one-pixel frames: cut at the frame limit, the rest
// never read.
TEST(PictureFormatsTest, AnAnimationOfCountlessFramesIsCutAtTheLimit) {
  GifWriter writer(1, 1);
  for (int frame = 0; frame < 3 * kMaxAnimationFrames; ++frame) {
    EGifPutImageDesc(writer.gif(), 0, 0, 1, 1, false, nullptr);
    GifPixelType pixel = GifPixelType(frame % 2);
    EGifPutLine(writer.gif(), &pixel, 1);
  }
  const Bytes out = writer.finish();
  ImageError decodeError = ImageError::EncodeFailed;
  const Image image = Image::decode(out, 1.0, &decodeError, kMaxImagePixels, ImageFrames::All);
  ASSERT_FALSE(image.isNull()) << imageErrorText(decodeError);
  EXPECT_EQ(image.images().size(), std::size_t(kMaxAnimationFrames));
  EXPECT_EQ(image.loopCount(), 1) << "no loop extension: one pass";
}

}  // namespace
}  // namespace platform::graphics
