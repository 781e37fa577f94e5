#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>  // message codes: JWRN_JPEG_EOF and the memory errors

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/graphics/image_bitmap.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/graphics/png_fast_decoder.h"

namespace platform::graphics::detail {

namespace {

void reportError(ImageError* error, ImageError value) {
  if (error) *error = value;
}

}  // namespace

bool looksLikePNG(std::span<const std::uint8_t> data) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return data.size() >= 8 && std::memcmp(data.data(), sig, 8) == 0;
}

bool looksLikeJPEG(std::span<const std::uint8_t> data) {
  return data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

// ---- PNG (libpng's simplified API reports errors without longjmp) ----

Decoded decodePNG(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  if (auto bitmap = decodeCommonPNG(data, maxPixels)) return Decoded{std::move(bitmap), ImageOrientation::Up};
  return decodePNGWithLibpng(data, maxPixels, error);
}

Decoded decodePNGWithLibpng(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    reportError(error, ImageError::CorruptData);
    return {};
  }
  if (!dimensionsAcceptable(image.width, image.height, maxPixels)) {
    png_image_free(&image);
    reportError(error, ImageError::TooLarge);
    return {};
  }
  // Rows straight into the bitmap as its native words, premultiplied there.
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  auto bitmap = makeBitmap(int(image.width), int(image.height));  // every row written by libpng
  if (!png_image_finish_read(&image, nullptr, bitmap->pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    reportError(error, ImageError::CorruptData);
    return {};
  }
  premultiplyInPlace(bitmap->pixels.data(), bitmap->pixels.size());
  return Decoded{std::move(bitmap), ImageOrientation::Up};
}

// Both buffers come from the pixel pool: a map tile is encoded each time
// one is fetched, and fresh ones of its size would fault in every page. The
// output buffer has room for the worst case, so the picture is compressed
// once (asking libpng for the exact size first would compress it twice).
std::vector<std::uint8_t> encodePNG(const Image::Bitmap& bitmap, ImageError* error) {
  PixelBlock rgba = PixelPool::shared().acquire(bitmap.pixels.size() * 4, false);  // every byte written below
  auto* rows = static_cast<std::uint8_t*>(rgba.data());
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) unpremultiply(bitmap.pixels[i], &rows[i * 4]);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(bitmap.width);
  image.height = png_uint_32(bitmap.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  PixelBlock encoded = PixelPool::shared().acquire(size, false);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rows, 0, nullptr)) {
    png_image_free(&image);
    reportError(error, ImageError::EncodeFailed);
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(encoded.data());
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// ---- JPEG ----
// libjpeg reports fatal errors through error_exit, which must not return;
// we longjmp back to the decode function. Only trivially destructible
// locals live between setjmp and the jump.

namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}
void jpegSilenceOutput(j_common_ptr) {}

// When the scan still needs bits but meets a marker, libjpeg warns
// (JWRN_HIT_MARKER) and invents grey blocks for the rest of the picture,
// however large its header says it is. The marker may be one libjpeg supplied
// because the data ran out (after JWRN_JPEG_EOF) or one in the data itself
// (an end marker after a byte of scan): either way the scan is cut short and
// the image damaged, so stop right there. Data that ends only where the end
// marker should be is whole (an EOF warning alone).
void jpegStopAtPrematureEnd(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) jpegErrorExit(cinfo);
}

std::uint16_t read16(const std::uint8_t* p, bool little) {
  return little ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
}
std::uint32_t read32(const std::uint8_t* p, bool little) {
  return little ? std::uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24))
                : std::uint32_t((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

}  // namespace

ImageOrientation orientationFromExifValue(int value) {
  switch (value) {
    case 2: return ImageOrientation::UpMirrored;
    case 3: return ImageOrientation::Down;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 6: return ImageOrientation::Right;
    case 7: return ImageOrientation::RightMirrored;
    case 8: return ImageOrientation::Left;
    default: return ImageOrientation::Up;
  }
}

ImageOrientation exifOrientation(const std::uint8_t* d, std::size_t n, bool withHeader) {
  if (withHeader) {
    if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return ImageOrientation::Up;
    d += 6;
    n -= 6;
  }
  if (n < 8) return ImageOrientation::Up;
  const std::uint8_t* tiff = d;
  const std::size_t size = n;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
  else return ImageOrientation::Up;
  const std::uint32_t ifd = read32(tiff + 4, little);
  if (ifd > size || size - ifd < 2) return ImageOrientation::Up;
  const std::uint16_t count = read16(tiff + ifd, little);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
    if (entry + 12 > size) break;
    if (read16(tiff + entry, little) != 0x0112) continue;
    return orientationFromExifValue(read16(tiff + entry + 8, little));
  }
  return ImageOrientation::Up;
}

