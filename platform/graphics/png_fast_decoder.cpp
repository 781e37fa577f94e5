#include "platform/graphics/png_fast_decoder.h"

#include "platform/graphics/png_unfilter.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::graphics::detail {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The gAMA of sRGB: libpng's simplified reader converts nothing for it.
constexpr std::uint32_t kSRGBGamma = 45455;
// libpng refuses ancillary chunks beyond this by default.
constexpr std::uint32_t kMaxAncillaryChunk = 8000000;

enum ColourType : std::uint8_t { kRGB = 2, kPalette = 3, kRGBA = 6 };

std::uint32_t readBig32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool chunkIs(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool lettersOnly(const std::uint8_t* type) {
  return std::all_of(type, type + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColourType colourType = kRGB;
  std::size_t bytesPerPixel = 3;
  std::array<std::uint32_t, 256> palette{};  // premultiplied
  std::size_t paletteSize = 0;
  bool hasColourKey = false;
  std::array<std::uint8_t, 3> colourKey{};
  std::vector<std::span<const std::uint8_t>> imageData;  // the IDAT payloads, in order
  std::size_t imageDataSize = 0;

  std::size_t rowBytes() const { return std::size_t(width) * bytesPerPixel; }
  std::size_t rawSize() const { return (rowBytes() + 1) * height; }
};

bool readHeader(const std::uint8_t* body, long long maxPixels, Layout& layout) {
  layout.width = readBig32(body);
  layout.height = readBig32(body + 4);
  const std::uint8_t depth = body[8], colour = body[9], compression = body[10], filter = body[11],
                     interlace = body[12];
  if (depth != 8 || compression != 0 || filter != 0 || interlace != 0) return false;
  if (colour != kRGB && colour != kPalette && colour != kRGBA) return false;
  if (layout.width == 0 || layout.height == 0 || layout.width > kMaxImageDimension ||
      layout.height > kMaxImageDimension || static_cast<long long>(layout.width) * layout.height > maxPixels) {
    return false;
  }
  layout.colourType = ColourType(colour);
  layout.bytesPerPixel = colour == kRGB ? 3 : colour == kRGBA ? 4 : 1;
  return true;
}

// Walks the chunks, checking every checksum, and keeps what the pixels need.
bool readChunks(std::span<const std::uint8_t> data, long long maxPixels, Layout& layout) {
  if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) return false;
  std::size_t pos = 8;
  bool header = false, palette = false, transparency = false, dataEnded = false;
  std::array<std::uint8_t, 768> rgb{};
  while (true) {
    if (data.size() - pos < 12) return false;
    const std::uint32_t length = readBig32(&data[pos]);
    if (length > 0x7fffffffu || data.size() - pos - 12 < length) return false;
    const std::uint8_t* type = &data[pos + 4];
    const std::uint8_t* body = type + 4;
    if (!lettersOnly(type)) return false;
    if (libdeflate_crc32(0, type, std::size_t(length) + 4) != readBig32(body + length)) return false;
    pos += std::size_t(length) + 12;

    if (!header) {
      if (!chunkIs(type, "IHDR") || length != 13 || !readHeader(body, maxPixels, layout)) return false;
      header = true;
      continue;
    }
    if (chunkIs(type, "IDAT")) {
      if (dataEnded || (layout.colourType == kPalette && !palette)) return false;
      layout.imageData.emplace_back(body, length);
      layout.imageDataSize += length;
      continue;
    }
    if (!layout.imageData.empty()) dataEnded = true;
    if (chunkIs(type, "IEND")) break;
    if (length > kMaxAncillaryChunk) return false;
    if (chunkIs(type, "PLTE")) {
      if (palette || dataEnded || transparency || length == 0 || length % 3 != 0 || length > 768) return false;
      palette = true;
      layout.paletteSize = length / 3;
      std::memcpy(rgb.data(), body, length);
      for (std::size_t i = 0; i < layout.paletteSize; ++i) {
        layout.palette[i] = premultiply(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255);
      }
    } else if (chunkIs(type, "tRNS")) {
      if (transparency || dataEnded) return false;
      transparency = true;
      if (layout.colourType == kPalette) {
        if (!palette || length == 0 || length > layout.paletteSize) return false;
        for (std::size_t i = 0; i < length; ++i) {
          layout.palette[i] = premultiply(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], body[i]);
        }
      } else if (layout.colourType == kRGB) {
        // 16-bit samples; an 8-bit picture's key has zero high bytes.
        if (length != 6 || body[0] != 0 || body[2] != 0 || body[4] != 0) return false;
        layout.hasColourKey = true;
        layout.colourKey = {body[1], body[3], body[5]};
      } else {
        return false;
      }
    } else if (chunkIs(type, "gAMA")) {
      if (length != 4 || readBig32(body) != kSRGBGamma) return false;
    } else if (!(type[0] & 0x20)) {
      return false;  // a critical chunk we do not handle, or a second IHDR
    }
  }
  if (layout.imageData.empty()) return false;
  // libpng's bound on compressed image data: the raw rows plus deflate's
  // worst-case overhead.
  const std::size_t raw = layout.rawSize();
  const std::size_t rowFactor = std::min<std::size_t>(layout.rowBytes() + 1, 32566);
  return layout.imageDataSize <= raw + 6 + 5 * (raw / rowFactor + 1);
}

