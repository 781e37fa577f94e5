// Background tile drawing: independent contexts, shared images and text
// layout on several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"

namespace platform::graphics {
namespace {

// Each thread builds its own tile context, while the decoded image and the PNG bytes are read by
// all threads at once.
TEST(ConcurrencyTest, ThreadsDrawSharedImagesAndTextIndependently) {
  Context source(makeSize(16, 16));
  source.setFillColor(kRedColor);
  source.fillRect(makeRect(0, 0, 16, 16));
  const Image shared = source.makeImage();
  const std::vector<std::uint8_t> png = shared.encodePNG();

  constexpr int kThreads = 4;
  std::vector<Color> results(kThreads);
  std::vector<double> widths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Threads capture the vectors by reference but each writes only its own slot i, and the main
    // thread reads them only after every join.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        Context tile(makeSize(64, 64), 2.0);
        tile.setShadow(makeSize(2, 2), 3, kBlackColor);
        tile.drawImage(shared, makeRect(0, 0, 32, 32));
        tile.drawImage(Image::decode(png), makeRect(32, 32, 32, 32));
        widths[i] = drawText(tile, "快递 tile", makeRect(0, 40, 64, 20),
                             [] { TextStyle s; s.font = Font::systemFont(10); return s; }()).size.width;
        // (40, 34) lies inside the second drawImage rect (32..64), which holds the image decoded
        // from the PNG, and above the text rect starting at y 40.
        results[i] = tile.colorAt(makePoint(40, 34));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(nearlyEqual(results[i], kRedColor));
    // The same string and font on every thread must lay out to the same width.
    EXPECT_EQ(widths[i], widths[0]);
  }
}

}  // namespace
}  // namespace platform::graphics
