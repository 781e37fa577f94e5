// H.264 frames made at test time by libavcodec's libx264 encoder, from
// pictures the test draws, as an H.264 camera sends them: each frame one
// access unit, parameter sets in the stream, nothing held back (zero-latency
// tuning, no B-frames), one encoding thread. Links libavcodec and libavutil.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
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
};

// `count` frames of `picture`, the first a key frame with the parameter sets.
inline std::vector<std::vector<std::uint8_t>> encodeH264(const H264Picture& picture, int count = 1) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) throw std::runtime_error("libavcodec has no libx264 encoder");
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
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->color_range = picture.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  context->time_base = {1, 30};
  context->framerate = {30, 1};
  context->max_b_frames = 0;
  context->gop_size = 30;
  context->thread_count = 1;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) throw std::runtime_error("libx264 would not open");

  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->color_range = context->color_range;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("no frame buffer");
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) frame->data[0][y * frame->linesize[0] + x] = picture.luma(x, y);
  }
  for (int y = 0; y < (picture.height + 1) / 2; ++y) {
    for (int x = 0; x < (picture.width + 1) / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] = picture.cb;
      frame->data[2][y * frame->linesize[2] + x] = picture.cr;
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
    if (avcodec_send_frame(context.get(), frame.get()) < 0) throw std::runtime_error("libx264 refused a frame");
    drain();
  }
  avcodec_send_frame(context.get(), nullptr);
  drain();
  return frames;
}

}  // namespace courier::testing
