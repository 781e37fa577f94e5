#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/graphics/context.h"

namespace platform::graphics {
namespace {

// A 16x8 picture with distinct quadrant colours and a half-transparent row.
Image makeSample() {
  Context c(makeSize(16, 8));
  c.setFillColor(kRedColor);
  c.fillRect(makeRect(0, 0, 8, 4));
  c.setFillColor(kGreenColor);
  c.fillRect(makeRect(8, 0, 8, 4));
  c.setFillColor(kBlueColor);
  c.fillRect(makeRect(0, 4, 8, 4));
  c.setFillColor(withAlpha(kWhiteColor, 0.5));
  c.fillRect(makeRect(8, 4, 8, 4));
  return c.makeImage();
}

TEST(ImageTest, PngRoundTripIsExact) {
  const Image original = makeSample();
  ImageError error = ImageError::CorruptData;
  const std::vector<std::uint8_t> png = original.encodePNG(&error);
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(error, ImageError::None);
  const Image decoded = Image::decode(png, 1.0, &error);
  ASSERT_FALSE(decoded.isNull()) << imageErrorText(error);
  EXPECT_EQ(decoded.pixelWidth(), 16);
  EXPECT_EQ(decoded.pixelHeight(), 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_TRUE(nearlyEqual(decoded.pixelColor(x, y), original.pixelColor(x, y)))
          << x << "," << y;
    }
  }
}

TEST(ImageTest, JpegRoundTripWithinTolerance) {
  const Image original = makeSample();
  const std::vector<std::uint8_t> jpeg = original.encodeJPEG(0.9);
  ASSERT_FALSE(jpeg.empty());
  ImageError error = ImageError::None;
  const Image decoded = Image::decode(jpeg, 2.0, &error);
  ASSERT_FALSE(decoded.isNull()) << imageErrorText(error);
  EXPECT_EQ(decoded.size(), makeSize(8, 4));
  // Away from the colour edges JPEG keeps colours close.
  EXPECT_TRUE(nearlyEqual(decoded.pixelColor(2, 1), kRedColor, 0.1));
  EXPECT_TRUE(nearlyEqual(decoded.pixelColor(13, 1), kGreenColor, 0.1));
  EXPECT_TRUE(nearlyEqual(decoded.pixelColor(2, 6), kBlueColor, 0.1));
  // Alpha is composited on black: half white becomes mid grey, opaque.
  EXPECT_TRUE(nearlyEqual(decoded.pixelColor(13, 6), whiteColor(0.5), 0.1));
  EXPECT_GT(original.encodeJPEG(1.0).size(), original.encodeJPEG(0.1).size());
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A well-formed PNG signature and header chunk for a width x height picture,
// then an empty data chunk.
std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(std::uint8_t(v >> shift));
  }
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  const std::uint32_t crc = crc32(chunk.data(), chunk.size());
  out.insert(out.end(), chunk.begin(), chunk.end());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(crc >> shift));
  // An empty data chunk, so that the header is read in full.
  const std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
  const std::uint32_t idatCrc = crc32(idat, 4);
  out.insert(out.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(idatCrc >> shift));
  return out;
}

// 141 bytes: one 8192 x 8192 grey component with the smallest tables, one
// byte of scan (four blocks) and then the end marker. libjpeg would fill the
// other four million blocks in with grey.
std::vector<std::uint8_t> jpegWithOneByteOfScan() {
  std::vector<std::uint8_t> out = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
  out.insert(out.end(), 64, 0x01);
  for (std::uint8_t b : {0xff, 0xc0, 0x00, 0x0b, 0x08, 0x20, 0x00, 0x20, 0x00, 0x01, 0x01, 0x11, 0x00}) out.push_back(b);
  for (std::uint8_t tableClass : {0x00, 0x10}) {  // DC, then AC: one code of one bit, symbol 0
    for (std::uint8_t b : {0xff, 0xc4, 0x00, 0x14}) out.push_back(b);
    out.push_back(tableClass);
    out.push_back(0x01);
    out.insert(out.end(), 15, 0x00);
    out.push_back(0x00);
  }
  for (std::uint8_t b : {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x00, 0xff, 0xd9}) out.push_back(b);
  return out;
}

