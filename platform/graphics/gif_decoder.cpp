// GIF pictures through giflib: the first frame, placed on the logical
// screen (transparent where it does not reach or where its transparent
// colour is). Records are read one by one up to that frame, so the frames
// after it cost nothing.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

namespace {

struct GifReader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<GifReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(std::size_t(std::max(wanted, 0)), reader->data.size() - reader->at);
  std::memcpy(out, reader->data.data() + reader->at, n);
  reader->at += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

void failGIF(ImageError* error, ImageError value) {
  if (error) *error = value;
}

}  // namespace

bool looksLikeGIF(std::span<const std::uint8_t> data) {
  return data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

Decoded decodeGIF(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error) {
  GifReader reader{data};
  int openError = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, readGifBytes, &openError));
  if (!gif) {
    failGIF(error, ImageError::CorruptData);
    return {};
  }
  const long long width = gif->SWidth, height = gif->SHeight;
  if (!dimensionsAcceptable(width, height, maxPixels)) {
    failGIF(error, width > 0 && height > 0 ? ImageError::TooLarge : ImageError::CorruptData);
    return {};
  }
  int transparent = -1;
  while (true) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
          failGIF(error, ImageError::CorruptData);
          return {};
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0 || frame.Width > kMaxImageDimension ||
        frame.Height > kMaxImageDimension) {
      break;
    }
    std::uint32_t palette[256] = {};
    for (int i = 0; i < colours->ColorCount && i < 256; ++i) {
      const GifColorType& c = colours->Colors[i];
      palette[i] = 0xff000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
    }
    if (transparent >= 0 && transparent < 256) palette[transparent] = 0;
    auto bitmap = makeBitmap(int(width), int(height), true);  // the screen shows through
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    // Interlaced frames store every 8th row from 0, every 8th from 4, every
    // 4th from 2, then every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
      for (int row = start; row < frame.Height; row += step) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
          failGIF(error, ImageError::CorruptData);
          return {};
        }
        const long long y = frame.Top + row;
        if (y >= height) continue;
        std::uint32_t* out = &bitmap->pixels[std::size_t(y) * std::size_t(width)];
        for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) out[frame.Left + x] = palette[line[x]];
      }
    }
    return Decoded{std::move(bitmap), ImageOrientation::Up};
  }
  failGIF(error, ImageError::CorruptData);  // no frame, or a damaged one
  return {};
}

}  // namespace platform::graphics::detail
