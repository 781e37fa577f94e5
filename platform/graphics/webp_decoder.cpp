// WebP pictures through libwebp: still pictures and the first frame of an
// animation (placed on its canvas), decoded straight into the bitmap as
// premultiplied native words; an Exif orientation is honoured.
#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>
#include <memory>

#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

namespace {

// libwebp's premultiplied layout that is Cairo's native word here.
constexpr WEBP_CSP_MODE kWebPNativeLayout = std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

void failWebP(ImageError* error, ImageError value) {
  if (error) *error = value;
}

}  // namespace

bool looksLikeWebP(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

Decoded decodeWebP(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
  if (!demux) {
    failWebP(error, ImageError::CorruptData);
    return {};
  }
  const long long width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const long long height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  if (!dimensionsAcceptable(width, height, maxPixels)) {
    failWebP(error, width > 0 && height > 0 ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  ImageOrientation orientation = ImageOrientation::Up;
  WebPChunkIterator exif;
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif)) {
    const std::uint8_t* p = exif.chunk.bytes;
    const std::size_t n = exif.chunk.size;
    // Some writers keep the "Exif\0\0" prefix, most do not.
    orientation = n >= 6 && std::memcmp(p, "Exif", 4) == 0 ? exifOrientation(p, n, true) : exifOrientation(p, n, false);
    WebPDemuxReleaseChunkIterator(&exif);
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    failWebP(error, ImageError::CorruptData);
    return {};
  }
  const bool fillsCanvas = frame.x_offset == 0 && frame.y_offset == 0 && frame.width == width && frame.height == height;
  const bool inside = frame.width > 0 && frame.height > 0 && frame.x_offset + frame.width <= width &&
                      frame.y_offset + frame.height <= height;
  auto bitmap = makeBitmap(int(width), int(height), !fillsCanvas);  // transparent where the frame does not reach
  WebPDecoderConfig config;
  if (!inside || !WebPInitDecoderConfig(&config)) {
    WebPDemuxReleaseIterator(&frame);
    failWebP(error, ImageError::CorruptData);
    return {};
  }
  config.output.colorspace = kWebPNativeLayout;
  config.output.is_external_memory = 1;
  const std::size_t stride = std::size_t(width) * 4;
  auto* first = reinterpret_cast<std::uint8_t*>(&bitmap->pixels[std::size_t(frame.y_offset) * std::size_t(width) +
                                                                 std::size_t(frame.x_offset)]);
  config.output.u.RGBA.rgba = first;
  config.output.u.RGBA.stride = int(stride);
  config.output.u.RGBA.size = stride * std::size_t(frame.height - 1) + std::size_t(frame.width) * 4;
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  WebPDemuxReleaseIterator(&frame);
  if (status != VP8_STATUS_OK) {
    failWebP(error, status == VP8_STATUS_OUT_OF_MEMORY ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  return Decoded{std::move(bitmap), orientation};
}

}  // namespace platform::graphics::detail
