#include "platform/device/capture_stream_decoder.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <libyuv/convert.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "platform/device/capture_hevc_completeness.h"
#include "platform/device/v4l2_conversions.h"

namespace platform::device {

namespace {

// libavcodec reports damaged streams on stderr; a damaged frame is skipped
// here, and that is all there is to say about it.
void quietLibavcodec() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Pictures are allocated at the coded size, rounded up to whole blocks
// (1080 rows are coded as 1088 in H.264 macroblocks; HEVC's smallest coding
// blocks are 8) and libavcodec's row alignment.
std::int64_t largestCodedPicture(FrameSize size) {
  auto roundUp = [](std::int64_t value, std::int64_t unit) { return (value + unit - 1) / unit * unit; };
  return roundUp(size.width, 64) * roundUp(size.height, 16);
}

enum class Layout { I420, I422, I010, I210 };

}  // namespace

void CaptureStreamDecoder::ContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void CaptureStreamDecoder::PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void CaptureStreamDecoder::FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

CaptureStreamDecoder::CaptureStreamDecoder(CaptureCodec kind, FrameSize size) : size_(size) {
  quietLibavcodec();
  const AVCodec* codec = avcodec_find_decoder(kind == CaptureCodec::HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (codec == nullptr || size.width <= 0 || size.height <= 0) return;
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!context || !packet_ || !frame_) return;
  // One thread and no frame held back for reordering: each camera frame
  // comes out as it goes in, and libavcodec runs no thread of its own (the
  // HEVC check's one thread decodes its copy while the caller waits).
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->max_pixels = largestCodedPicture(size);
  if (kind == CaptureCodec::HEVC) {
    // Damaged HEVC is not flagged by libavcodec: checked here instead. The
    // marks lie on the coded picture's grid, so the crop is applied after
    // they are read.
    context->get_buffer2 = detail::markedHEVCBuffer;
    context->thread_type = FF_THREAD_SLICE;
    context->apply_cropping = 0;
    keyFrameCheck_ = std::make_unique<detail::HEVCKeyFrameCheck>(context->max_pixels);
  }
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
  context_ = std::move(context);
}

CaptureStreamDecoder::~CaptureStreamDecoder() = default;

bool CaptureStreamDecoder::decode(const std::uint8_t* data, std::size_t length, PixelBuffer& dst) {
  if (!context_ || data == nullptr || length == 0 || length > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return false;
  }
  if (keyFrameCheck_) keyFrameCheck_->look(data, length);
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

bool CaptureStreamDecoder::convert(PixelBuffer& dst) {
  AVFrame& frame = *frame_;
  if ((frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags != 0 ||
      (keyFrameCheck_ && (!detail::everyHEVCBlockWritten(frame) || !keyFrameCheck_->isWhole(frame)))) {
    return false;
  }
  // Cameras crop at the right and bottom; an odd offset at the left or top
  // would split chroma samples.
  if (frame.width <= 0 || frame.height <= 0 || frame.crop_left > std::size_t(frame.width) ||
      frame.crop_right > std::size_t(frame.width) || frame.crop_top > std::size_t(frame.height) ||
      frame.crop_bottom > std::size_t(frame.height) || frame.crop_left % 2 != 0 || frame.crop_top % 2 != 0 ||
      std::int64_t(frame.crop_left) + std::int64_t(frame.crop_right) + size_.width != frame.width ||
      std::int64_t(frame.crop_top) + std::int64_t(frame.crop_bottom) + size_.height != frame.height ||
      dst.width() != size_.width || dst.height() != size_.height) {
    return false;
  }
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  Layout layout;
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      [[fallthrough]];
    case AV_PIX_FMT_YUV420P:
      layout = Layout::I420;
      break;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      [[fallthrough]];
    case AV_PIX_FMT_YUV422P:
      layout = Layout::I422;
      break;
    case AV_PIX_FMT_YUV420P10LE:
      layout = Layout::I010;
      break;
    case AV_PIX_FMT_YUV422P10LE:
      layout = Layout::I210;
      break;
    default:
      return false;  // 4:4:4, 12 bits, RGB: not what cameras send
  }
  const int width = size_.width, height = size_.height;
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const int bytesPerSample = layout == Layout::I010 || layout == Layout::I210 ? 2 : 1;
  if (frame.crop_left != 0 || frame.crop_top != 0) {
    const bool halfChromaRows = layout == Layout::I420 || layout == Layout::I010;
    frame.data[0] += std::ptrdiff_t(frame.crop_top) * frame.linesize[0] + std::ptrdiff_t(frame.crop_left) * bytesPerSample;
    for (int plane = 1; plane < 3; ++plane) {
      const std::ptrdiff_t rows = std::ptrdiff_t(halfChromaRows ? frame.crop_top / 2 : frame.crop_top);
      frame.data[plane] += rows * frame.linesize[plane] + std::ptrdiff_t(frame.crop_left / 2) * bytesPerSample;
    }
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int rowBytes = (plane == 0 ? width : chromaWidth) * bytesPerSample;
    if (frame.data[plane] == nullptr || frame.linesize[plane] < rowBytes) return false;
  }
  if (layout == Layout::I420) {
    const I420Planes planes{frame.data[0], std::size_t(frame.linesize[0]), frame.data[1],
                            std::size_t(frame.linesize[1]), frame.data[2], std::size_t(frame.linesize[2])};
    return convertI420PlanesToNV12(planes, fullRange, dst);
  }
  // libyuv halves the chroma rows and drops the two low bits into planes
  // kept for the stream; the 4:2:0 path takes it from there.
  const std::size_t lumaBytes = std::size_t(width) * std::size_t(height);
  const std::size_t chromaBytes = std::size_t(chromaWidth) * std::size_t(chromaHeight);
  planar420_.resize(lumaBytes + 2 * chromaBytes);
  std::uint8_t* y = planar420_.data();
  std::uint8_t* u = y + lumaBytes;
  std::uint8_t* v = u + chromaBytes;
  int failed;
  if (layout == Layout::I422) {
    failed = libyuv::I422ToI420(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                                frame.linesize[2], y, width, u, chromaWidth, v, chromaWidth, width, height);
  } else {
    // 16-bit planes: strides in samples.
    auto samples = [&](int plane) { return reinterpret_cast<const std::uint16_t*>(frame.data[plane]); };
    auto stride = [&](int plane) { return frame.linesize[plane] / 2; };
    auto convert10 = layout == Layout::I010 ? libyuv::I010ToI420 : libyuv::I210ToI420;
    failed = convert10(samples(0), stride(0), samples(1), stride(1), samples(2), stride(2), y, width, u, chromaWidth,
                       v, chromaWidth, width, height);
  }
  if (failed != 0) return false;
  const I420Planes planes{y, std::size_t(width), u, std::size_t(chromaWidth), v, std::size_t(chromaWidth)};
  return convertI420PlanesToNV12(planes, fullRange, dst);
}

}  // namespace platform::device
