// Conversions of the frames V4L2 cameras deliver into '420v' pixel buffers.
// Frames are outside input: every length and size is checked. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/device/pixel_buffer.h"

namespace platform::device {

// Packed 4:2:2 Y0 Cb Y1 Cr rows (`stride` bytes apart, `length` bytes in
// all) of dst's size into `dst` (a '420v' buffer not yet shared): luma
// copied, chroma averaged over each pair of rows. False, leaving dst
// unspecified, when the data is too short or the sizes are unusable.
bool convertYUYVToNV12(const std::uint8_t* data, std::size_t length, std::size_t stride, PixelBuffer& dst);

// One Motion-JPEG frame (baseline JPEG, with or without its Huffman tables)
// of dst's size into `dst`. The full-range JPEG samples are scaled to video
// range. False for corrupt data or a picture of another size.
bool convertMJPEGToNV12(const std::uint8_t* data, std::size_t length, PixelBuffer& dst);

// Planar 4:2:0 (Y rows `stride` bytes apart, then Cb and Cr rows at half
// the stride: what libv4l2 converts other camera formats to) of dst's size
// into `dst`, chroma interleaved. False, leaving dst unspecified, when the
// data is too short or the sizes are unusable.
bool convertI420ToNV12(const std::uint8_t* data, std::size_t length, std::size_t stride, PixelBuffer& dst);

// The three planes of a 4:2:0 picture of dst's size, each with its own row
// stride, as a decoder leaves them.
struct I420Planes {
  const std::uint8_t* luma = nullptr;
  std::size_t lumaStride = 0;
  const std::uint8_t* cb = nullptr;
  std::size_t cbStride = 0;
  const std::uint8_t* cr = nullptr;
  std::size_t crStride = 0;
};

// A decoded 4:2:0 picture into `dst`, chroma interleaved; full-range
// samples are scaled to video range. False, leaving dst unspecified, for
// missing planes or strides narrower than the picture.
bool convertI420PlanesToNV12(const I420Planes& planes, bool fullRange, PixelBuffer& dst);

}  // namespace platform::device