void premultiplyInPlace(std::uint32_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t px = pixels[i];
    const std::uint32_t a = px >> 24;
    if (a != 255) pixels[i] = premultiply(std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px), std::uint8_t(a));
  }
}

namespace {

struct JpegDecodeState {
  std::span<const std::uint8_t> data;
  long long maxPixels = kMaxImagePixels;
  std::shared_ptr<Image::Bitmap> bitmap;
  ImageOrientation orientation = ImageOrientation::Up;
  ImageError error = ImageError::CorruptData;
};

// libjpeg-turbo's four-byte layout that is Cairo's native word on this
// machine (the fourth byte is 0xff: JPEG pictures are opaque).
constexpr J_COLOR_SPACE kNativeWordLayout = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Everything that changes between setjmp and a jump lives in `state`
// (outside this frame), so nothing indeterminate is read after the jump.
bool runJpegDecode(JpegDecodeState& state) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager jerr;
  cinfo.err = jpeg_std_error(&jerr.base);
  jerr.base.error_exit = jpegErrorExit;
  jerr.base.emit_message = jpegStopAtPrematureEnd;
  jerr.base.output_message = jpegSilenceOutput;
  if (setjmp(jerr.jump)) {
    const int code = jerr.base.msg_code;
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) state.error = ImageError::TooLarge;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, state.data.data(), static_cast<unsigned long>(state.data.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      state.orientation = exifOrientation(m->data, m->data_length);
      break;
    }
  }
  if (!dimensionsAcceptable(cinfo.image_width, cinfo.image_height, state.maxPixels)) {
    state.error = ImageError::TooLarge;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Progressive and multi-scan pictures keep whole-image coefficient arrays
  // (two bytes a sample): bound them by the pixels we accept, with room for
  // subsampled chroma and the library's own tables.
  cinfo.mem->max_memory_to_use = static_cast<long>(state.maxPixels) * 2 * 3 + 16L * 1024 * 1024;
  cinfo.out_color_space = kNativeWordLayout;
  jpeg_start_decompress(&cinfo);
  // The rows go straight into the picture's bitmap. It is not filled first,
  // so damaged data that ends early costs only the pages its rows reached.
  try {
    state.bitmap = makeBitmap(int(cinfo.output_width), int(cinfo.output_height));
  } catch (const std::bad_alloc&) {
    state.error = ImageError::TooLarge;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const std::size_t width = cinfo.output_width;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(&state.bitmap->pixels[width * cinfo.output_scanline])};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
      state.error = ImageError::CorruptData;  // suspended source: the data ran out
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct JpegEncodeState {
  const Image::Bitmap* bitmap = nullptr;
  int quality = 75;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> row;
};

bool runJpegEncode(JpegEncodeState& state) {
  jpeg_compress_struct cinfo;
  JpegErrorManager jerr;
  const Image::Bitmap& bitmap = *state.bitmap;
  cinfo.err = jpeg_std_error(&jerr.base);
  jerr.base.error_exit = jpegErrorExit;
  jerr.base.emit_message = jpegSilence;
  jerr.base.output_message = jpegSilenceOutput;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &state.buffer, &state.size);
  cinfo.image_width = JDIMENSION(bitmap.width);
  cinfo.image_height = JDIMENSION(bitmap.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, state.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  state.row.resize(std::size_t(bitmap.width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Premultiplied channels are exactly the colour composited on black.
    const std::uint32_t* in = &bitmap.pixels[std::size_t(cinfo.next_scanline) * bitmap.width];
    for (int x = 0; x < bitmap.width; ++x) {
      state.row[x * 3 + 0] = std::uint8_t(in[x] >> 16);
      state.row[x * 3 + 1] = std::uint8_t(in[x] >> 8);
      state.row[x * 3 + 2] = std::uint8_t(in[x]);
    }
    JSAMPROW rows[1] = {state.row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Decoded decodeJPEG(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  JpegDecodeState state;
  state.data = data;
  state.maxPixels = maxPixels;
  if (!runJpegDecode(state)) {
    reportError(error, state.error);
    return {};
  }
  return Decoded{std::move(state.bitmap), state.orientation};
}

std::vector<std::uint8_t> encodeJPEG(const Image::Bitmap& bitmap, int quality, ImageError* error) {
  JpegEncodeState state;
  state.bitmap = &bitmap;
  state.quality = std::clamp(quality, 1, 100);
  const bool ok = runJpegEncode(state);
  std::vector<std::uint8_t> out;
  if (ok) out.assign(state.buffer, state.buffer + state.size);
  free(state.buffer);
  if (!ok) reportError(error, ImageError::EncodeFailed);
  return out;
}

}  // namespace platform::graphics::detail
