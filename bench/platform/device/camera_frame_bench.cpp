// The camera thread's work per frame: a 640x480 YUYV frame converted as it
// comes, against a 1280x720 one converted and then cut to 4:3 and scaled to
// 640x480 (a camera that lacks 640x480), and a 640x480 H.264 key frame
// decoded (a camera that sends only H.264), and HEVC key frames of
// 640x480 and 1920x1080.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/device/capture_stream_decoder.h"
#include "platform/device/pixel_buffer.h"
#include "platform/device/pixel_buffer_scaling.h"
#include "platform/device/v4l2_conversions.h"
#include "tests/support/h264_test_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using platform::device::PixelBuffer;

std::vector<std::uint8_t> yuyvFrame(int width, int height) {
  std::vector<std::uint8_t> frame(std::size_t(width) * std::size_t(height) * 2);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t(i * 7 % 251);
  return frame;
}

void BM_YUYV640x480(benchmark::State& state) {
  const auto frame = yuyvFrame(640, 480);
  for (auto _ : state) {
    auto delivered = PixelBuffer::createNV12(640, 480);
    if (!platform::device::convertYUYVToNV12(frame.data(), frame.size(), 1280, *delivered)) {
      state.SkipWithError("not converted");
      break;
    }
    benchmark::DoNotOptimize(delivered->writablePlane(0));
  }
}
BENCHMARK(BM_YUYV640x480)->Unit(benchmark::kMicrosecond);

void BM_YUYV1280x720ScaledTo640x480(benchmark::State& state) {
  const auto frame = yuyvFrame(1280, 720);
  auto captured = PixelBuffer::createNV12(1280, 720);
  for (auto _ : state) {
    auto delivered = PixelBuffer::createNV12(640, 480);
    bool ok = platform::device::convertYUYVToNV12(frame.data(), frame.size(), 2560, *captured);
    ok = ok && platform::device::scaleNV12ToFill(*captured, *delivered);
    if (!ok) {
      state.SkipWithError("not converted");
      break;
    }
    benchmark::DoNotOptimize(delivered->writablePlane(0));
  }
}
BENCHMARK(BM_YUYV1280x720ScaledTo640x480)->Unit(benchmark::kMicrosecond);

// A detailed key frame of the given codec, layout and size decoded into
// the reader's '420v'.
void decodeKeyFrame(benchmark::State& state, platform::device::CaptureCodec codec, AVPixelFormat layout,
                    int width = 640, int height = 480) {
  // A detailed picture, so that the key frame is not mostly flat blocks.
  courier::testing::H264Picture picture{width, height,
                                        [](int x, int y) { return std::uint8_t(x * 7 + y * 13 + x * y % 31); }};
  picture.format = layout;
  const auto frame = (codec == platform::device::CaptureCodec::HEVC ? courier::testing::encodeHEVC(picture)
                                                                      : courier::testing::encodeH264(picture))
                         .front();
  platform::device::CaptureStreamDecoder decoder(codec, {width, height});
  for (auto _ : state) {
    auto delivered = PixelBuffer::createNV12(width, height);
    if (!decoder.decode(frame.data(), frame.size(), *delivered)) {
      state.SkipWithError("not decoded");
      break;
    }
    benchmark::DoNotOptimize(delivered->writablePlane(0));
  }
  state.counters["frame_bytes"] = double(frame.size());
}

void BM_H264KeyFrame640x480(benchmark::State& state) {
  decodeKeyFrame(state, platform::device::CaptureCodec::H264, AV_PIX_FMT_YUV420P);
}
BENCHMARK(BM_H264KeyFrame640x480)->Unit(benchmark::kMicrosecond);

void BM_HEVCKeyFrame640x480(benchmark::State& state) {
  decodeKeyFrame(state, platform::device::CaptureCodec::HEVC, AV_PIX_FMT_YUV420P);
}
BENCHMARK(BM_HEVCKeyFrame640x480)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// A 1920x1080 HEVC camera's key frame: the decode the stream thread does
// before the next frame, 33 ms later at 30 frames a second, is due.
void BM_HEVCKeyFrame1920x1080(benchmark::State& state) {
  decodeKeyFrame(state, platform::device::CaptureCodec::HEVC, AV_PIX_FMT_YUV420P, 1920, 1080);
}
// Twice: the CPU time of the stream's thread alone (what delays the next
// frame when other cores are free), then of every thread (what the check
// costs in all).
BENCHMARK(BM_HEVCKeyFrame1920x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HEVCKeyFrame1920x1080)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same key frame through libavcodec alone, as the stream decoder sets
// it up but with no check of its own and no conversion: what the checks
// above are measured against.
void BM_HEVCKeyFrame1920x1080PlainDecode(benchmark::State& state) {
  courier::testing::H264Picture picture{1920, 1080,
                                        [](int x, int y) { return std::uint8_t(x * 7 + y * 13 + x * y % 31); }};
  const auto frame = courier::testing::encodeHEVC(picture).front();
  std::vector<std::uint8_t> input(frame);
  input.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_HEVC));
  AVPacket* packet = av_packet_alloc();
  AVFrame* decoded = av_frame_alloc();
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(context, nullptr, nullptr) < 0) state.SkipWithError("no decoder");
  for (auto _ : state) {
    packet->data = input.data();
    packet->size = int(frame.size());
    bool got = avcodec_send_packet(context, packet) == 0;
    got = got && avcodec_receive_frame(context, decoded) == 0;
    if (!got) {
      state.SkipWithError("not decoded");
      break;
    }
    benchmark::DoNotOptimize(decoded->data[0]);
    av_frame_unref(decoded);
  }
  av_frame_free(&decoded);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_HEVCKeyFrame1920x1080PlainDecode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same through libyuv's 4:2:2 10-bit to 4:2:0 8-bit step.
void BM_H264KeyFrame640x480In422Of10Bits(benchmark::State& state) {
  decodeKeyFrame(state, platform::device::CaptureCodec::H264, AV_PIX_FMT_YUV422P10LE);
}
BENCHMARK(BM_H264KeyFrame640x480In422Of10Bits)->Unit(benchmark::kMicrosecond);

}  // namespace
