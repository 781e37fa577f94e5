// Whether an HEVC camera frame reached its end. libavcodec's HEVC decoder
// flags neither a slice that ends early nor coding blocks that no slice
// reached, and a cut slice it decodes to the picture's last block from the
// bytes it has: the picture comes out whole, and wrong. Two checks stand in:
//  - blocks never written: every buffer the decoder gets is marked first (a
//    few samples in the middle of each 16x16 block, the smallest coding tree
//    block, away from what the in-loop filters of decoded neighbours touch),
//    and a block whose marks are all still there was never decoded (a slice
//    lost or ended early);
//  - a cut key frame: a complete slice is decoded without reading past its
//    end, so the same frame with filler bytes after its last slice decodes to
//    the same picture; a cut one reads on into the filler and does not. Key
//    frames refer to no other picture, so a second decoder that sees only
//    them (and parameter sets) decodes the copy. It does so on a thread of
//    its own while the stream's decoder decodes the frame itself, so that
//    the stream's thread waits for about one decode, not two.
// Internal to the stream decoder; one stream, called from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::device::detail {

// For AVCodecContext::get_buffer2: libavcodec's buffer, marked.
int markedHEVCBuffer(AVCodecContext* context, AVFrame* frame, int flags);
// False when a block of `frame` (uncropped, from markedHEVCBuffer) was
// never written.
bool everyHEVCBlockWritten(const AVFrame& frame);

class HEVCKeyFrameCheck {
 public:
  // `maxPixels` as the stream's decoder has it.
  explicit HEVCKeyFrameCheck(std::int64_t maxPixels);
  ~HEVCKeyFrameCheck();
  HEVCKeyFrameCheck(const HEVCKeyFrameCheck&) = delete;
  HEVCKeyFrameCheck& operator=(const HEVCKeyFrameCheck&) = delete;

  // Called with each frame before the stream's decoder decodes it: a key
  // frame is decoded again with filler after it, meanwhile, on the check's
  // thread; a frame of parameter sets alone is kept for the key frames after
  // it; others are let be.
  void look(const std::uint8_t* data, std::size_t length);
  // Whether `decoded` (the stream decoder's picture of the frame last given
  // to look()) is whole: true for frames that are not key frames. Waits for
  // the copy's decoding.
  bool isWhole(const AVFrame& decoded);

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* packet) const;
  };
  // Hands the frame (with `filler` bytes after it) to the check's thread.
  void decodeCopy(const std::uint8_t* data, std::size_t length, std::size_t filler);
  // The copy in input_ decoded into copy_; whether a picture came.
  bool decodeHandedCopy();
  // The check's thread: decodes each copy handed over.
  void run();
  void waitForCopy();

  std::unique_ptr<AVCodecContext, ContextDeleter> context_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> copy_;  // the filled copy's picture, when the last frame was a key frame
  std::unique_ptr<AVFrame, FrameDeleter> received_;
  bool lastWasKeyFrame_ = false;
  std::vector<std::uint8_t> input_;

  // Between the stream's thread and the check's: a copy is handed over with
  // copyPending_ set, and the fields above are the check thread's until it
  // clears it.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool copyPending_ = false;
  bool copyDecoded_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest is in place (none when none could be had)
};

}  // namespace platform::device::detail
