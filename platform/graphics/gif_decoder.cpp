// GIF pictures through giflib, read record by record: the first frame, or
// every frame as the screen shows it (each frame drawn over what the one
// before left, by that one's disposal: kept, cleared to transparent, or put
// back as it was before it). The screen starts transparent, and a frame's
// transparent colour leaves what is beneath. Frames after the last one read
// cost nothing.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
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

// What a graphic control extension says of the frame after it.
struct FrameControl {
  int transparent = NO_TRANSPARENT_COLOR;
  int disposal = DISPOSAL_UNSPECIFIED;
  long long delayMilliseconds = 0;
};

// The application extension that makes a GIF loop: "NETSCAPE2.0" (or its
// twin "ANIMEXTS1.0") then a sub-block 1, count low, count high.
bool isLoopExtension(const GifByteType* block) {
  return block && block[0] == 11 &&
         (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

struct Rect {
  long long left = 0, top = 0, right = 0, bottom = 0;  // clipped to the screen
};

class Screen {
 public:
  Screen(long long width, long long height) : width_(width), height_(height) {}

  // The bitmap the next frame is drawn on: the last one's pixels, with its
  // disposal applied. The last one stays as it was (it may be a frame handed
  // out).
  std::shared_ptr<Image::Bitmap> nextCanvas() {
    auto next = makeBitmap(int(width_), int(height_), !last_);
    if (!last_) return next;
    const std::size_t bytes = std::size_t(width_) * std::size_t(height_) * 4;
    if (lastDisposal_ == DISPOSE_PREVIOUS && beforeLast_) {
      std::memcpy(next->pixels.data(), beforeLast_->pixels.data(), bytes);
    } else {
      std::memcpy(next->pixels.data(), last_->pixels.data(), bytes);
      if (lastDisposal_ == DISPOSE_BACKGROUND) {
        for (long long y = lastRect_.top; y < lastRect_.bottom; ++y) {
          std::uint32_t* row = &next->pixels[std::size_t(y) * std::size_t(width_)];
          std::fill(row + lastRect_.left, row + lastRect_.right, 0u);
        }
      }
    }
    return next;
  }

  // Called with the canvas before `frame` is drawn on it.
  void willDraw(const Image::Bitmap& canvas, int disposal) {
    if (disposal != DISPOSE_PREVIOUS) return;
    // Kept from frame to frame: this copy goes nowhere else.
    if (!beforeLast_) beforeLast_ = makeBitmap(int(width_), int(height_));
    std::memcpy(beforeLast_->pixels.data(), canvas.pixels.data(), canvas.pixels.size() * 4);
  }

  void didDraw(std::shared_ptr<Image::Bitmap> canvas, int disposal, Rect rect) {
    last_ = std::move(canvas);
    lastDisposal_ = disposal;
    lastRect_ = rect;
  }

 private:
  const long long width_, height_;
  std::shared_ptr<Image::Bitmap> last_;
  std::shared_ptr<Image::Bitmap> beforeLast_;
  int lastDisposal_ = DISPOSAL_UNSPECIFIED;
  Rect lastRect_;
};

// Interlaced frames store every 8th row from 0, every 8th from 4, every
// 4th from 2, then every 2nd from 1.
constexpr int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};

// Reads the frame whose descriptor was just read onto `canvas`; false when
// its pixels are damaged or cut short.
bool drawFrame(GifFileType* gif, const std::uint32_t (&palette)[256], int transparent, Image::Bitmap& canvas) {
  const GifImageDesc& frame = gif->Image;
  const long long width = canvas.width, height = canvas.height;
  std::vector<GifPixelType> line(std::size_t(frame.Width));
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[pass] : 0, step = frame.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
      const long long y = frame.Top + row;
      if (y >= height) continue;
      std::uint32_t* out = &canvas.pixels[std::size_t(y) * std::size_t(width)];
      for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) {
        if (line[x] != transparent) out[frame.Left + x] = palette[line[x]];
      }
    }
  }
  return true;
}

}  // namespace

bool looksLikeGIF(std::span<const std::uint8_t> data) {
  return data.size() >= 6 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

Decoded decodeGIF(std::span<const std::uint8_t> data, long long maxPixels, ImageFrames frames, ImageError* error) {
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
  Decoded decoded;
  Screen screen(width, height);
  FrameControl control;
  long long pixelsLeft = maxPixels;
  // How often the loop extension repeats the animation after its first pass
  // (so browsers read it), 0 for ever; without it there is one pass.
  std::optional<int> repeats;
  // The first frame's troubles refuse the picture; a later frame's end the
  // animation before it.
  auto finish = [&](ImageError trouble) -> Decoded {
    if (!decoded.bitmap) {
      failGIF(error, trouble);
      return {};
    }
    if (decoded.frames.size() < 2) {
      decoded.frames.clear();
      decoded.durations.clear();
    } else {
      decoded.loopCount = !repeats ? 1 : *repeats == 0 ? 0 : *repeats + 1;
    }
    return std::move(decoded);
  };
  while (true) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return finish(ImageError::CorruptData);
    if (record == TERMINATE_RECORD_TYPE) return finish(ImageError::CorruptData);
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return finish(ImageError::CorruptData);
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
          control = {gcb.TransparentColor, gcb.DisposalMode, gcb.DelayTime * 10LL};
        }
      }
      const bool loop = code == APPLICATION_EXT_FUNC_CODE && isLoopExtension(block);
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return finish(ImageError::CorruptData);
        if (loop && block && block[0] >= 3 && block[1] == 1) repeats = block[2] | (block[3] << 8);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return finish(ImageError::CorruptData);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0 || frame.Width > kMaxImageDimension ||
        frame.Height > kMaxImageDimension) {
      return finish(ImageError::CorruptData);
    }
    // A frame costs its canvas, or its own area where that is larger: its
    // pixels are all decoded even where they fall off the screen.
    const long long cost = std::max(width * height, (long long)(frame.Width) * frame.Height);
    if (cost > pixelsLeft || int(decoded.frames.size()) >= kMaxAnimationFrames) return finish(ImageError::TooLarge);
    pixelsLeft -= cost;
    std::uint32_t palette[256] = {};
    for (int i = 0; i < colours->ColorCount && i < 256; ++i) {
      const GifColorType& c = colours->Colors[i];
      palette[i] = 0xff000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
    }
    auto canvas = screen.nextCanvas();
    screen.willDraw(*canvas, control.disposal);
    if (!drawFrame(gif.get(), palette, control.transparent, *canvas)) return finish(ImageError::CorruptData);
    if (!decoded.bitmap) decoded.bitmap = canvas;
    if (frames == ImageFrames::First) return finish(ImageError::None);
    decoded.frames.push_back(canvas);
    decoded.durations.push_back(frameSecondsFromMilliseconds(control.delayMilliseconds));
    const Rect rect{std::min<long long>(frame.Left, width), std::min<long long>(frame.Top, height),
                    std::min<long long>((long long)(frame.Left) + frame.Width, width),
                    std::min<long long>((long long)(frame.Top) + frame.Height, height)};
    screen.didDraw(std::move(canvas), control.disposal, rect);
    control = FrameControl{};  // a control block speaks for one frame only
  }
}

}  // namespace platform::graphics::detail
