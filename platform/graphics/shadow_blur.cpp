/*
 * Blurs the bytes of a Cairo image surface in place by running a box blur three times, each time
 * over every row and then every column, with one scratch buffer reused for all the passes. The box
 * radius is derived from sigma. The surface is flushed before its data is read and marked dirty
 * after it is written.
 */
#include "platform/graphics/shadow_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::graphics::detail {

namespace {

// One running-sum box blur over `count` samples spaced `step` apart.
void boxPass(std::uint8_t* data, int count, std::ptrdiff_t step, int radius,
             std::vector<std::uint8_t>& scratch) {
  // The samples are copied first, so the running sum reads unblurred values while the results
  // overwrite data.
  scratch.resize(std::size_t(count));
  for (int i = 0; i < count; ++i) scratch[std::size_t(i)] = data[i * step];
  const int window = 2 * radius + 1;
  int sum = 0;
  // The window starts centred on sample 0. Samples outside [0, count) count as zero, so edges
  // fade.
  for (int i = -radius; i <= radius; ++i) {
    if (i >= 0 && i < count) sum += scratch[std::size_t(i)];
  }
  for (int i = 0; i < count; ++i) {
    // This is a rounded mean, e.g. radius 1 gives window 3, and a sum of 11 gives (11 + 1) / 3 =
    // 4.
    data[i * step] = std::uint8_t((sum + window / 2) / window);
    const int out = i - radius;
    const int in = i + radius + 1;
    if (out >= 0) sum -= scratch[std::size_t(out)];
    if (in < count) sum += scratch[std::size_t(in)];
  }
}

}  // namespace

void blurAlphaSurface(cairo_surface_t* surface, double sigma) {
  if (!(sigma > 0)) return;
  cairo_surface_flush(surface);
  std::uint8_t* data = cairo_image_surface_get_data(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data || w <= 0 || h <= 0) return;
  // Three passes of width W give variance (W*W - 1) / 4.
  const double widthForSigma = std::sqrt(4 * sigma * sigma + 1);
  // For example, sigma 2 gives sqrt(17) ≈ 4.12, so radius round(1.56) = 2 and a window of 5; a
  // tiny sigma still gets radius 1.
  const int radius = std::max(1, int(std::lround((widthForSigma - 1) / 2)));
  std::vector<std::uint8_t> scratch;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) boxPass(data + std::ptrdiff_t(y) * stride, w, 1, radius, scratch);
    for (int x = 0; x < w; ++x) boxPass(data + x, h, stride, radius, scratch);
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace platform::graphics::detail
