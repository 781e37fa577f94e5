#include "platform/device/capture_hevc_completeness.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace platform::device::detail {
namespace {

constexpr int kMarkedBlock = 16;
constexpr int kMarksPerBlock = 8;
// More than a cut slice's decoding reads on before the picture's last
// block, and no byte zero: no start code can form in it.
constexpr std::size_t kFillerBytes = 4096;

// Position-dependent, so that a block that happens to decode to one mark is
// not taken for unwritten; past 8 bits they are values no 10-bit sample takes.
std::uint16_t markAt(int x, int y, bool wideSamples) {
  const std::uint32_t hash = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u) ^ 0x9e3779b9u;
  const std::uint32_t mixed = (hash ^ (hash >> 15)) * 2246822519u;
  return wideSamples ? std::uint16_t(0xfc00 | (mixed >> 22)) : std::uint16_t(mixed >> 24);
}

bool hasWideSamples(const AVFrame& frame) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
  return descriptor != nullptr && descriptor->comp[0].depth > 8;
}

int blocksAcross(int samples) { return (samples + kMarkedBlock - 1) / kMarkedBlock; }

// Calls `visit(x, y)` for each mark of a block of the luma plane: a row
// across its middle, kept inside the plane.
template <class Visit>
void forEachMark(const AVFrame& frame, int blockX, int blockY, Visit visit) {
  const int y = std::min(blockY * kMarkedBlock + kMarkedBlock / 2, frame.height - 1);
  const int x0 = std::max(0, std::min(blockX * kMarkedBlock + (kMarkedBlock - kMarksPerBlock) / 2,
                                      frame.width - kMarksPerBlock));
  for (int x = x0; x < x0 + kMarksPerBlock && x < frame.width; ++x) visit(x, y);
}

std::uint16_t& wideSample(const AVFrame& frame, int x, int y) {
  return reinterpret_cast<std::uint16_t*>(frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0])[x];
}
std::uint8_t& narrowSample(const AVFrame& frame, int x, int y) {
  return frame.data[0][std::ptrdiff_t(y) * frame.linesize[0] + x];
}

int nalType(const std::uint8_t* header) { return (header[0] >> 1) & 0x3f; }

// What the NAL units of an Annex B frame hold.
struct NalSummary {
  bool keyPicture = false;    // an intra random access point's slice
  bool otherPicture = false;  // a slice of any other picture
  bool lastIsSlice = false;
};

NalSummary summarise(const std::uint8_t* data, std::size_t length) {
  NalSummary summary;
  for (std::size_t i = 0; i + 3 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const int type = nalType(data + i + 3);
    const bool slice = type < 32;
    summary.keyPicture = summary.keyPicture || (type >= 16 && type <= 23);
    summary.otherPicture = summary.otherPicture || type < 16;
    summary.lastIsSlice = slice;
    i += 2;
  }
  return summary;
}

