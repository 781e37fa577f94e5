// H.264 and HEVC frames made at test time by libavcodec's libx264 and
// libx265 encoders, from pictures the test draws, as such a camera sends
// them: each frame one access unit, parameter sets in the stream, nothing
// held back (zero-latency tuning, no B-frames), one encoding thread; in
// 8-bit 4:2:0 unless the test asks for 4:2:2 or 10 bits. Links libavcodec
// and libavutil.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace courier::testing {

struct H264Picture {
  int width = 0;
  int height = 0;
  // Luma at a pixel; chroma is flat.
  std::function<std::uint8_t(int x, int y)> luma;
  std::uint8_t cb = 128;
  std::uint8_t cr = 128;
  // Samples as drawn are full range (0..255), and the stream says so.
  bool fullRange = false;
  // AV_PIX_FMT_YUV420P, YUV422P, YUV420P10LE or YUV422P10LE; 10-bit samples
  // are the drawn ones times 4.
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
};

inline std::vector<std::vector<std::uint8_t>> encodeCameraStream(const char* encoder, const H264Picture& picture,
                                                                 int count);

// `count` frames of `picture`, the first a key frame with the parameter sets.
inline std::vector<std::vector<std::uint8_t>> encodeH264(const H264Picture& picture, int count = 1) {
  return encodeCameraStream("libx264", picture, count);
}
inline std::vector<std::vector<std::uint8_t>> encodeHEVC(const H264Picture& picture, int count = 1) {
  return encodeCameraStream("libx265", picture, count);
}

inline std::vector<std::vector<std::uint8_t>> encodeCameraStream(const char* encoder, const H264Picture& picture,
                                                                 int count) {
  av_log_set_level(AV_LOG_QUIET);
  const std::string name = encoder;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (codec == nullptr) throw std::runtime_error("libavcodec has no " + name + " encoder");
  struct Free {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
  };
  std::unique_ptr<AVCodecContext, Free> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, Free> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, Free> packet(av_packet_alloc());
  if (!context || !frame || !packet) throw std::runtime_error("out of memory");
  context->width = picture.width;
  context->height = picture.height;
  context->pix_fmt = picture.format;
  context->color_range = picture.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  context->time_base = {1, 30};
  context->framerate = {30, 1};
  context->max_b_frames = 0;
  context->gop_size = 30;
  context->thread_count = 1;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  if (name == "libx265") av_opt_set(context->priv_data, "x265-params", "log-level=none:pools=none:frame-threads=1", 0);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) throw std::runtime_error(name + " would not open");

  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = picture.format;
  frame->color_range = context->color_range;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("no frame buffer");
  const bool tenBits = picture.format == AV_PIX_FMT_YUV420P10LE || picture.format == AV_PIX_FMT_YUV422P10LE;
  const bool fullChromaRows = picture.format == AV_PIX_FMT_YUV422P || picture.format == AV_PIX_FMT_YUV422P10LE;
  auto put = [&](int plane, int x, int y, std::uint8_t value) {
    std::uint8_t* row = frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane];
    if (tenBits) {
      reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(value * 4);
    } else {
      row[x] = value;
    }
  };
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) put(0, x, y, picture.luma(x, y));
  }
  const int chromaRows = fullChromaRows ? picture.height : (picture.height + 1) / 2;
  for (int y = 0; y < chromaRows; ++y) {
    for (int x = 0; x < (picture.width + 1) / 2; ++x) {
      put(1, x, y, picture.cb);
      put(2, x, y, picture.cr);
    }
  }

  std::vector<std::vector<std::uint8_t>> frames;
  auto drain = [&] {
    while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
      frames.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet.get());
    }
  };
  for (int i = 0; i < count; ++i) {
    frame->pts = i;
    if (avcodec_send_frame(context.get(), frame.get()) < 0) throw std::runtime_error(name + " refused a frame");
    drain();
  }
  avcodec_send_frame(context.get(), nullptr);
  drain();
  return frames;
}

}  // namespace courier::testing
