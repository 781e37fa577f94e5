// zbar wrappers: fourcc packing, grey conversion and scanning of generated
// codes, symbol sets and their enumeration, image sizes, configuration and
// the RGB export.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/log.h"
#include "reader/bc_image.h"
#include "reader/bc_image_scanner.h"
#include "reader/bc_symbol.h"
#include "reader/bc_symbol_set.h"
#include "tests/reader/reader_fixtures.h"
#include "tests/support/log_capture.h"

namespace courier::reader {
namespace {

namespace g = platform::graphics;
using testing::barcodeImage;
using testing::page;
using testing::qrCodeImage;

// Scans `picture` (made grey at its own size) with `scanner`.
std::shared_ptr<BCSymbolSet> scan(BCImageScanner& scanner, const g::Image& picture, int* found = nullptr) {
  // Makes a grey copy of the whole picture at its own size. A failed conversion is recorded as a
  // test failure and returns null, so each caller's ASSERT_TRUE on the set stops the test there.
  auto image = BCImage::createWithCGImage(picture);
  EXPECT_TRUE(image);
  if (!image) return nullptr;
  // scanImage returns how many symbols it found, and results() then gives the set from that same
  // scan.
  const int n = scanner.scanImage(*image);
  if (found != nullptr) *found = n;
  return scanner.results();
}

// Walks the set with its own iteration and copies the symbols out, so a test can count them and
// index them.
std::vector<std::shared_ptr<BCSymbol>> symbolsOf(const BCSymbolSet& set) {
  std::vector<std::shared_ptr<BCSymbol>> all;
  for (const auto& symbol : set) all.push_back(symbol);
  return all;
}

// Characters go in from the lowest byte up, and at most four of them count. "AB" becomes 0x4241,
// with its first character in the low byte, and "Y800 and more" packs the same as "Y800".
TEST(BCImageTest, FourccPacksUpToFourCharactersLowByteFirst) {
  EXPECT_EQ(BCImage::fourcc("Y800"), 0x30303859ul);
  EXPECT_EQ(BCImage::fourcc("CV2P"), 0x50325643ul);
  EXPECT_EQ(BCImage::fourcc("RGB3"), 0x33424752ul);
  EXPECT_EQ(BCImage::fourcc("Y800 and more"), 0x30303859ul);
  EXPECT_EQ(BCImage::fourcc("AB"), 0x4241ul);
  // An empty string and a null pointer both pack to zero.
  EXPECT_EQ(BCImage::fourcc(""), 0ul);
  EXPECT_EQ(BCImage::fourcc(static_cast<const char*>(nullptr)), 0ul);
}

TEST(BCImageScannerTest, ReadsGeneratedCodesWithTextTypeAndBounds) {
  struct Case {
    const char* name;
    g::Image picture;
    zbar_symbol_type_t type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"QR", qrCodeImage("CAB-0042"), ZBAR_QRCODE, "CAB-0042"},
      {"EAN-13", barcodeImage("590123412345", "ean13"), ZBAR_EAN13, "5901234123457"},
      {"Code 128", barcodeImage("WB20261212", "128"), ZBAR_CODE128, "WB20261212"},
  };
  BCImageScanner scanner;
  // One scanner serves every case, so each scan must report only the code on its own page.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const g::Point at{100, 60};
    int found = 0;
    auto set = scan(scanner, page({{c.picture, at}}), &found);
    ASSERT_TRUE(set);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(set->count(), 1);
    auto symbols = symbolsOf(*set);
    ASSERT_EQ(symbols.size(), 1u);
    const BCSymbol& symbol = *symbols[0];
    EXPECT_EQ(symbol.type(), c.type);
    EXPECT_EQ(symbol.typeName(), BCSymbol::nameForType(c.type));
    // For EAN-13 the decoder returns thirteen digits for the twelve encoded: "590123412345" reads
    // as "5901234123457".
    EXPECT_EQ(symbol.data(), c.text);
    EXPECT_GT(symbol.quality(), 0);
    // A symbol read straight off an image has no component set.
    EXPECT_EQ(symbol.components(), nullptr);
    // The box lies on the code's picture.
    const g::Rect bounds = symbol.bounds();
    ASSERT_FALSE(g::isNull(bounds));
    // The box may stray at most one pixel past each side of the code's picture, which is pasted at
    // (100, 60).
    EXPECT_GE(bounds.origin.x, at.x - 1);
    EXPECT_GE(bounds.origin.y, at.y - 1);
    EXPECT_LE(bounds.origin.x + bounds.size.width, at.x + c.picture.pixelWidth() + 1);
    EXPECT_LE(bounds.origin.y + bounds.size.height, at.y + c.picture.pixelHeight() + 1);
  }
}

