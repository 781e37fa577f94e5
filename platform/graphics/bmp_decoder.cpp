// BMP pictures, read by hand: the Windows and OS/2 headers, 1-, 4- and
// 8-bit palettes, 16-, 24- and 32-bit pixels (plain or with bit-field
// masks, alpha where a mask gives it), 4- and 8-bit run-length streams,
// bottom-up or top-down. Embedded JPEG/PNG bitmaps are not read.
#include <algorithm>
#include <iterator>

#include "platform/graphics/bmp_run_length.h"
#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

namespace {

// The BMP file header: 'BM', the file size, reserved words and, at byte 10, the offset of the
// pixel data. The info header starts right after it.
constexpr std::size_t kFileHeader = 14;
// Values of the info header's compression field; any other value is rejected below.
enum Compression : std::uint32_t {
  kPlainRGB = 0,
  kRunLength8 = 1,
  kRunLength4 = 2,
  kBitFieldMasks = 3,
  kAlphaBitFieldMasks = 6,
};

// Little-endian reads; the caller keeps p within the data. le16 never sign-extends, so height goes
// through int16_t where it may be negative.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// A channel given by a bit mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // shift counts the zero bits below the mask and bits counts the run of ones above them: 0x03e0
  // gives shift 5 and bits 5. A zero mask leaves both at 0.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Channels of 8 or more bits keep their top 8 bits. Narrower ones scale with rounding: 5-bit 31
  // gives 255 and 16 gives (16*255+15)/31 = 132. A zero mask yields 0.
  std::uint8_t of(std::uint32_t value) const {
    if (!mask) return 0;
    const std::uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return std::uint8_t(v >> (bits - 8));
    const std::uint32_t max = (1u << bits) - 1;
    return std::uint8_t((v * 255 + max / 2) / max);
  }
};

// The reason is stored only when the caller passed somewhere to put it.
void failBMP(ImageError* error, ImageError value) {
  if (error) *error = value;
}

}  // namespace

bool looksLikeBMP(std::span<const std::uint8_t> data) {
  // 26 bytes: the file header plus the smallest info header. decodeBMP's fixed reads at bytes 10
  // and 14 fall within them.
  return data.size() >= kFileHeader + 12 && data[0] == 'B' && data[1] == 'M';
}

