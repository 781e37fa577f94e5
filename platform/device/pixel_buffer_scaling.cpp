#include "platform/device/pixel_buffer_scaling.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::device {
namespace {

bool evenNV12(const PixelBuffer& buffer) {
  return buffer.pixelFormatType() == kPixelFormat420YpCbCr8BiPlanarVideoRange && buffer.width() % 2 == 0 &&
         buffer.height() % 2 == 0;
}

}  // namespace

bool scaleNV12ToFill(PixelBuffer& src, PixelBuffer& dst) {
  if (!evenNV12(src) || !evenNV12(dst)) return false;
  const std::int64_t width = src.width(), height = src.height();
  // The largest even rectangle of dst's shape (at least one chroma sample),
  // centred on even offsets so that it starts on a chroma sample.
  std::int64_t cropWidth = width, cropHeight = height;
  if (width * dst.height() > height * dst.width()) {
    cropWidth = std::max<std::int64_t>(2, height * dst.width() / dst.height() / 2 * 2);
  } else {
    cropHeight = std::max<std::int64_t>(2, width * dst.height() / dst.width() / 2 * 2);
  }
  const std::int64_t left = (width - cropWidth) / 4 * 2, top = (height - cropHeight) / 4 * 2;

  if (!src.lockBaseAddress(kPixelBufferLockReadOnly)) return false;
  const std::size_t lumaStride = src.bytesPerRowOfPlane(0), chromaStride = src.bytesPerRowOfPlane(1);
  const std::uint8_t* luma = src.baseAddressOfPlane(0) + std::size_t(top) * lumaStride + std::size_t(left);
  const std::uint8_t* chroma = src.baseAddressOfPlane(1) + std::size_t(top / 2) * chromaStride + std::size_t(left);
  const int chromaWidth = int(cropWidth / 2), chromaHeight = int(cropHeight / 2);
  const int dstChromaWidth = dst.width() / 2, dstChromaHeight = dst.height() / 2;
  libyuv::ScalePlane(luma, int(lumaStride), int(cropWidth), int(cropHeight), dst.writablePlane(0),
                     int(dst.bytesPerRowOfPlane(0)), dst.width(), dst.height(), libyuv::kFilterBox);
  // Chroma goes through planes of its own: the interleaved scaler of the
  // libyuv Debian ships shifts colours by a level or two.
  const std::size_t chromaSize = std::size_t(chromaWidth) * std::size_t(chromaHeight);
  const std::size_t dstChromaSize = std::size_t(dstChromaWidth) * std::size_t(dstChromaHeight);
  // Kept for the thread's next frame: a camera's thread scales every one.
  thread_local std::vector<std::uint8_t> planes;
  planes.resize(2 * chromaSize + 2 * dstChromaSize);
  std::uint8_t* cb = planes.data();
  std::uint8_t* cr = cb + chromaSize;
  std::uint8_t* scaledCb = cr + chromaSize;
  std::uint8_t* scaledCr = scaledCb + dstChromaSize;
  libyuv::SplitUVPlane(chroma, int(chromaStride), cb, chromaWidth, cr, chromaWidth, chromaWidth, chromaHeight);
  src.unlockBaseAddress(kPixelBufferLockReadOnly);
  libyuv::ScalePlane(cb, chromaWidth, chromaWidth, chromaHeight, scaledCb, dstChromaWidth, dstChromaWidth,
                     dstChromaHeight, libyuv::kFilterBox);
  libyuv::ScalePlane(cr, chromaWidth, chromaWidth, chromaHeight, scaledCr, dstChromaWidth, dstChromaWidth,
                     dstChromaHeight, libyuv::kFilterBox);
  libyuv::MergeUVPlane(scaledCb, dstChromaWidth, scaledCr, dstChromaWidth, dst.writablePlane(1),
                       int(dst.bytesPerRowOfPlane(1)), dstChromaWidth, dstChromaHeight);
  return true;
}

}  // namespace platform::device
