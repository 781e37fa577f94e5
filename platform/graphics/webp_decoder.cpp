// WebP pictures through libwebp: still pictures and the first frame of an
// animation (placed on its canvas), decoded straight into the bitmap as
// premultiplied native words, or every frame of an animation through its
// animation decoder, which blends and disposes them on its canvas; an Exif
// orientation is honoured.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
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

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

void failWebP(ImageError* error, ImageError value) {
  if (error) *error = value;
}

// The animation decoder gives only byte orders, not native words: this one
// is Cairo's native word on the little-endian machines we build for.
static_assert(std::endian::native == std::endian::little);

// Every frame of an animation whose canvas (width x height) fits the budget,
// until the budget or kMaxAnimationFrames is spent.
Decoded decodeWebPFrames(const WebPData& whole, long long width, long long height, long long maxPixels,
                         ImageError* error) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    failWebP(error, ImageError::CorruptData);
    return {};
  }
  options.color_mode = MODE_bgrA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&whole, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width ||
      info.canvas_height != height) {
    failWebP(error, ImageError::CorruptData);
    return {};
  }
  Decoded decoded;
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  long long pixelsLeft = maxPixels;
  int shownUntil = 0;  // milliseconds
  while (WebPAnimDecoderHasMoreFrames(decoder.get()) && pixelsLeft >= width * height &&
         int(decoded.frames.size()) < kMaxAnimationFrames) {
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) break;  // a damaged frame ends it
    pixelsLeft -= width * height;
    auto frame = makeBitmap(int(width), int(height));
    std::memcpy(frame->pixels.data(), canvas, pixels * 4);
    decoded.frames.push_back(std::move(frame));
    decoded.durations.push_back(frameSecondsFromMilliseconds((long long)(timestamp) - shownUntil));
    shownUntil = std::max(shownUntil, timestamp);
  }
  if (decoded.frames.empty()) {
    failWebP(error, ImageError::CorruptData);
    return {};
  }
  decoded.bitmap = decoded.frames.front();
  if (decoded.frames.size() < 2) {
    decoded.frames.clear();
    decoded.durations.clear();
  }
  decoded.loopCount = int(info.loop_count);
  return decoded;
}

}  // namespace

bool looksLikeWebP(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "WEBP", 4) == 0;
}

Decoded decodeWebP(std::span<const std::uint8_t> data, long long maxPixels, ImageFrames frames, ImageError* error) {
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
  if (frames == ImageFrames::All && WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) > 1) {
    Decoded decoded = decodeWebPFrames(whole, width, height, maxPixels, error);
    decoded.orientation = orientation;
    return decoded;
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
