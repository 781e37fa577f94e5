// Decodes the compressed stream of a camera that offers nothing plainer
// (H.264 or HEVC), one frame (access unit) a call, into '420v' pixel
// buffers of the size the camera was set to. Pictures in 4:2:0 or 4:2:2, of
// 8 or 10 bits, are converted; full-range samples are scaled to video range.
// The stream is outside input: a picture of another size or in another
// pixel format, damaged data and libavcodec's errors give no picture, and
// the decoder will not allocate past the set size whatever the stream's
// parameter sets announce. Stateful across frames (later frames refer to
// earlier ones), so one decoder serves one stream on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device/pixel_buffer.h"
#include "platform/device/v4l2_frame_sizes.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace platform::device {

namespace detail {
class HEVCKeyFrameCheck;
}

enum class CaptureCodec { H264, HEVC };

class CaptureStreamDecoder {
 public:
  CaptureStreamDecoder(CaptureCodec codec, FrameSize size);
  ~CaptureStreamDecoder();
  CaptureStreamDecoder(const CaptureStreamDecoder&) = delete;
  CaptureStreamDecoder& operator=(const CaptureStreamDecoder&) = delete;

  // False when libavcodec has no decoder for the codec or it would not
  // open; such a decoder decodes nothing.
  bool isOpen() const { return context_ != nullptr; }

  // Decodes one frame as the camera sent it into `dst` (a '420v' buffer of
  // the set size, not yet shared). True when it holds a picture; false,
  // leaving dst unspecified, when the frame gave none.
  bool decode(const std::uint8_t* data, std::size_t length, PixelBuffer& dst);

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* packet) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const;
  };
  // The decoded picture into dst, when it is what the camera was set to.
  bool convert(PixelBuffer& dst);

  const FrameSize size_;
  // HEVC: what libavcodec does not flag of a damaged frame.
  std::unique_ptr<detail::HEVCKeyFrameCheck> keyFrameCheck_;
  std::unique_ptr<AVCodecContext, ContextDeleter> context_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::vector<std::uint8_t> input_;  // the frame, followed by the zero padding libavcodec reads past its end
  // A 4:2:2 or 10-bit picture brought to 8-bit 4:2:0 first; made on the
  // first such picture and kept for the stream.
  std::vector<std::uint8_t> planar420_;
};

}  // namespace platform::device
