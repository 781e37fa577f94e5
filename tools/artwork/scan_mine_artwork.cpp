#include "tools/artwork/scan_mine_artwork.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/context.h"
#include "tools/artwork/shapes.h"

using namespace platform::graphics;

namespace {

using artwork::kTeal;

// One corner mark of the scan window, 20 x 20 points at 2x: two teal bars
// meeting at the corner the name gives (left or right, top or bottom).
Image scanCorner(bool right, bool bottom) {
  Context c(makeSize(20, 20), 2.0);
  c.setFillColor(kTeal);
  const double bar = 4;
  c.fillRect(makeRect(right ? 20 - bar : 0, 0, bar, 20));
  c.fillRect(makeRect(0, bottom ? 20 - bar : 0, 20, bar));
  return c.makeImage();
}

// The moving scan line, 220 x 4 points at 2x (stretched to the window's
// width): a teal line that fades out towards both ends, with a soft glow.
Image scanLine() {
  const double w = 220, h = 4;
  Context c(makeSize(w, h), 2.0);
  for (int i = 0; i < static_cast<int>(w); ++i) {
    const double fade = std::sin(std::numbers::pi * (i + 0.5) / w);
    c.setFillColor(Color{kTeal.red, kTeal.green, kTeal.blue, 0.35 * fade});
    c.fillRect(makeRect(i, 0, 1, h));
    c.setFillColor(Color{kTeal.red, kTeal.green, kTeal.blue, fade});
    c.fillRect(makeRect(i, 1, 1, 2));
  }
  return c.makeImage();
}

// The mine tab's row icons, 22 x 22 points at 2x, teal line drawings.
Context rowIconContext() {
  Context c(makeSize(22, 22), 2.0);
  c.setStrokeColor(kTeal);
  c.setFillColor(kTeal);
  c.setLineWidth(2);
  return c;
}

// "我的柜子": a locker of three boxes.
Image myBoxIcon() {
  Context c = rowIconContext();
  c.strokePath(Path::roundedRect(makeRect(3, 2, 16, 18), 2));
  c.fillRect(makeRect(3, 8, 16, 1.5));
  c.fillRect(makeRect(3, 14, 16, 1.5));
  c.fillRect(makeRect(13, 4.5, 3, 1.5));
  return c.makeImage();
}

// "扫一扫": four corner marks and a line across.
Image userScanIcon() {
  Context c = rowIconContext();
  c.strokePath(artwork::polyline({makePoint(2, 8), makePoint(2, 2), makePoint(8, 2)}));
  c.strokePath(artwork::polyline({makePoint(14, 2), makePoint(20, 2), makePoint(20, 8)}));
  c.strokePath(artwork::polyline({makePoint(2, 14), makePoint(2, 20), makePoint(8, 20)}));
  c.strokePath(artwork::polyline({makePoint(14, 20), makePoint(20, 20), makePoint(20, 14)}));
  c.fillRect(makeRect(4, 10, 14, 2));
  return c.makeImage();
}

// "关于蓝驿": an "i" in a ring.
Image aboutIcon() {
  Context c = rowIconContext();
  c.strokeEllipse(makeRect(2, 2, 18, 18));
  c.fillEllipse(makeRect(9.75, 5.5, 2.5, 2.5));
  c.fillRect(makeRect(9.9, 9.5, 2.2, 7.5));
  return c.makeImage();
}

}  // namespace

bool drawScanAndMineArtwork(const std::filesystem::path& root,
                            const std::function<bool(const Image&, const std::filesystem::path&)>& write) {
  bool ok = write(scanCorner(false, false), root / "corner_lt@2x.png");
  ok = write(scanCorner(true, false), root / "corner_rt@2x.png") && ok;
  ok = write(scanCorner(false, true), root / "corner_lb@2x.png") && ok;
  ok = write(scanCorner(true, true), root / "corner_rb@2x.png") && ok;
  ok = write(scanLine(), root / "scan_line@2x.png") && ok;
  ok = write(myBoxIcon(), root / "my_box@2x.png") && ok;
  ok = write(userScanIcon(), root / "user_scan@2x.png") && ok;
  ok = write(aboutIcon(), root / "about@2x.png") && ok;
  return ok;
}