TEST(ImageTest, BadDataGivesNullImageAndNamedError) {
  const std::vector<std::uint8_t> png = makeSample().encodePNG();
  const std::vector<std::uint8_t> jpeg = makeSample().encodeJPEG(0.8);
  // A PNG header claiming 100000 x 1 pixels.
  std::vector<std::uint8_t> hugePng(png.begin(), png.begin() + 33);
  hugePng[16] = 0x00;
  hugePng[17] = 0x01;
  hugePng[18] = 0x86;
  hugePng[19] = 0xa0;
  std::vector<std::uint8_t> garbledJpeg = jpeg;
  for (std::size_t i = 20; i < garbledJpeg.size(); i += 7) garbledJpeg[i] ^= 0x5a;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::vector<ImageError> acceptable;
  };
  const Case cases[] = {
      {"empty", {}, {ImageError::EmptyData}},
      {"text", {'h', 'e', 'l', 'l', 'o'}, {ImageError::UnknownFormat}},
      {"truncated png", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2),
       {ImageError::CorruptData}},
      {"png signature only", std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
       {ImageError::CorruptData}},
      {"png with bad header checksum", hugePng, {ImageError::CorruptData}},
      {"png too wide", pngHeader(100000, 1), {ImageError::TooLarge}},
      {"png with too many pixels", pngHeader(10000, 10000), {ImageError::TooLarge}},
      {"png header without data", pngHeader(4, 4), {ImageError::CorruptData}},
      {"jpeg start only", {0xff, 0xd8, 0xff}, {ImageError::CorruptData}},
      {"jpeg headers only", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 30),
       {ImageError::CorruptData}},
      {"jpeg whose scan meets its end marker", jpegWithOneByteOfScan(), {ImageError::CorruptData}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageError error = ImageError::None;
    const Image image = Image::decode(c.data, 1.0, &error);
    EXPECT_TRUE(image.isNull());
    EXPECT_NE(std::find(c.acceptable.begin(), c.acceptable.end(), error), c.acceptable.end())
        << imageErrorText(error);
  }
  // Garbled entropy data may decode to noise but must not crash.
  (void)Image::decode(garbledJpeg);

  ImageError error = ImageError::None;
  EXPECT_TRUE(Image::fromFile("/nonexistent/picture.png", &error).isNull());
  EXPECT_EQ(error, ImageError::FileUnreadable);
  EXPECT_TRUE(Image().encodePNG(&error).empty());
  EXPECT_EQ(error, ImageError::InvalidArgument);
}

TEST(ImageTest, JpegExifOrientationIsHonoured) {
  std::vector<std::uint8_t> jpeg = makeSample().encodeJPEG(0.9);
  // APP1 segment: big-endian TIFF with one IFD entry, orientation 6.
  const std::uint8_t app1[] = {0xff, 0xe1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                               'M', 'M', 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,
                               0x00, 0x01,
                               0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00};
  jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
  const Image image = Image::decode(jpeg);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.orientation(), ImageOrientation::Right);
  EXPECT_EQ(image.size(), makeSize(8, 16));
  // Turned clockwise, the bottom-left (blue) corner comes to the top left.
  EXPECT_TRUE(nearlyEqual(image.upright().pixelColor(1, 1), kBlueColor, 0.1));

  // A truncated Exif block is ignored, not trusted.
  std::vector<std::uint8_t> shortExif = makeSample().encodeJPEG(0.9);
  const std::uint8_t stub[] = {0xff, 0xe1, 0x00, 0x0a, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
  shortExif.insert(shortExif.begin() + 2, std::begin(stub), std::end(stub));
  const Image plain = Image::decode(shortExif);
  ASSERT_FALSE(plain.isNull());
  EXPECT_EQ(plain.orientation(), ImageOrientation::Up);
}

TEST(ImageTest, RawPixelFormats) {
  const std::uint8_t rgba[] = {255, 0, 0, 128};
  const std::uint8_t bgra[] = {255, 0, 0, 255};
  const std::uint8_t gray[] = {64, 0, 0, 0, 200};  // 1x2 with a 4-byte stride
  EXPECT_TRUE(nearlyEqual(Image::fromPixels(1, 1, PixelFormat::RGBA8, rgba).pixelColor(0, 0),
                          withAlpha(kRedColor, 128 / 255.0)));
  EXPECT_TRUE(nearlyEqual(Image::fromPixels(1, 1, PixelFormat::BGRA8, bgra).pixelColor(0, 0),
                          kBlueColor));
  const Image g = Image::fromPixels(1, 2, PixelFormat::Gray8, gray, 4);
  EXPECT_TRUE(nearlyEqual(g.pixelColor(0, 1), whiteColor(200 / 255.0)));
  EXPECT_EQ(g.pixels(PixelFormat::Gray8), (std::vector<std::uint8_t>{64, 200}));

  ImageError error = ImageError::None;
  EXPECT_TRUE(Image::fromPixels(0, 1, PixelFormat::RGBA8, rgba, 0, 1.0, &error).isNull());
  EXPECT_EQ(error, ImageError::InvalidArgument);
  EXPECT_TRUE(Image::fromPixels(2, 1, PixelFormat::RGBA8, rgba, 3, 1.0, &error).isNull());
  EXPECT_EQ(error, ImageError::InvalidArgument);
}

