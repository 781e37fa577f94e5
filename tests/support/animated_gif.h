// Animated GIFs written through giflib, for the tests and benchmarks that
// need one (link giflib). Header only.
#pragma once

#include <gif_lib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace courier::testing {

// The palette: 0 red, 1 green, 2 blue, 3 black.
// A GIF of width x height, frame i shown for delaysCs[i] hundredths of a
// second, each pixel's palette index from `indexAt(frame, x, y)`; with
// `repeats` a loop extension (0: for ever), without it plays once.
inline std::string animatedGIF(int width, int height, const std::vector<int>& delaysCs, std::optional<int> repeats,
                               const std::function<int(int frame, int x, int y)>& indexAt) {
  std::string out;
  int error = 0;
  const OutputFunc append = [](GifFileType* file, const GifByteType* data, int n) {
    static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
  };
  GifFileType* gif = EGifOpen(&out, append, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  if (repeats) {
    const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType count[] = {1, static_cast<GifByteType>(*repeats & 0xff), static_cast<GifByteType>(*repeats >> 8)};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionBlock(gif, sizeof count, count);
    EGifPutExtensionTrailer(gif);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int frame = 0; frame < static_cast<int>(delaysCs.size()); ++frame) {
    GraphicsControlBlock control{};
    control.DelayTime = delaysCs[static_cast<std::size_t>(frame)];
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&control, extension)), extension);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(indexAt(frame, x, y));
      }
      EGifPutLine(gif, line.data(), width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace courier::testing