bool samePlanes(const AVFrame& a, const AVFrame& b) {
  if (a.format != b.format || a.width != b.width || a.height != b.height) return false;
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(a.format));
  if (descriptor == nullptr || descriptor->nb_components < 3) return false;
  const int bytesPerSample = descriptor->comp[0].depth > 8 ? 2 : 1;
  for (int plane = 0; plane < 3; ++plane) {
    const int shiftX = plane == 0 ? 0 : descriptor->log2_chroma_w;
    const int shiftY = plane == 0 ? 0 : descriptor->log2_chroma_h;
    const int rowBytes = AV_CEIL_RSHIFT(a.width, shiftX) * bytesPerSample;
    const int rows = AV_CEIL_RSHIFT(a.height, shiftY);
    if (a.data[plane] == nullptr || b.data[plane] == nullptr) return false;
    for (int row = 0; row < rows; ++row) {
      if (std::memcmp(a.data[plane] + std::ptrdiff_t(row) * a.linesize[plane],
                      b.data[plane] + std::ptrdiff_t(row) * b.linesize[plane], std::size_t(rowBytes)) != 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int markedHEVCBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  const int result = avcodec_default_get_buffer2(context, frame, flags);
  if (result < 0 || frame->data[0] == nullptr) return result;
  const bool wide = hasWideSamples(*frame);
  for (int blockY = 0; blockY < blocksAcross(frame->height); ++blockY) {
    for (int blockX = 0; blockX < blocksAcross(frame->width); ++blockX) {
      forEachMark(*frame, blockX, blockY, [&](int x, int y) {
        if (wide) {
          wideSample(*frame, x, y) = markAt(x, y, true);
        } else {
          narrowSample(*frame, x, y) = std::uint8_t(markAt(x, y, false));
        }
      });
    }
  }
  return result;
}

bool everyHEVCBlockWritten(const AVFrame& frame) {
  if (frame.data[0] == nullptr) return false;
  const bool wide = hasWideSamples(frame);
  for (int blockY = 0; blockY < blocksAcross(frame.height); ++blockY) {
    for (int blockX = 0; blockX < blocksAcross(frame.width); ++blockX) {
      bool untouched = true;
      forEachMark(frame, blockX, blockY, [&](int x, int y) {
        const std::uint16_t sample = wide ? wideSample(frame, x, y) : narrowSample(frame, x, y);
        untouched = untouched && sample == markAt(x, y, wide);
      });
      if (untouched) return false;
    }
  }
  return true;
}

void HEVCKeyFrameCheck::ContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void HEVCKeyFrameCheck::FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void HEVCKeyFrameCheck::PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }

HEVCKeyFrameCheck::HEVCKeyFrameCheck(std::int64_t maxPixels) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (codec == nullptr) return;
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  copy_.reset(av_frame_alloc());
  received_.reset(av_frame_alloc());
  if (!context || !packet_ || !copy_ || !received_) return;
  // As the stream's decoder is set up, so that the two pictures compare.
  context->thread_count = 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->max_pixels = maxPixels;
  context->apply_cropping = 0;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
  context_ = std::move(context);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the copies are decoded on the caller's thread.
  }
}

HEVCKeyFrameCheck::~HEVCKeyFrameCheck() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HEVCKeyFrameCheck::look(const std::uint8_t* data, std::size_t length) {
  lastWasKeyFrame_ = false;
  if (!context_) return;
  // The copy before may still be decoding when the stream's decoder gave up
  // on its frame early.
  waitForCopy();
  copyDecoded_ = false;
  const NalSummary summary = summarise(data, length);
  if (summary.otherPicture) return;
  if (!summary.keyPicture) {
    decodeCopy(data, length, 0);  // parameter sets the key frames after it may need
    return;
  }
  lastWasKeyFrame_ = true;
  // A frame whose last unit is no slice was not cut in its slices.
  if (summary.lastIsSlice) decodeCopy(data, length, kFillerBytes);
}

void HEVCKeyFrameCheck::waitForCopy() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !copyPending_; });
}

void HEVCKeyFrameCheck::decodeCopy(const std::uint8_t* data, std::size_t length, std::size_t filler) {
  if (length > std::size_t(INT_MAX) - filler - AV_INPUT_BUFFER_PADDING_SIZE) return;
  input_.assign(data, data + length);
  for (std::size_t i = 0; i < filler; ++i) input_.push_back(std::uint8_t(0x80 | (i * 37 % 127) | 1));
  input_.resize(input_.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (!thread_.joinable()) {
    copyDecoded_ = decodeHandedCopy();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    copyPending_ = true;
  }
  changed_.notify_all();
}

bool HEVCKeyFrameCheck::decodeHandedCopy() {
  av_packet_unref(packet_.get());
  packet_->data = input_.data();
  packet_->size = int(input_.size() - AV_INPUT_BUFFER_PADDING_SIZE);
  bool decoded = false;
  if (avcodec_send_packet(context_.get(), packet_.get()) == 0) {
    // Receiving clears the frame it is given, even when nothing comes.
    while (avcodec_receive_frame(context_.get(), received_.get()) == 0) {
      av_frame_unref(copy_.get());
      av_frame_move_ref(copy_.get(), received_.get());
      decoded = true;
    }
  }
  return decoded;
}

void HEVCKeyFrameCheck::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return copyPending_ || stopping_; });
    if (stopping_) return;
    lock.unlock();
    const bool decoded = decodeHandedCopy();
    lock.lock();
    copyDecoded_ = decoded;
    copyPending_ = false;
    changed_.notify_all();
  }
}

bool HEVCKeyFrameCheck::isWhole(const AVFrame& decoded) {
  if (!lastWasKeyFrame_) return true;
  if (!context_) return true;  // no second decoder: the marks alone
  waitForCopy();
  return copyDecoded_ && samePlanes(decoded, *copy_);
}

}  // namespace platform::device::detail