TEST(ImageTest, OrientationSwapsSidesAndBakesOnEncode) {
  const Image sample = makeSample().withScale(2.0);
  EXPECT_EQ(sample.size(), makeSize(8, 4));
  const Image left = sample.withOrientation(ImageOrientation::Left);
  EXPECT_EQ(left.size(), makeSize(4, 8));
  // Turned counter-clockwise, the top-right (green) corner comes to the top left.
  const Image up = left.upright();
  EXPECT_EQ(up.orientation(), ImageOrientation::Up);
  EXPECT_EQ(up.pixelWidth(), 8);
  EXPECT_TRUE(nearlyEqual(up.pixelColor(0, 0), kGreenColor));
  EXPECT_TRUE(nearlyEqual(up.pixelColor(7, 15), kBlueColor));
  const Image decoded = Image::decode(left.encodePNG());
  EXPECT_EQ(decoded.pixelWidth(), 8);
  EXPECT_TRUE(nearlyEqual(decoded.pixelColor(0, 0), kGreenColor));
}

TEST(ImageTest, NamedResources) {
  const Image arrow = Image::named("KWRefresh.bundle/arrow");
  ASSERT_FALSE(arrow.isNull());
  EXPECT_EQ(arrow.scale(), 2.0);
  EXPECT_EQ(arrow.size(), makeSize(15, 40));
  EXPECT_EQ(Image::named("KWRefresh.bundle/arrow.png").size(), arrow.size());
  EXPECT_TRUE(Image::named("no-such-image").isNull());
  EXPECT_TRUE(Image::named("../CMakeLists.txt").isNull());
  EXPECT_TRUE(Image::named("/etc/passwd").isNull());
  EXPECT_TRUE(Image::named("").isNull());
}

}  // namespace
}  // namespace platform::graphics

namespace platform::graphics {
namespace {

// Offset of the first byte after the start-of-scan segment, or 0.
std::size_t scanDataStart(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xff) return 0;
    const std::size_t length = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xda) return i + 2 + length;
    i += 2 + length;
  }
  return 0;
}

// Sets the frame size in the start-of-frame segment.
void patchFrameSize(std::vector<std::uint8_t>& jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 <= jpeg.size();) {
    const std::size_t length = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2) {
      jpeg[i + 5] = std::uint8_t(height >> 8);
      jpeg[i + 6] = std::uint8_t(height);
      jpeg[i + 7] = std::uint8_t(width >> 8);
      jpeg[i + 8] = std::uint8_t(width);
      return;
    }
    i += 2 + length;
  }
}

TEST(ImageTest, JPEGEndingEarlyIsDamagedNotPaddedOut) {
  const std::vector<std::uint8_t> jpeg = makeSample().encodeJPEG(0.8);
  const std::size_t scan = scanDataStart(jpeg);
  ASSERT_GT(scan, 0u);

  // The fuzzer's find: a few bytes of scan data under a header declaring
  // 4100 x 9219 pixels. libjpeg would fill the missing rows with grey.
  std::vector<std::uint8_t> huge(jpeg.begin(), jpeg.begin() + scan + 4);
  patchFrameSize(huge, 4100, 9219);
  // A real picture cut in the middle of its scan data.
  std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + scan + (jpeg.size() - scan) / 2);
  // The whole scan but no end-of-image marker: every row is there, so it stands.
  std::vector<std::uint8_t> noEnd(jpeg.begin(), jpeg.end() - 2);

  for (const auto& [name, data] : {std::pair{"huge header", huge}, std::pair{"cut scan", cut}}) {
    ImageError error = ImageError::None;
    EXPECT_TRUE(Image::decode(data, 1.0, &error).isNull()) << name;
    EXPECT_EQ(error, ImageError::CorruptData) << name;
  }
  ImageError error = ImageError::None;
  const Image whole = Image::decode(noEnd, 1.0, &error);
  EXPECT_FALSE(whole.isNull()) << imageErrorText(error);
}

TEST(ImageTest, CallersCapThePixelsTheyAccept) {
  const std::vector<std::uint8_t> jpeg = makeSample().encodeJPEG(0.8);  // 16 x 8
  const std::vector<std::uint8_t> png = makeSample().encodePNG();
  for (const auto& data : {jpeg, png}) {
    ImageError error = ImageError::None;
    EXPECT_TRUE(Image::decode(data, 1.0, &error, 127).isNull());
    EXPECT_EQ(error, ImageError::TooLarge);
    EXPECT_FALSE(Image::decode(data, 1.0, &error, 128).isNull());
    EXPECT_EQ(error, ImageError::None);
  }
}

}  // namespace
}  // namespace platform::graphics