// On any failure it returns an empty Decoded, with the reason in *error when error is given.
Decoded decodeBMP(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  const std::uint8_t* d = data.data();
  const std::size_t n = data.size();
  const std::uint32_t pixelOffset = le32(d + 10);
  const std::uint32_t headerSize = le32(d + kFileHeader);
  // Bounding the header size keeps every header field read below inside the data.
  if (headerSize < 12 || headerSize > n - kFileHeader) {
    failBMP(error, ImageError::CorruptData);
    return {};
  }
  const std::uint8_t* h = d + kFileHeader;
  long long width, height;
  std::uint32_t bitCount, compression = kPlainRGB, paletteSize = 0;
  std::size_t paletteEntry = 4;
  // The OS/2 core header has 16-bit sides, the height signed for top-down, no compression or
  // palette size, and 3-byte palette entries.
  if (headerSize == 12) {  // OS/2 core header
    width = le16(h + 4);
    height = std::int16_t(le16(h + 6));
    bitCount = le16(h + 10);
    paletteEntry = 3;
  } else {
    if (headerSize < 40) {
      failBMP(error, ImageError::CorruptData);
      return {};
    }
    width = std::int32_t(le32(h + 4));
    height = std::int32_t(le32(h + 8));
    bitCount = le16(h + 14);
    compression = le32(h + 16);
    paletteSize = le32(h + 32);
  }
  // A negative height, such as -100, marks rows stored top first.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!dimensionsAcceptable(width, height, maxPixels)) {
    // Positive sides that still fail are reported as too large; anything else is corrupt.
    failBMP(error, width > 0 && height > 0 ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!paletted && bitCount != 16 && bitCount != 24 && bitCount != 32) {
    failBMP(error, ImageError::CorruptData);
    return {};
  }
  // Run-length coding pairs only with its own depth: RLE8 at 8 bits, RLE4 at 4 bits.
  const bool runLength = (compression == kRunLength8 && bitCount == 8) || (compression == kRunLength4 && bitCount == 4);
  if (compression != kPlainRGB && !runLength &&
      !((compression == kBitFieldMasks || compression == kAlphaBitFieldMasks) && (bitCount == 16 || bitCount == 32))) {
    failBMP(error, ImageError::CorruptData);  // embedded pictures, or a compression that does not fit the depth
    return {};
  }

  // Masks: in the header from version 3 on, else just after a 40-byte one.
  Channel red, green, blue, alpha;
  // Default masks: 5-5-5 at 16 bits and 8-8-8 at 24 and 32 bits, with no alpha mask, so a plain
  // 32-bit picture's fourth byte is ignored. Paletted depths use the palette instead.
  if (compression == kPlainRGB || runLength) {
    if (bitCount == 16) red = Channel(0x7c00), green = Channel(0x03e0), blue = Channel(0x001f);
    if (bitCount == 24 || bitCount == 32) red = Channel(0xff0000), green = Channel(0xff00), blue = Channel(0xff);
  } else {
    const std::size_t masksAt = kFileHeader + 40;
    // Four masks when the compression names alpha or the header is 56 bytes or more; otherwise
    // three.
    const std::size_t masks = compression == kAlphaBitFieldMasks || headerSize >= 56 ? 4 : 3;
    if (n < masksAt + masks * 4) {
      failBMP(error, ImageError::CorruptData);
      return {};
    }
    red = Channel(le32(d + masksAt));
    green = Channel(le32(d + masksAt + 4));
    blue = Channel(le32(d + masksAt + 8));
    if (masks == 4) alpha = Channel(le32(d + masksAt + 12));
  }

  std::uint32_t palette[256];
  std::fill(std::begin(palette), std::end(palette), 0xff000000u);  // entries the file leaves out: black
  if (paletted) {
    const std::uint32_t most = 1u << bitCount;
    // Zero or too large means the full 2^bitCount: a 4-bit picture with paletteSize 0 reads 16
    // entries.
    const std::uint32_t count = paletteSize == 0 || paletteSize > most ? most : paletteSize;
    const std::size_t at = kFileHeader + headerSize + (compression == kBitFieldMasks && headerSize == 40 ? 12 : 0);
    // Dividing instead of multiplying keeps count * paletteEntry from overflowing.
    if (at > n || (n - at) / paletteEntry < count) {
      failBMP(error, ImageError::CorruptData);
      return {};
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = d + at + i * paletteEntry;
      // Entries are stored blue, green, red; each becomes opaque 0xAARRGGBB.
      palette[i] = 0xff000000u | (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
    }
  }

  if (runLength) {
    auto bitmap = makeBitmap(int(width), int(height), true);  // what the stream skips stays transparent
    if (pixelOffset > n || !paintBMPRunLength(data.subspan(pixelOffset), int(bitCount), palette, topDown, *bitmap)) {
      failBMP(error, ImageError::CorruptData);
      return {};
    }
    return Decoded{std::move(bitmap), ImageOrientation::Up};
  }

  // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, so (72+31)/32*4 = 12 bytes.
  const std::size_t rowBytes = (std::size_t(width) * bitCount + 31) / 32 * 4;
  // Division again, so height * rowBytes cannot overflow.
  if (pixelOffset > n || (n - pixelOffset) / rowBytes < std::size_t(height)) {
    failBMP(error, ImageError::CorruptData);
    return {};
  }
  auto bitmap = makeBitmap(int(width), int(height));  // every pixel written below
  // 32-bit pictures without an alpha mask often carry zeros there: opaque.
  bool anyAlpha = false;
  for (long long y = 0; y < height; ++y) {
    // Bottom-up files store the last shown row first, so output row y reads file row height-1-y.
    const std::uint8_t* row = d + pixelOffset + rowBytes * std::size_t(topDown ? y : height - 1 - y);
    std::uint32_t* out = &bitmap->pixels[std::size_t(y) * std::size_t(width)];
    for (long long x = 0; x < width; ++x) {
      std::uint32_t px;
      if (paletted) {
        const std::size_t bit = std::size_t(x) * bitCount;
        // The leftmost pixel sits in the high bits: at 4 bits, x=3 is bit 12, byte 1, shift 8-4-4
        // = 0, the low nibble.
        const std::uint32_t index = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
        px = palette[index];
      } else {
        const std::uint8_t* p = row + std::size_t(x) * (bitCount / 8);
        // 24-bit pixels are read as 3 little-endian bytes, so the default 0xff0000 mask takes red
        // from the third byte.
        const std::uint32_t v = bitCount == 16 ? le16(p) : bitCount == 24 ? (p[0] | (p[1] << 8) | (p[2] << 16)) : le32(p);
        const std::uint8_t a = alpha.mask ? alpha.of(v) : 255;
        anyAlpha = anyAlpha || a != 0;
        px = (std::uint32_t(a) << 24) | (std::uint32_t(red.of(v)) << 16) | (std::uint32_t(green.of(v)) << 8) |
             blue.of(v);
      }
      out[x] = px;
    }
  }
  // An alpha mask that gives zero everywhere is treated as absent and every pixel made opaque;
  // otherwise the pixels are premultiplied. Paletted pictures have no alpha mask and skip both.
  if (alpha.mask && !anyAlpha) {
    for (std::uint32_t& px : bitmap->pixels) px |= 0xff000000u;
  } else if (alpha.mask) {
    premultiplyInPlace(bitmap->pixels.data(), bitmap->pixels.size());
  }
  return Decoded{std::move(bitmap), ImageOrientation::Up};
}

}  // namespace platform::graphics::detail
