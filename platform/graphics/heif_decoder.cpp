// HEIF and HEIC pictures through libheif: the primary image, turned,
// mirrored and cropped as the file says (so it comes out upright, as a
// JPEG with its Exif orientation is shown).
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

namespace {

// These deleters let each unique_ptr hand the libheif context, handle and decoded image back to
// libheif on every return path, early failures included.
struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(const heif_image* i) const { heif_image_release(i); }
};

// The error is written only when the caller passed somewhere to put it.
void failHEIF(ImageError* error, ImageError value) {
  if (error) *error = value;
}

}  // namespace

// The cheap "ftyp" check at offset 4 rejects most data before libheif looks at up to 64 bytes.
// Both supported and unsupported HEIF brands count, so such a file is claimed here and not
// reported as an unknown format.
bool looksLikeHEIF(std::span<const std::uint8_t> data) {
  if (data.size() < 12 || std::memcmp(data.data() + 4, "ftyp", 4) != 0) return false;
  const heif_filetype_result kind = heif_check_filetype(data.data(), int(std::min<std::size_t>(data.size(), 64)));
  return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

Decoded decodeHEIF(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  // Once for the process (decoders on several threads may get here at once);
  // never undone, as other threads may still be decoding at exit.
  static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
  (void)initialised;
  std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  // Image::decode catches std::bad_alloc and reports it as ImageError::TooLarge.
  if (!context) throw std::bad_alloc();
  // Each side is capped at kMaxImageDimension before the file is parsed.
  heif_context_set_maximum_image_size_limit(context.get(), kMaxImageDimension);
  // The context reads `data` in place without copying it, so `data` must outlive the context. Here
  // it does, because the context is freed before the function returns.
  if (heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr).code !=
      heif_error_Ok) {
    failHEIF(error, ImageError::CorruptData);
    return {};
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
    failHEIF(error, ImageError::CorruptData);
    return {};
  }
  const std::unique_ptr<const heif_image_handle, HandleDeleter> handle(rawHandle);
  // The size once turned (what the decoded image will have).
  const long long shownW = heif_image_handle_get_width(handle.get());
  const long long shownH = heif_image_handle_get_height(handle.get());
  // Non-positive sides count as corrupt, while positive sides over the limit count as too large.
  if (!dimensionsAcceptable(shownW, shownH, maxPixels)) {
    failHEIF(error, shownW > 0 && shownH > 0 ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  heif_image* rawImage = nullptr;
  // Null options keep libheif's default of applying the file's rotation, mirroring and cropping,
  // so the pixels come out upright.
  const heif_error decoded =
      heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  const std::unique_ptr<const heif_image, ImageDeleter> image(rawImage);
  if (decoded.code != heif_error_Ok || !image) {
    // A libheif allocation failure is reported as too large, the same way bad_alloc is reported
    // elsewhere.
    failHEIF(error, decoded.code == heif_error_Memory_allocation_error ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  int stride = 0;
  const std::uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // The decoded plane's own size is checked again before any row is read. The stride must also
  // hold at least a full row of 4-byte pixels, or reading a row would run past its end.
  const long long width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const long long height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!rows || !dimensionsAcceptable(width, height, maxPixels) || stride < width * 4) {
    failHEIF(error, ImageError::CorruptData);
    return {};
  }
  // If the alpha is already premultiplied, the RGBA bytes are only repacked as 0xAARRGGBB.
  // Otherwise each pixel is premultiplied on the way in.
  const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  auto bitmap = makeBitmap(int(width), int(height));  // every pixel written below
  for (long long y = 0; y < height; ++y) {
    const std::uint8_t* in = rows + std::size_t(y) * std::size_t(stride);
    std::uint32_t* out = &bitmap->pixels[std::size_t(y) * std::size_t(width)];
    for (long long x = 0; x < width; ++x, in += 4) {
      out[x] = premultiplied ? (std::uint32_t(in[3]) << 24) | (std::uint32_t(in[0]) << 16) |
                                   (std::uint32_t(in[1]) << 8) | in[2]
                             : premultiply(in[0], in[1], in[2], in[3]);
    }
  }
  // The orientation is Up because libheif has already turned the pixels.
  return Decoded{std::move(bitmap), ImageOrientation::Up};
}

}  // namespace platform::graphics::detail