TEST(BCImageScannerTest, ConfigurationSwitchesSymbologiesOffAndIgnoresNonsense) {
  const g::Image i25 = page({{barcodeImage("12345670", "i25"), {80, 100}}});
  BCImageScanner scanner;
  int found = 0;
  scan(scanner, i25, &found);
  EXPECT_EQ(found, 1);

  // A setting that cannot be parsed is ignored. The scans below show the scanner still scans and
  // still obeys the setting that follows.
  scanner.parseConfig("no such config at all");
  scanner.setSymbology(ZBAR_I25, ZBAR_CFG_ENABLE, 0);  // as the scan screen does
  auto set = scan(scanner, i25, &found);
  // With I25 off the same page yields nothing, yet results() still gives a set rather than null.
  EXPECT_EQ(found, 0);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->count(), 0);
  EXPECT_TRUE(symbolsOf(*set).empty());  // an empty set enumerates nothing

  // The text form of the setting turns the symbology back on, which undoes the setSymbology call
  // above.
  scanner.parseConfig("i25.enable=1");
  scan(scanner, i25, &found);
  EXPECT_EQ(found, 1);
}

TEST(BCSymbolTest, TextThatIsNotUTF8IsNone) {
  BCImageScanner scanner;
  // Raw bytes stay raw when the QR decoder is told not to convert them.
  scanner.setSymbology(ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  auto set = scan(scanner, page({{qrCodeImage("\xff\xfe\x80 box 7", 4, true), {200, 100}}}));
  ASSERT_TRUE(set);
  auto symbols = symbolsOf(*set);
  ASSERT_EQ(symbols.size(), 1u);
  // Bytes that are not UTF-8 give no text at all rather than a lossy string.
  EXPECT_EQ(symbols[0]->data(), std::nullopt);
}

TEST(BCSymbolSetTest, UnfilteredCountsEveryRawSymbolAndEnumeratesThem) {
  BCImageScanner scanner;
  scanner.setEnableCache(true);
  const g::Image picture = page({{qrCodeImage("cabinet 1"), {60, 60}}, {qrCodeImage("cabinet 2"), {360, 200}}});
  auto set = scan(scanner, picture);
  ASSERT_TRUE(set);
  // This count uses the set's default filtering.
  const int filtered = set->count();
  set->setFilterSymbols(false);
  EXPECT_FALSE(set->filterSymbols());
  const int raw = set->count();
  // Unfiltered, both codes count, so the count is at least 2, and dropping the filter can only
  // raise the count.
  EXPECT_GE(raw, 2);
  EXPECT_GE(raw, filtered);
  // Enumerating an unfiltered set yields exactly the raw symbols that count() reports.
  EXPECT_EQ(int(symbolsOf(*set).size()), raw);
  // One symbol a step; the state word carries the position.
  std::uintptr_t state = 0;
  auto first = set->nextSymbol(state);
  ASSERT_TRUE(first);
  // After the first step, the state word holds the address of the zbar symbol that was just
  // returned.
  EXPECT_EQ(reinterpret_cast<const zbar_symbol_t*>(state), first->zbarSymbol());
  // Wrapping a null set gives null.
  EXPECT_EQ(BCSymbolSet::create(nullptr), nullptr);
}

TEST(BCImageTest, SizeRoundsAndResetsTheCropWhichIsClippedToTheImage) {
  auto image = BCImage::create();
  ASSERT_TRUE(image);
  // Sizes round to whole pixels, so 639.6 by 479.4 becomes 640 by 479.
  image->setSize({639.6, 479.4});
  EXPECT_EQ(image->size(), (g::Size{640, 479}));
  // The crop rounds as well: the origin 10.4, 20.6 becomes 10, 21 and the width 100.5 becomes 101.
  image->setCrop({{10.4, 20.6, }, {100.5, 50}});
  EXPECT_EQ(image->crop(), (g::Rect{{10, 21}, {101, 50}}));
  // A crop that runs past the edge is clipped. From (600, 400), only 640 − 600 = 40 by 479 − 400 =
  // 79 pixels remain.
  image->setCrop({{600, 400}, {100, 100}});
  EXPECT_EQ(image->crop(), (g::Rect{{600, 400}, {40, 79}}));
  // Setting a new size drops the crop back to the whole new image.
  image->setSize({320, 240});
  EXPECT_EQ(image->crop(), (g::Rect{{0, 0}, {320, 240}}));
  image->setSequence(42);
  EXPECT_EQ(image->sequence(), 42u);
  EXPECT_EQ(BCImage::createWithImage(nullptr), nullptr);
}

TEST(BCImageTest, GreyConversionCropsAndScales) {
  // The right half of a picture with a QR code there, at half size.
  const g::Image picture = page({{qrCodeImage("crop me", 8), {340, 100}}});
  // Takes the right half, 320 by 480 from x = 320, and scales it to 160 by 240. At one grey byte a
  // pixel, that is 38400 bytes.
  auto image = BCImage::createWithCGImage(picture, {{320, 0}, {320, 480}}, {160, 240});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format(), BCImage::fourcc("Y800"));
  EXPECT_EQ(image->size(), (g::Size{160, 240}));
  EXPECT_EQ(image->dataLength(), 160ul * 240ul);
  BCImageScanner scanner;
  ASSERT_EQ(scanner.scanImage(*image), 1);
  auto symbols = symbolsOf(*scanner.results());
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]->data(), "crop me");
  EXPECT_LT(symbols[0]->bounds().origin.x, 30);  // 340 - 320 = 20, halved to 10 (plus margin)
  // Passing {0, 0} as the second argument makes no image.
  EXPECT_EQ(BCImage::createWithCGImage(picture, {0, 0}), nullptr);
}

