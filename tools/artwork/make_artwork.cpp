// Draws the application's simple artwork into resources/.
// Usage: make_artwork <resources folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/graphics/context.h"
#include "tools/artwork/app_artwork.h"
#include "tools/artwork/scan_mine_artwork.h"
#include "tools/artwork/shapes.h"

using namespace platform::graphics;

namespace {

// The pull-to-refresh arrow: a shaft and a head pointing down, 15 x 40
// points at 2x.
Image refreshArrow() {
  Context c(makeSize(15, 40), 2.0);
  c.setFillColor(artwork::kGrey);
  c.fillPath(Path::roundedRect(makeRect(6, 1, 3, 27), 1.5));
  c.fillPath(artwork::polyline({makePoint(0.5, 24), makePoint(14.5, 24), makePoint(7.5, 39)}, true));
  return c.makeImage();
}

// A thin grey rule used between input rows, 1 x 1 point at 2x, stretched.
Image separatorLine() {
  Context c(makeSize(1, 1), 2.0);
  c.setFillColor(colorFromRGB255(200, 200, 200));
  c.fillRect(makeRect(0, 0, 1, 1));
  return c.makeImage();
}

// The navigation bar's back chevron, white, 24 x 24 points at 2x.
Image backChevron() {
  return artwork::strokedLine(makeSize(24, 24), kWhiteColor, 2.5, {makePoint(15, 4), makePoint(7, 12), makePoint(15, 20)});
}

// The drop button's arrow: a white triangle pointing down, 15 x 9 points.
Image dropArrow() {
  Context c(makeSize(15, 9), 2.0);
  c.setFillColor(kWhiteColor);
  c.fillPath(artwork::polyline({makePoint(0.5, 0.5), makePoint(14.5, 0.5), makePoint(7.5, 8.5)}, true));
  return c.makeImage();
}

// The map pin: a round head on a needle whose tip is the bottom centre,
// 48 x 40 points at 2x; lifted, the head is drawn a little larger.
Image mapPin(Color head, bool lifted) {
  Context c(makeSize(48, 40), 2.0);
  c.setStrokeColor(colorFromRGB255(90, 90, 90));
  c.setLineWidth(2);
  c.strokePath(artwork::polyline({makePoint(24, 16), makePoint(24, 40)}));
  const double r = lifted ? 8.5 : 7.5;
  c.setFillColor(head);
  c.fillEllipse(makeRect(24 - r, 10 - r, 2 * r, 2 * r));
  c.setFillColor(Color{1, 1, 1, 0.6});
  c.fillEllipse(makeRect(24 - r / 2 - 1, 10 - r / 2 - 1, r / 1.5, r / 1.5));
  return c.makeImage();
}

// The pin's shadow: a soft dark slant, 32 x 20 points at 2x.
Image pinShadow() {
  Context c(makeSize(32, 20), 2.0);
  c.setFillColor(Color{0, 0, 0, 0.5});
  c.fillEllipse(makeRect(2, 6, 28, 8));
  return c.makeImage();
}

// The user's position on the map: a blue dot in a white ring, 20 x 20
// points at 2x.
Image userLocationDot() {
  Context c(makeSize(20, 20), 2.0);
  c.setFillColor(kWhiteColor);
  c.fillEllipse(makeRect(1, 1, 18, 18));
  c.setFillColor(colorFromRGB255(0, 138, 230));
  c.fillEllipse(makeRect(4, 4, 12, 12));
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
  ok = write(separatorLine(), root / "seperator@2x.png") && ok;
  ok = write(backChevron(), root / "back@2x.png") && ok;
  ok = write(dropArrow(), root / "hSelect_off@2x.png") && ok;
  const std::filesystem::path pins = root / "DIru.bundle" / "images";
  const struct {
    const char* name;
    Color head;
  } colors[] = {{"redPin", colorFromRGB255(220, 40, 40)},
                {"greenPin", colorFromRGB255(40, 170, 60)},
                {"purplePin", colorFromRGB255(140, 60, 190)}};
  for (const auto& pin : colors) {
    ok = write(mapPin(pin.head, false), pins / (std::string(pin.name) + "@2x.png")) && ok;
    ok = write(mapPin(pin.head, true), pins / (std::string(pin.name) + "_lift@2x.png")) && ok;
  }
  ok = write(pinShadow(), pins / "pin_shadow@2x.png") && ok;
  ok = write(userLocationDot(), pins / "userlocation@2x.png") && ok;
  const auto writer = [](const Image& image, const std::filesystem::path& path) { return write(image, path); };
  ok = drawAppArtwork(root, writer) && ok;
  ok = drawScanAndMineArtwork(root, writer) && ok;
  return ok ? 0 : 1;
}
