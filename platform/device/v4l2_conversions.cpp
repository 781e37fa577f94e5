/*
 * Converts camera frames into NV12 pixel buffers: a luma plane plus an interleaved Cb/Cr plane at
 * half resolution. Packed YUYV and contiguous video-range I420 go to libyuv after stride and
 * length checks. Full-range decoded planes and Motion JPEG are rescaled sample by sample into
 * video range with lumaToVideoRange and chromaToVideoRange. JPEG is first decoded by libjpeg into
 * an interleaved YCbCr buffer, whose chroma is then averaged over 2x2 blocks. Each entry point
 * returns false rather than reading past the data it was handed.
 */
#include "platform/device/v4l2_conversions.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

namespace platform::device {

namespace {

bool isNV12(const PixelBuffer& buffer) {
  return buffer.pixelFormatType() == kPixelFormat420YpCbCr8BiPlanarVideoRange;
}

// Row strides past this are not a camera's (and overflow libyuv's ints).
constexpr std::size_t kLongestRow = std::size_t(1) << 20;

// Maps 0..255 onto 16..235 with rounding: 0 gives 16, 128 gives 16 + 28159/255 = 126, and 255
// gives 235.
inline std::uint8_t lumaToVideoRange(int y) { return std::uint8_t(16 + (y * 219 + 127) / 255); }
// Maps 0..255 onto 16..240 around 128. The rounding term takes the sign of c - 128 because integer
// division truncates toward zero: 255 gives 128 + 28575/255 = 240, and 0 gives 128 - 28799/255 =
// 16.
inline std::uint8_t chromaToVideoRange(int c) { return std::uint8_t(128 + ((c - 128) * 224 + (c >= 128 ? 127 : -127)) / 255); }

struct JpegErrorManager {
  // base must stay the first member: libjpeg hands back a pointer to it as info->err, which
  // jpegErrorExit casts to the enclosing struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  // libjpeg's error_exit must not return, so it jumps back to the setjmp in decodeJPEG instead.
  std::longjmp(manager->jump, 1);
}

// Warnings and trace messages are dropped instead of being printed.
void jpegSilence(j_common_ptr, int) {}

// The decoding itself, kept free of objects with destructors so that the
// error jump leaves nothing behind; `rows` is sized by the caller.
bool decodeJPEG(const std::uint8_t* data, std::size_t length, int width, int height,
                std::vector<std::uint8_t>& rows) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegErrorExit;
  errors.base.emit_message = jpegSilence;
  // setjmp returns nonzero only when jpegErrorExit jumps back on a libjpeg error.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
  // A picture of another size or component count is refused before any scanline is written, since
  // rows holds exactly width*height*3 bytes.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || int(info.image_width) != width ||
      int(info.image_height) != height || info.num_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Asking for YCbCr output keeps libjpeg from converting to RGB, so each pixel lands as Y, Cb,
  // Cr.
  info.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    // Each scanline goes straight into its own row of the caller's buffer, width*3 bytes apart.
    JSAMPROW row = rows.data() + std::size_t(info.output_scanline) * std::size_t(width) * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool convertYUYVToNV12(const std::uint8_t* data, std::size_t length, std::size_t stride, PixelBuffer& dst) {
  const int w = dst.width();
  const int h = dst.height();
  // YUY2 carries one chroma pair per two pixels, so the width must be even, and each row needs at
  // least 2 bytes per pixel.
  if (data == nullptr || !isNV12(dst) || (w % 2) != 0 || stride < std::size_t(w) * 2 || stride > kLongestRow) {
    return false;
  }
  // The last row needs only its pixels, not a full stride: 640x480 at stride 1280 needs 1280*479 +
  // 1280 = 614400 bytes.
  if (length < stride * std::size_t(h - 1) + std::size_t(w) * 2) return false;
  // Chroma is averaged over each pair of rows (the last row alone when
  // the height is odd).
  return libyuv::YUY2ToNV12(data, int(stride), dst.writablePlane(0), int(dst.bytesPerRowOfPlane(0)),
                            dst.writablePlane(1), int(dst.bytesPerRowOfPlane(1)), w, h) == 0;
}

bool convertI420ToNV12(const std::uint8_t* data, std::size_t length, std::size_t stride, PixelBuffer& dst) {
  const int w = dst.width();
  const int h = dst.height();
  if (data == nullptr || !isNV12(dst) || (w % 2) != 0 || (h % 2) != 0 || stride < std::size_t(w) ||
      (stride % 2) != 0 || stride > kLongestRow) {
    return false;
  }
  // The source is one block: the Y plane, then Cb and Cr at half the stride and half the height.
  // For 640x480 at stride 640 that is 307200 + 2*(320*240) = 460800 bytes, which is why width,
  // height and stride must all be even.
  const std::size_t lumaBytes = stride * std::size_t(h);
  const std::size_t chromaStride = stride / 2;
  const std::size_t chromaBytes = chromaStride * std::size_t(h / 2);
  if (length < lumaBytes + 2 * chromaBytes) return false;
  const std::uint8_t* cb = data + lumaBytes;
  const std::uint8_t* cr = cb + chromaBytes;
  return libyuv::I420ToNV12(data, int(stride), cb, int(chromaStride), cr, int(chromaStride), dst.writablePlane(0),
                            int(dst.bytesPerRowOfPlane(0)), dst.writablePlane(1), int(dst.bytesPerRowOfPlane(1)), w,
                            h) == 0;
}

bool convertI420PlanesToNV12(const I420Planes& planes, bool fullRange, PixelBuffer& dst) {
  const int w = dst.width();
  const int h = dst.height();
  // The chroma width comes from dst's plane 1, so the source chroma strides are checked against
  // what the loop below reads.
  const auto chromaWidth = std::size_t(dst.widthOfPlane(1));
  if (!isNV12(dst) || planes.luma == nullptr || planes.cb == nullptr || planes.cr == nullptr ||
      planes.lumaStride < std::size_t(w) || planes.cbStride < chromaWidth || planes.crStride < chromaWidth ||
      planes.lumaStride > kLongestRow || planes.cbStride > kLongestRow || planes.crStride > kLongestRow) {
    return false;
  }
  std::uint8_t* luma = dst.writablePlane(0);
  std::uint8_t* chroma = dst.writablePlane(1);
  const std::size_t lumaStride = dst.bytesPerRowOfPlane(0);
  const std::size_t chromaStride = dst.bytesPerRowOfPlane(1);
  // Video-range planes need no rescaling, so libyuv only interleaves them.
  if (!fullRange) {
    return libyuv::I420ToNV12(planes.luma, int(planes.lumaStride), planes.cb, int(planes.cbStride), planes.cr,
                              int(planes.crStride), luma, int(lumaStride), chroma, int(chromaStride), w, h) == 0;
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = planes.luma + std::size_t(y) * planes.lumaStride;
    std::uint8_t* out = luma + std::size_t(y) * lumaStride;
    for (int x = 0; x < w; ++x) out[x] = lumaToVideoRange(row[x]);
  }
  for (int y = 0; y < dst.heightOfPlane(1); ++y) {
    const std::uint8_t* cb = planes.cb + std::size_t(y) * planes.cbStride;
    const std::uint8_t* cr = planes.cr + std::size_t(y) * planes.crStride;
    std::uint8_t* out = chroma + std::size_t(y) * chromaStride;
    for (std::size_t x = 0; x < chromaWidth; ++x) {
      // Each NV12 chroma pair keeps Cb before Cr.
      out[2 * x] = chromaToVideoRange(cb[x]);
      out[2 * x + 1] = chromaToVideoRange(cr[x]);
    }
  }
  return true;
}

bool convertMJPEGToNV12(const std::uint8_t* data, std::size_t length, PixelBuffer& dst) {
  const int w = dst.width();
  const int h = dst.height();
  if (data == nullptr || length < 4 || !isNV12(dst)) return false;
  // Holds the decoded picture as interleaved Y, Cb, Cr, in the size decodeJPEG checks against.
  std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 3);
  if (!decodeJPEG(data, length, w, h, rows)) return false;
  std::uint8_t* luma = dst.writablePlane(0);
  std::uint8_t* chroma = dst.writablePlane(1);
  const std::size_t lumaStride = dst.bytesPerRowOfPlane(0);
  const std::size_t chromaStride = dst.bytesPerRowOfPlane(1);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &rows[std::size_t(y) * std::size_t(w) * 3];
    for (int x = 0; x < w; ++x) luma[std::size_t(y) * lumaStride + std::size_t(x)] = lumaToVideoRange(row[3 * x]);
  }
  for (int cy = 0; cy < dst.heightOfPlane(1); ++cy) {
    for (int cx = 0; cx < dst.widthOfPlane(1); ++cx) {
      // Averages the up to four samples of each 2x2 block, skipping those past an odd right or
      // bottom edge. At width 641 the last column has cx = 320 and covers only x = 640, so n is 2
      // there.
      int cb = 0, cr = 0, n = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int x = 2 * cx + dx, y = 2 * cy + dy;
          if (x >= w || y >= h) continue;
          const std::uint8_t* p = &rows[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
          cb += p[1];
          cr += p[2];
          ++n;
        }
      }
      // Adding n/2 rounds the average to the nearest value before the range scaling.
      chroma[std::size_t(cy) * chromaStride + std::size_t(2 * cx)] = chromaToVideoRange((cb + n / 2) / n);
      chroma[std::size_t(cy) * chromaStride + std::size_t(2 * cx) + 1] = chromaToVideoRange((cr + n / 2) / n);
    }
  }
  return true;
}

}  // namespace platform::device
