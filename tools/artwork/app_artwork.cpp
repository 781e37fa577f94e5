/*
 * Draws the application's guide pages and icons and hands each image, with a file name under
 * `root`, to the caller's `write` callback. Each helper builds one graphics Context at a point
 * size and scale, draws filled or stroked shapes (plus text for captions and stamps), and returns
 * `makeImage`. `drawAppArtwork` only chooses names, sizes and colours. Every write is attempted
 * even after a failure, because `write(...) && ok` evaluates the call first; the result is true
 * only when all writes succeed.
 */
#include "tools/artwork/app_artwork.h"

#include <string>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "tools/artwork/shapes.h"

using namespace platform::graphics;

namespace {

using artwork::kGrey;
using artwork::kTeal;

// A guide page: teal ground, a large white disc with a parcel box, the
// page's caption, and on the last page an enter pill over the page control.
Image guidePage(Size points, double scale, int page) {
  Context c(points, scale, true);
  const double w = points.width, h = points.height;
  // There are three grounds indexed by `page`, so `page` must be 0, 1 or 2. The captions below use
  // the same index.
  const Color grounds[] = {kTeal, colorFromRGB255(82, 170, 210), colorFromRGB255(120, 190, 120)};
  c.setFillColor(grounds[page]);
  c.fillRect(makeRect(0, 0, w, h));
  // The disc is 60% of the page width and its top sits at 18% of the height. For example, a
  // 375-point-wide page gets a 225-point disc with its left edge at 75.
  const double d = w * 0.6;
  c.setFillColor(colorFromRGB255(255, 255, 255));
  c.fillEllipse(makeRect((w - d) / 2, h * 0.18, d, d));
  // A parcel: a box with a band.
  const double b = d * 0.45;
  // The box is 45% of the disc's diameter, centred in the disc, and 0.8 as tall as it is wide.
  const Rect box = makeRect((w - b) / 2, h * 0.18 + (d - b) / 2, b, b * 0.8);
  c.setFillColor(colorFromRGB255(214, 160, 90));
  c.fillRect(box);
  c.setFillColor(colorFromRGB255(240, 200, 130));
  // The band starts at 42% of the box width and is 16% wide, so it is centred (0.42 + 0.08 = 0.5).
  c.fillRect(makeRect(box.origin.x + b * 0.42, box.origin.y, b * 0.16, box.size.height));
  const char* captions[] = {"查看包裹状态", "收藏常用快递柜", "一键重发取件短信"};
  TextStyle style;
  style.font = Font::systemFont(24);
  style.color = colorFromRGB255(255, 255, 255);
  style.alignment = TextAlignment::Center;
  // The caption sits 30 points below the disc in a 40-point-tall full-width strip.
  drawText(c, captions[page], makeRect(0, h * 0.18 + d + 30, w, 40), style);
  if (page == 2) {
    // The pill is 60% of the width and centred. Its top is 74 points above the bottom edge, so its
    // 40-point height ends 34 points up.
    const Rect pill = makeRect(w * 0.2, h - 30 - 44, w * 0.6, 40);
    c.setFillColor(colorFromRGB255(255, 255, 255));
    // A corner radius of 20 is half the pill's height, which makes the ends fully round.
    c.fillPath(Path::roundedRect(pill, 20));
    style.font = Font::systemFont(18);
    // The button text takes the page's ground colour so it reads on the white pill.
    style.color = grounds[page];
    drawText(c, "立即体验", makeRect(pill.origin.x, pill.origin.y + 9, pill.size.width, 24), style);
  }
  return c.makeImage();
}

// A square icon: a filled disc with a white inner mark drawn by `mark`.
Image disc(double side, Color color, const std::function<void(Context&, double)>& mark, double scale = 2.0) {
  Context c(makeSize(side, side), scale);
  c.setFillColor(color);
  // Insetting by half a point on each side keeps the disc's edge inside the square canvas.
  c.fillEllipse(makeRect(0.5, 0.5, side - 1, side - 1));
  c.setFillColor(colorFromRGB255(255, 255, 255));
  c.setStrokeColor(colorFromRGB255(255, 255, 255));
  // Fill and stroke are already white, and `mark` gets the side length so it can scale its shape
  // to the disc.
  mark(c, side);
  return c.makeImage();
}

void boxMark(Context& c, double s) { c.fillRect(makeRect(s * 0.28, s * 0.3, s * 0.44, s * 0.4)); }
void tickMark(Context& c, double s) {
  c.setLineWidth(s * 0.1);
  c.strokePath(artwork::polyline({makePoint(s * 0.27, s * 0.52), makePoint(s * 0.44, s * 0.68), makePoint(s * 0.74, s * 0.34)}));
}
void loopMark(Context& c, double s) {
  c.setLineWidth(s * 0.1);
  c.strokeEllipse(makeRect(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
}

// A tab icon: 60 x 60 pixels (drawn at 25 points by the tab bar).
Image tabIcon(int kind, bool on) {
  // A scale of 1.0 makes points equal pixels, giving exactly 60 x 60 pixels.
  Context c(makeSize(60, 60), 1.0);
  const Color color = on ? colorFromRGB255(255, 255, 255) : kGrey;
  c.setFillColor(color);
  c.setStrokeColor(color);
  c.setLineWidth(4);
  if (kind == 0) {  // a cabinet: a grid of boxes
    // There are three 13-point boxes on a 15-point step, at y 8, 23 and 38; the last ends at 51.
    for (int i = 0; i < 3; ++i) c.strokeRect(makeRect(14, 8 + i * 15, 32, 13));
  } else if (kind == 1) {  // a parcel
    c.strokeRect(makeRect(10, 16, 40, 32));
    c.fillRect(makeRect(27, 16, 6, 32));
  } else {  // a person
    c.fillEllipse(makeRect(20, 6, 20, 20));
    c.fillPath(Path::roundedRect(makeRect(10, 30, 40, 24), 10));
  }
  return c.makeImage();
}

// A state stamp: a tilted rounded frame with its word.
Image stamp(const char* word, Color color) {
  Context c(makeSize(100, 60), 2.0);
  // The origin moves to the canvas centre (50, 30) before rotating by -0.25 radians, so the frame
  // and word, drawn around the origin, tilt about the centre.
  c.translateCTM(50, 30);
  c.rotateCTM(-0.25);
  c.setStrokeColor(color);
  c.setLineWidth(3);
  c.strokePath(Path::roundedRect(makeRect(-40, -18, 80, 36), 8));
  TextStyle style;
  style.font = Font::systemFont(18);
  style.color = color;
  style.alignment = TextAlignment::Center;
  drawText(c, word, makeRect(-40, -11, 80, 24), style);
  return c.makeImage();
}

Image placeholder(double side, Color ground) {
  Context c(makeSize(side, side), 2.0);
  c.setFillColor(ground);
  c.fillRect(makeRect(0, 0, side, side));
  c.setFillColor(colorFromRGB255(255, 255, 255));
  c.fillEllipse(makeRect(side * 0.3, side * 0.18, side * 0.4, side * 0.4));
  c.fillPath(Path::roundedRect(makeRect(side * 0.18, side * 0.62, side * 0.64, side * 0.3), side * 0.1));
  return c.makeImage();
}

// A tile's box icon: a white outline box, larger for larger boxes.
Image boxOutline(double fraction) {
  Context c(makeSize(24, 24), 2.0);
  c.setStrokeColor(colorFromRGB255(255, 255, 255));
  c.setLineWidth(2);
  // The box side is 22 points times `fraction`, centred horizontally and sitting 1 point above the
  // bottom. For example, 0.6 gives 13.2, starting at x 5.4. The second rectangle outlines the top
  // 30% as a lid.
  const double side = 22 * fraction;
  c.strokeRect(makeRect((24 - side) / 2, 24 - 1 - side, side, side));
  c.strokeRect(makeRect((24 - side) / 2, 24 - 1 - side, side, side * 0.3));
  return c.makeImage();
}

Image chevronRight() {
  return artwork::strokedLine(makeSize(10, 15), kGrey, 2, {makePoint(2, 1.5), makePoint(8, 7.5), makePoint(2, 13.5)});
}

Image scanIcon() {
  Context c(makeSize(24, 24), 2.0);
  c.setStrokeColor(colorFromRGB255(255, 255, 255));
  c.setLineWidth(2);
  c.strokeRect(makeRect(3, 3, 18, 18));
  c.fillRect(makeRect(0, 0, 0, 0));
  c.setFillColor(colorFromRGB255(255, 255, 255));
  // A 2-point bar across the middle of the frame.
  c.fillRect(makeRect(3, 11, 18, 2));
  return c.makeImage();
}

}  // namespace

bool drawAppArtwork(const std::filesystem::path& root,
                    const std::function<bool(const Image&, const std::filesystem::path&)>& write) {
  bool ok = true;
  struct Variant {
    const char* suffix;
    Size points;
    double scale;
  };
  const Variant variants[] = {{"-667h@2x", makeSize(375, 667), 2},
                              {"-568h@2x", makeSize(320, 568), 2},
                              {"-736h@3x", makeSize(414, 736), 3},
                              {"@2x", makeSize(320, 480), 2}};
  for (const auto& v : variants) {
    for (int page = 0; page < 3; ++page) {
      const std::string name = "guide" + std::to_string(page + 1) + v.suffix + ".png";
      // The write runs before `ok` is checked, so one failure does not skip the remaining
      // pictures.
      ok = write(guidePage(v.points, v.scale, page), root / name) && ok;
    }
  }
  const char* tabs[] = {"menu_eq", "menu_kystis", "menu_myself"};
  for (int i = 0; i < 3; ++i) {
    // Each tab gets a grey off icon and a white "_on" icon.
    ok = write(tabIcon(i, false), root / (std::string(tabs[i]) + ".png")) && ok;
    ok = write(tabIcon(i, true), root / (std::string(tabs[i]) + "_on.png")) && ok;
  }
  const Color orange = colorFromRGB255(240, 150, 60);
  const Color green = colorFromRGB255(80, 180, 100);
  const Color purple = colorFromRGB255(133, 113, 152);
  // Each mark comes as a 32-point disc and a 22-point "is_" disc in the same colour.
  ok = write(disc(32, orange, boxMark), root / "loading_icon@2x.png") && ok;
  ok = write(disc(32, green, tickMark), root / "takeing_icon@2x.png") && ok;
  ok = write(disc(32, purple, loopMark), root / "recycling_icon@2x.png") && ok;
  ok = write(disc(22, purple, loopMark), root / "is_recycling_icon@2x.png") && ok;
  ok = write(disc(22, green, tickMark), root / "is_takeing_icon@2x.png") && ok;
  ok = write(disc(22, orange, boxMark), root / "is_loading_icon@2x.png") && ok;
  ok = write(stamp("已取件", green), root / "take_state@2x.png") && ok;
  ok = write(stamp("已回收", purple), root / "recycling_state@2x.png") && ok;
  // Three outline sizes at 1.0, 0.8 and 0.6 of the canvas distinguish big, middle and small boxes.
  ok = write(boxOutline(1.0), root / "eq_big@2x.png") && ok;
  ok = write(boxOutline(0.8), root / "eq_middle@2x.png") && ok;
  ok = write(boxOutline(0.6), root / "eq_small@2x.png") && ok;
  ok = write(chevronRight(), root / "more@2x.png") && ok;
  ok = write(scanIcon(), root / "scanning@2x.png") && ok;
  ok = write(placeholder(60, colorFromRGB255(215, 215, 215)), root / "default_image@2x.png") && ok;
  ok = write(placeholder(60, kTeal), root / "user_head@2x.png") && ok;
  ok = write(placeholder(60, colorFromRGB255(236, 236, 236)), root / "logo@2x.png") && ok;
  return ok;
}