TEST(BCImageTest, RGBExportReadsPackedPixelsAndChecksTheLength) {
  // 2 x 1 pixels: red, blue.
  const std::vector<std::uint8_t> rgb3 = {255, 0, 0, 0, 0, 255};
  // RGB4 takes four bytes a pixel, so 8 for the two pixels, and RGBQ takes two bytes a pixel.
  const std::vector<std::uint8_t> rgb4 = {0, 255, 0, 0, 0, 0, 0, 255};
  const std::vector<std::uint8_t> rgbq = {0x7c, 0x00, 0x00, 0x1f};
  struct Case {
    const char* format;
    const std::vector<std::uint8_t>* bytes;
  };
  for (const Case& c : {Case{"RGB3", &rgb3}, Case{"RGB4", &rgb4}, Case{"RGBQ", &rgbq}}) {
    SCOPED_TRACE(c.format);
    auto image = BCImage::create();
    image->setFormat(BCImage::fourcc(c.format));
    image->setSize({2, 1});
    image->setData(c.bytes->data(), c.bytes->size());
    // Each layout must put red at (0, 0) and blue at (1, 0). The checks expect the requested
    // orientation to be stored on the picture without moving which pixel is read at (0, 0).
    const g::Image picture = image->UIImageWithOrientation(g::ImageOrientation::Right);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.orientation(), g::ImageOrientation::Right);
    EXPECT_NEAR(picture.pixelColor(0, 0).red, 1.0, 0.01);
    EXPECT_NEAR(picture.pixelColor(0, 0).blue, 0.0, 0.01);
    EXPECT_NEAR(picture.pixelColor(1, 0).blue, 1.0, 0.01);
    // Detaches the borrowed bytes before the next case.
    image->setData(nullptr, 0);
  }

  // Collects the log lines from the two failed exports below.
  courier::testing::LogCapture log;
  auto shortImage = BCImage::create();
  shortImage->setFormat(BCImage::fourcc("RGB4"));
  shortImage->setSize({2, 1});
  shortImage->setData(rgb3.data(), rgb3.size());  // 6 bytes where 8 are needed
  // Too few bytes for the size and format: the export gives a null picture and logs a line.
  EXPECT_TRUE(shortImage->UIImage().isNull());
  shortImage->setData(nullptr, 0);

  auto grey = BCImage::create();
  grey->setFormat(BCImage::fourcc("Y800"));
  // Grey has no RGB export. The second logged line names the format along with its packed value in
  // hex.
  EXPECT_TRUE(grey->UIImage().isNull());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1], "ERROR: format Y800(30303859) is unsupported");
}

// A subclass learns when zbar no longer needs the attached bytes.
class CountingImage : public BCImage {
 public:
  using BCImage::BCImage;
  // Counts each time cleanup() is called, instead of freeing anything.
  void cleanup() override { ++cleanups; }
  int cleanups = 0;
};

TEST(BCImageTest, AttachedBytesAreTheCallersAndTheirEndIsReported) {
  zbar_image_t* raw = zbar_image_create();
  auto image = std::make_shared<CountingImage>(raw);
  // Gives back the reference that zbar_image_create returned, so the image's life from here on
  // rests with the wrapper.
  zbar_image_ref(raw, -1);
  static const std::uint8_t bytes[4] = {1, 2, 3, 4};
  // The bytes are static so they outlive the image. data() returns the very same pointer, so the
  // image keeps the caller's bytes rather than a copy.
  image->setData(bytes, sizeof bytes);
  EXPECT_EQ(image->data(), bytes);
  image->setData(nullptr, 0);
  // Replacing the attached bytes reported the end of the old ones exactly once, through cleanup().
  EXPECT_EQ(image->cleanups, 1);
}

}  // namespace
}  // namespace courier::reader
