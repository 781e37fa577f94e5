// TIFF pictures through libtiff: the first page, in any layout libtiff's
// RGBA reader takes (strips or tiles, palette, grey, RGB, YCbCr, CMYK),
// read from memory with libtiff's allocations capped; the orientation tag
// is honoured as a JPEG's Exif one.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

namespace {

struct Source {
  std::span<const std::uint8_t> data;
  toff_t at = 0;
};

tmsize_t readTiffBytes(thandle_t handle, void* out, tmsize_t wanted) {
  auto* source = static_cast<Source*>(handle);
  if (wanted <= 0 || source->at >= source->data.size()) return 0;
  const std::size_t n = std::min<std::size_t>(std::size_t(wanted), source->data.size() - source->at);
  std::memcpy(out, source->data.data() + source->at, n);
  source->at += n;
  return tmsize_t(n);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  const toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->data.size() : 0;
  if (offset > ~toff_t(0) - base) return toff_t(-1);
  source->at = base + offset;
  return source->at;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<Source*>(handle)->data.size(); }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// Returning 1 keeps libtiff's own handlers (which print) quietTiff.
int quietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

void failTIFF(ImageError* error, ImageError value) {
  if (error) *error = value;
}

}  // namespace

bool looksLikeTIFF(std::span<const std::uint8_t> data) {
  if (data.size() < 8) return false;
  const std::uint8_t* d = data.data();
  return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
         (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
}

Decoded decodeTIFF(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  // No single buffer of libtiff's beyond what the largest picture we take needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(maxPixels) * 8 + (1 << 20));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietTiff, nullptr);
  Source source{data};
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("picture", "rm", &source, readTiffBytes, refuseWrite, seekTo,
                                                           closeNothing, sizeOf, mapNothing, unmapNothing,
                                                           options.get()));
  if (!tiff) {
    failTIFF(error, ImageError::CorruptData);
    return {};
  }
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), message)) {
    failTIFF(error, ImageError::CorruptData);
    return {};
  }
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageBegin(&reader, tiff.get(), 1, message)) {
    failTIFF(error, ImageError::CorruptData);
    return {};
  }
  const long long width = reader.width, height = reader.height;
  if (!dimensionsAcceptable(width, height, maxPixels)) {
    TIFFRGBAImageEnd(&reader);
    failTIFF(error, width > 0 && height > 0 ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  // Rows as stored, first row first; the tag then says how to show them.
  const int stored = reader.orientation;
  reader.req_orientation = std::uint16_t(stored);
  std::shared_ptr<Image::Bitmap> bitmap;
  try {
    bitmap = makeBitmap(int(width), int(height), true);  // a strip that fails to read stays clear
  } catch (...) {
    TIFFRGBAImageEnd(&reader);
    throw;
  }
  const int ok = TIFFRGBAImageGet(&reader, bitmap->pixels.data(), std::uint32_t(width), std::uint32_t(height));
  TIFFRGBAImageEnd(&reader);
  if (!ok) {
    failTIFF(error, ImageError::CorruptData);
    return {};
  }
  // libtiff's words hold R in the low byte (premultiplied already): swap to Cairo's.
  for (std::uint32_t& px : bitmap->pixels) {
    px = (px & 0xff00ff00u) | ((px & 0xffu) << 16) | ((px >> 16) & 0xffu);
  }
  return Decoded{std::move(bitmap), orientationFromExifValue(stored)};
}

}  // namespace platform::graphics::detail
