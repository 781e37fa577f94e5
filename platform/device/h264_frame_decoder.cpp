#include "platform/device/h264_frame_decoder.h"

#include <climits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "platform/device/v4l2_conversions.h"

namespace platform::device {

namespace {

// libavcodec reports damaged streams on stderr; a damaged frame is skipped
// here, and that is all there is to say about it.
void quietLibavcodec() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Pictures are allocated at the coded size, rounded up to whole macroblocks
// (1080 rows are coded as 1088) and libavcodec's row alignment.
std::int64_t largestCodedPicture(FrameSize size) {
  auto roundUp = [](std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; };
  return roundUp(size.width, 64) * roundUp(size.height, 16);
}

}  // namespace

void H264FrameDecoder::ContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void H264FrameDecoder::PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void H264FrameDecoder::FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

H264FrameDecoder::H264FrameDecoder(FrameSize size) : size_(size) {
  quietLibavcodec();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr || size.width <= 0 || size.height <= 0) return;
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!context || !packet_ || !frame_) return;
  // One thread and no frame held back for reordering: each camera frame
  // comes out as it goes in, and no thread runs that the caller cannot see.
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->max_pixels = largestCodedPicture(size);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
  context_ = std::move(context);
}

H264FrameDecoder::~H264FrameDecoder() = default;

bool H264FrameDecoder::decode(const std::uint8_t* data, std::size_t length, PixelBuffer& dst) {
  if (!context_ || data == nullptr || length == 0 || length > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return false;
  }
  input_.assign(data, data + length);
  input_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  av_packet_unref(packet_.get());
  packet_->data = input_.data();
  packet_->size = int(length);
  if (avcodec_send_packet(context_.get(), packet_.get()) < 0) return false;
  // Every picture the frame completes is taken, so that the decoder never
  // holds one back; the last is the one delivered.
  bool decoded = false;
  for (;;) {
    if (avcodec_receive_frame(context_.get(), frame_.get()) < 0) break;
    decoded = convert(dst);
    av_frame_unref(frame_.get());
  }
  return decoded;
}

bool H264FrameDecoder::convert(PixelBuffer& dst) const {
  const AVFrame& frame = *frame_;
  if (frame.width != size_.width || frame.height != size_.height || dst.width() != size_.width ||
      dst.height() != size_.height || (frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags != 0) {
    return false;
  }
  bool fullRange;
  if (frame.format == AV_PIX_FMT_YUVJ420P) {
    fullRange = true;
  } else if (frame.format == AV_PIX_FMT_YUV420P) {
    fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  } else {
    return false;  // 4:2:2, 4:4:4 or more than 8 bits: not what cameras send
  }
  for (int plane = 0; plane < 3; ++plane) {
    if (frame.data[plane] == nullptr || frame.linesize[plane] <= 0) return false;
  }
  const I420Planes planes{frame.data[0], std::size_t(frame.linesize[0]), frame.data[1],
                          std::size_t(frame.linesize[1]), frame.data[2], std::size_t(frame.linesize[2])};
  return convertI420PlanesToNV12(planes, fullRange, dst);
}

}  // namespace platform::device
