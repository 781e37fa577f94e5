// Draws the application's simple artwork into resources/.
// Usage: make_artwork <resources folder>
#include <cstdio>
#include <filesystem>

#include "platform/graphics/context.h"

using namespace platform::graphics;

namespace {

// The pull-to-refresh arrow: a shaft and a head pointing down, 15 x 40
// points at 2x.
Image refreshArrow() {
  Context c(makeSize(15, 40), 2.0);
  const Color gray = colorFromRGB255(150, 150, 150);
  c.setFillColor(gray);
  c.fillPath(Path::roundedRect(makeRect(6, 1, 3, 27), 1.5));
  Path head;
  head.moveTo(makePoint(0.5, 24));
  head.addLineTo(makePoint(14.5, 24));
  head.addLineTo(makePoint(7.5, 39));
  head.close();
  c.fillPath(head);
  return c.makeImage();
}

bool write(const Image& image, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ImageError error = ImageError::None;
  if (!image.writePNG(path, &error)) {
    std::fprintf(stderr, "make_artwork: %s: %s\n", path.c_str(), imageErrorText(error));
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_artwork <resources folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  bool ok = write(refreshArrow(), root / "KWRefresh.bundle" / "arrow@2x.png");
  return ok ? 0 : 1;
}
