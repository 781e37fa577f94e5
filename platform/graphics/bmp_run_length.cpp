// A stream is pairs of bytes: a count and an index (in the 4-bit form two
// indices, alternating) for a run, or a zero count and an escape: 0 ends the
// row, 1 the picture, 2 moves right and up (down when top-down) by the next
// two bytes, 3 or more gives that many indices as they stand, padded to an
// even number of bytes.
#include "platform/graphics/bmp_run_length.h"

#include <algorithm>

namespace platform::graphics::detail {

namespace {

enum Escape : std::uint8_t { kEndOfRow = 0, kEndOfPicture = 1, kDelta = 2 };

class RowPainter {
 public:
  RowPainter(const std::uint32_t (&palette)[256], bool topDown, Image::Bitmap& bitmap)
      : palette_(palette), topDown_(topDown), bitmap_(bitmap) {}

  bool pastLastRow() const { return row_ >= std::size_t(bitmap_.height); }
  // Indices that fall outside the row are dropped, not wrapped.
  void put(std::uint8_t index) {
    if (x_ < std::size_t(bitmap_.width) && !pastLastRow()) {
      const std::size_t y = topDown_ ? row_ : std::size_t(bitmap_.height) - 1 - row_;
      bitmap_.pixels[y * std::size_t(bitmap_.width) + x_] = palette_[index];
    }
    x_ = std::min(x_ + 1, std::size_t(bitmap_.width));
  }
  bool rowFull() const { return x_ >= std::size_t(bitmap_.width); }
  void nextRow() {
    x_ = 0;
    ++row_;
  }
  void move(std::uint8_t right, std::uint8_t rows) {
    x_ = std::min(x_ + right, std::size_t(bitmap_.width));
    row_ += rows;
  }

 private:
  const std::uint32_t (&palette_)[256];
  const bool topDown_;
  Image::Bitmap& bitmap_;
  std::size_t x_ = 0;
  std::size_t row_ = 0;
};

}  // namespace

bool paintBMPRunLength(std::span<const std::uint8_t> stream, int bitsPerPixel, const std::uint32_t (&palette)[256],
                       bool topDown, Image::Bitmap& bitmap) {
  RowPainter painter(palette, topDown, bitmap);
  const bool nibbles = bitsPerPixel == 4;
  auto indexAt = [nibbles](std::uint8_t byte, std::size_t k) -> std::uint8_t {
    if (!nibbles) return byte;
    return k % 2 == 0 ? byte >> 4 : byte & 0x0f;
  };
  std::size_t at = 0;
  const std::size_t n = stream.size();
  while (!painter.pastLastRow()) {
    if (n - at < 2) return false;
    const std::uint8_t count = stream[at], value = stream[at + 1];
    at += 2;
    if (count > 0) {
      // A run past the row's end costs nothing more once the row is full.
      for (std::size_t k = 0; k < count && !painter.rowFull(); ++k) painter.put(indexAt(value, k));
      continue;
    }
    switch (value) {
      case kEndOfRow: painter.nextRow(); break;
      case kEndOfPicture: return true;
      case kDelta:
        if (n - at < 2) return false;
        painter.move(stream[at], stream[at + 1]);
        at += 2;
        break;
      default: {
        const std::size_t bytes = nibbles ? (std::size_t(value) + 1) / 2 : value;
        if (n - at < bytes) return false;
        for (std::size_t k = 0; k < value; ++k) painter.put(indexAt(stream[at + (nibbles ? k / 2 : k)], k));
        at = std::min(n, at + (bytes + 1) / 2 * 2);
      }
    }
  }
  return true;
}

}  // namespace platform::graphics::detail