std::uint32_t premultipliedFromRGBA(const std::uint8_t* in) {
  return in[3] == 255 ? 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2]
                      : premultiply(in[0], in[1], in[2], in[3]);
}

void convertRGBARow(const std::uint8_t* in, std::uint32_t* out, std::uint32_t width) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  // Four pixels at a time where all four are opaque (a map tile is): red
  // and blue change places, nothing else changes.
  const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
  const __m128i greenAndAlpha = _mm_set1_epi32(int(0xff00ff00u));
  const __m128i lowByte = _mm_set1_epi32(0xff);
  for (; x + 4 <= width; x += 4) {
    const __m128i rgba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * std::size_t(x)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(rgba, alpha), alpha)) != 0xffff) {
      for (std::uint32_t k = x; k < x + 4; ++k) out[k] = premultipliedFromRGBA(in + 4 * std::size_t(k));
      continue;
    }
    const __m128i red = _mm_slli_epi32(_mm_and_si128(rgba, lowByte), 16);
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(rgba, 16), lowByte);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_and_si128(rgba, greenAndAlpha), _mm_or_si128(red, blue)));
  }
#endif
  for (; x < width; ++x) out[x] = premultipliedFromRGBA(in + 4 * std::size_t(x));
}

// One unfiltered row into premultiplied ARGB words; false for a palette
// index beyond the palette.
bool convertRow(const Layout& layout, const std::uint8_t* in, std::uint32_t* out) {
  const std::uint32_t width = layout.width;
  switch (layout.colourType) {
    case kRGBA:
      convertRGBARow(in, out, width);
      return true;
    case kRGB:
      if (!layout.hasColourKey) {
        for (std::uint32_t x = 0; x < width; ++x, in += 3) {
          out[x] = 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
        }
        return true;
      }
      for (std::uint32_t x = 0; x < width; ++x, in += 3) {
        const bool keyed = layout.hasColourKey && in[0] == layout.colourKey[0] && in[1] == layout.colourKey[1] &&
                           in[2] == layout.colourKey[2];
        out[x] = keyed ? 0u : 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
      }
      return true;
    case kPalette:
      for (std::uint32_t x = 0; x < width; ++x) {
        if (in[x] >= layout.paletteSize) return false;
        out[x] = layout.palette[in[x]];
      }
      return true;
  }
  return false;
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Rows above the first are filtered against zeros; never written, so the
// pages stay the system's shared zero page.
const std::uint8_t kZeroRow[std::size_t(kMaxImageDimension) * 4] = {};

// The one buffer a thread keeps from decode to decode: the inflated rows
// (and the joined image data of a picture stored in several chunks). Kept
// only up to a tile-sized picture's needs, and only while the buffers kept
// by all threads stay within kKeptInAll: a page's pictures decoded at once
// run on dozens of workers, each of which would otherwise keep its own for
// the rest of the process. Larger ones, and those past the total, are let
// go after use.
class Scratch {
 public:
  static constexpr std::size_t kKept = 4u << 20;
  static constexpr std::size_t kKeptInAll = 8u << 20;

  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { release(); }

  std::uint8_t* get(std::size_t bytes) {
    if (bytes > capacity_) {
      release();  // before the new one: the two are never held at once
      bytes_.reset(new std::uint8_t[bytes]);  // not filled: written before read
      capacity_ = bytes;
    }
    return bytes_.get();
  }
  void done() {
    if (counted_) return;
    if (capacity_ <= kKept && keptInAll().fetch_add(capacity_) + capacity_ <= kKeptInAll) {
      counted_ = true;
      return;
    }
    if (capacity_ <= kKept) keptInAll().fetch_sub(capacity_);
    release();
  }

 private:
  static std::atomic<std::size_t>& keptInAll() {
    static std::atomic<std::size_t> bytes{0};
    return bytes;
  }
  void release() {
    if (counted_) keptInAll().fetch_sub(capacity_);
    counted_ = false;
    bytes_.reset();
    capacity_ = 0;
  }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
  bool counted_ = false;  // in keptInAll()
};

struct ThreadDecoder {
  Scratch scratch;
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater{libdeflate_alloc_decompressor()};
};

ThreadDecoder& threadDecoder() {
  thread_local ThreadDecoder decoder;
  return decoder;
}

std::shared_ptr<Image::Bitmap> decodeLayout(const Layout& layout, ThreadDecoder& decoder) {
  if (!decoder.inflater) return nullptr;
  const std::size_t rawSize = layout.rawSize();
  const std::size_t joinedSize = layout.imageData.size() > 1 ? layout.imageDataSize : 0;
  std::uint8_t* raw = decoder.scratch.get(rawSize + joinedSize);
  std::span<const std::uint8_t> compressed = layout.imageData.front();
  if (joinedSize) {
    std::uint8_t* joined = raw + rawSize;
    for (const auto part : layout.imageData) joined = std::copy(part.begin(), part.end(), joined);
    compressed = {raw + rawSize, joinedSize};
  }
  std::size_t consumed = 0;
  // Exactly the rows' size, all of the data used: anything else is libpng's call.
  if (libdeflate_zlib_decompress_ex(decoder.inflater.get(), compressed.data(), compressed.size(), raw, rawSize,
                                    &consumed, nullptr) != LIBDEFLATE_SUCCESS ||
      consumed != compressed.size()) {
    return nullptr;
  }
  auto bitmap = makeBitmap(int(layout.width), int(layout.height));  // every row written below
  const std::size_t length = layout.rowBytes();
  const std::uint8_t* prior = kZeroRow;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    std::uint8_t* row = &raw[std::size_t(y) * (length + 1)];
    if (!unfilterPngRow(row[0], row + 1, prior, length, layout.bytesPerPixel)) return nullptr;
    if (!convertRow(layout, row + 1, &bitmap->pixels[std::size_t(y) * layout.width])) return nullptr;
    prior = row + 1;
  }
  return bitmap;
}

}  // namespace

std::shared_ptr<Image::Bitmap> decodeCommonPNG(std::span<const std::uint8_t> data, long long maxPixels) {
  try {
    Layout layout;
    if (!readChunks(data, maxPixels, layout)) return nullptr;
    ThreadDecoder& decoder = threadDecoder();
    auto bitmap = decodeLayout(layout, decoder);
    decoder.scratch.done();
    return bitmap;
  } catch (const std::bad_alloc&) {
    threadDecoder().scratch.done();
    return nullptr;
  }
}

}  // namespace platform::graphics::detail
