/*
 * Tests of the drawing context: each test draws into a fresh Context and then samples single
 * points with colorAt, comparing them with expected colours within a small tolerance rather than
 * matching whole images. The drawing table runs every case on its own 64 x 64 context, so no clip,
 * transform or blend state carries from one case to the next. Later tests cover dashes, blurred
 * shadows, point-to-pixel scaling, image drawing and orientation, alpha masks, the current-context
 * stack of image contexts, and a combined overlay that can also be written out as a PNG.
 */
#include "platform/graphics/context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace platform::graphics {
namespace {

// Two 8-bit steps, so rounding in stored pixel values does not fail an otherwise correct colour.
constexpr double kTolerance = 2.0 / 255.0;

// Samples one point and checks it with nearlyEqual at kTolerance; on failure the message carries
// the label, the point and all four channels of the colour found.
void expectColor(const Context& c, Point p, Color expected, const char* what) {
  const Color got = c.colorAt(p);
  EXPECT_TRUE(nearlyEqual(got, expected, kTolerance))
      << what << " at (" << p.x << ", " << p.y << "): got " << got.red << " " << got.green << " "
      << got.blue << " " << got.alpha;
}

struct Probe {
  Point at;
  Color expected;
};

// The draw member is a plain function pointer, so the lambdas in the table must capture nothing;
// halfRed is used only in the probe lists, never inside a lambda.
struct DrawCase {
  const char* name;
  void (*draw)(Context&);
  std::vector<Probe> probes;
};

TEST(ContextTest, DrawingTable) {
  const Color halfRed = withAlpha(kRedColor, 0.5);
  const DrawCase cases[] = {
      {"fill rect",
       [](Context& c) {
         c.setFillColor(kRedColor);
         // The rect spans x 10 to 30, so the probe at 30.5 lies just past its right edge and must
         // stay clear.
         c.fillRect(makeRect(10, 10, 20, 20));
       },
       {{{15, 15}, kRedColor}, {{5, 5}, kClearColor}, {{30.5, 15}, kClearColor}}},
      {"stroke width centres on the path",
       [](Context& c) {
         c.setStrokeColor(kBlueColor);
         c.setLineWidth(4);
         // A 4-wide stroke centred on the left edge x = 10 covers x 8 to 12: the probes at 9 and
         // 11 fall inside it, those at 7 and 13 outside.
         c.strokeRect(makeRect(10, 10, 40, 40));
       },
       {{{9, 30}, kBlueColor}, {{11, 30}, kBlueColor}, {{13, 30}, kClearColor}, {{7, 30}, kClearColor}}},
      {"non-zero fills nested same-direction rects",
       [](Context& c) {
         Path p;
         p.addRect(makeRect(0, 0, 60, 60));
         p.addRect(makeRect(20, 20, 20, 20));
         c.setFillColor(kGreenColor);
         // The inner point (30, 30) lies inside both rects, a winding count of 2; under non-zero
         // that is still filled.
         c.fillPath(p, FillRule::NonZero);
       },
       {{{30, 30}, kGreenColor}, {{10, 10}, kGreenColor}}},
      {"even-odd leaves the hole",
       [](Context& c) {
         Path p;
         p.addRect(makeRect(0, 0, 60, 60));
         p.addRect(makeRect(20, 20, 20, 20));
         c.setFillColor(kGreenColor);
         // Under even-odd the same point is crossed twice, an even count, so the inner rect stays
         // a hole while (10, 10) inside only the outer one is filled.
         c.fillPath(p, FillRule::EvenOdd);
       },
       {{{30, 30}, kClearColor}, {{10, 10}, kGreenColor}}},
      {"clip to rect limits a fill",
       [](Context& c) {
         c.clipToRect(makeRect(0, 0, 20, 64));
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 64, 64));
       },
       {{{10, 10}, kRedColor}, {{30, 10}, kClearColor}}},
      {"clip to an infinite rect keeps everything",
       [](Context& c) {
         // An infinite clip leaves the fill unlimited, so even the corners (1, 1) and (63, 63) are
         // red.
         c.clipToRect(infiniteRect());
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 64, 64));
       },
       {{{1, 1}, kRedColor}, {{63, 63}, kRedColor}}},
      {"clip to ellipse path",
       [](Context& c) {
         // The ellipse is inscribed in the 64 x 64 square, so the corner point (2, 2) lies outside
         // it.
         c.clipToPath(Path::ellipse(makeRect(0, 0, 64, 64)));
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 64, 64));
       },
       {{{32, 32}, kRedColor}, {{2, 2}, kClearColor}}},
      {"restore drops clip and colour",
       [](Context& c) {
         c.saveGState();
         c.clipToRect(makeRect(0, 0, 10, 10));
         c.setFillColor(kRedColor);
         c.restoreGState();
         // After restore the fill colour is the default again and the 10 x 10 clip is gone, so
         // (40, 40), outside that clip, comes out black.
         c.fillRect(makeRect(0, 0, 64, 64));
       },
       {{{40, 40}, kBlackColor}}},
      {"translate and scale the CTM",
       [](Context& c) {
         c.saveGState();
         c.translateCTM(32, 32);
         c.scaleCTM(2, 2);
         c.setFillColor(kBlueColor);
         // With translate then scale, the 5 x 5 rect maps to 32..42 on both axes: 35 and 41 fall
         // inside, 31 and 43 outside.
         c.fillRect(makeRect(0, 0, 5, 5));
         c.restoreGState();  // probes below are in the original space
       },
       {{{35, 35}, kBlueColor}, {{41, 41}, kBlueColor}, {{43, 43}, kClearColor}, {{31, 31}, kClearColor}}},
      {"global alpha",
       [](Context& c) {
         c.setAlpha(0.5);
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 64, 64));
       },
       {{{10, 10}, halfRed}}},
      {"copy replaces under the shape",
       [](Context& c) {
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 64, 64));
         c.setBlendMode(BlendMode::Copy);
         c.setFillColor(withAlpha(kBlueColor, 0.5));
         // Copy writes the half-blue source as it is instead of blending it over the red, so the
         // left half ends at alpha 0.5 and the untouched right half stays red.
         c.fillRect(makeRect(0, 0, 32, 64));
       },
       {{{10, 10}, withAlpha(kBlueColor, 0.5)}, {{50, 10}, kRedColor}}},
      {"clear mode and clearRect",
       [](Context& c) {
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 64, 64));
         c.clearRect(makeRect(0, 0, 10, 10));
         c.setBlendMode(BlendMode::Clear);
         // Both ways of clearing leave transparent pixels; (30, 30) is hit by neither and keeps
         // the red.
         c.fillRect(makeRect(50, 50, 14, 14));
       },
       {{{5, 5}, kClearColor}, {{55, 55}, kClearColor}, {{30, 30}, kRedColor}}},
      {"linear gradient ends pad",
       [](Context& c) {
         // By default the end colours extend beyond both points, and halfway between them the mix
         // is half red, half blue.
         c.drawLinearGradient(Gradient::evenlySpaced({kRedColor, kBlueColor}), makePoint(16.5, 0),
                              makePoint(48.5, 0));
       },
       {{{2, 10}, kRedColor}, {{62, 10}, kBlueColor}, {{32, 10}, makeColor(0.5, 0, 0.5)}}},
      {"linear gradient without extension",
       [](Context& c) {
         // With only the after-end option, points before the start are left untouched while points
         // past the end still take blue.
         c.drawLinearGradient(Gradient::evenlySpaced({kRedColor, kBlueColor}), makePoint(16, 0),
                              makePoint(48, 0), kGradientDrawsAfterEnd);
       },
       {{{2, 10}, kClearColor}, {{62, 10}, kBlueColor}}},
      {"radial gradient centre and rim",
       [](Context& c) {
         // Both circles share a centre: within radius 10 the colour is the first stop (36 is 3.5
         // away), and beyond radius 20 the last stop carries on to the corner (2, 2).
         c.drawRadialGradient(Gradient::evenlySpaced({kWhiteColor, kBlackColor}),
                              makePoint(32.5, 32.5), 10, makePoint(32.5, 32.5), 20);
       },
       {{{32.5, 32.5}, kWhiteColor}, {{36, 32.5}, kWhiteColor}, {{2, 2}, kBlackColor}}},
      {"transparency layer composites once",
       [](Context& c) {
         // Inside the layer both rects are opaque red, overlap included; the layer is then
         // composited once at 0.5, so the single and the doubled areas come out the same.
         c.beginTransparencyLayer(0.5);
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(0, 0, 40, 40));
         c.fillRect(makeRect(20, 20, 40, 40));  // overlap must not darken
         c.endTransparencyLayer();
       },
       {{{10, 10}, halfRed}, {{30, 30}, halfRed}, {{50, 10}, kClearColor}}},
      {"antialiasing off gives hard edges",
       [](Context& c) {
         // Without antialiasing a pixel is either in or out: the one at 10.5 is fully red although
         // the edge at 10.3 covers only part of it, and the pixel at 30.5 is clear despite partial
         // coverage by the edge at 30.3.
         c.setShouldAntialias(false);
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(10.3, 10.3, 20, 20));
       },
       {{{10.5, 10.5}, kRedColor}, {{30.5, 20}, kClearColor}}},
      {"shadow falls at the offset",
       [](Context& c) {
         // A zero-blur shadow is the shape moved by the offset: 5..25 becomes 25..45, so (40, 40)
         // is black, (55, 55) clear, and (15, 15) shows the red shape itself.
         c.setShadow(makeSize(20, 20), 0, kBlackColor);
         c.setFillColor(kRedColor);
         c.fillRect(makeRect(5, 5, 20, 20));
       },
       {{{15, 15}, kRedColor}, {{40, 40}, kBlackColor}, {{55, 55}, kClearColor}}},
  };
  // Each case gets a fresh context, and the trace names the case in any failure from its probes.
  for (const DrawCase& dc : cases) {
    SCOPED_TRACE(dc.name);
    Context c(makeSize(64, 64));
    dc.draw(c);
    for (const Probe& p : dc.probes) expectColor(c, p.at, p.expected, dc.name);
  }
}

TEST(ContextTest, DashesLeaveGaps) {
  Context c(makeSize(64, 8));
  c.setStrokeColor(kBlackColor);
  c.setLineWidth(4);
  c.setLineDash(0, {10, 10});
  Path line;
  line.moveTo(makePoint(0, 4));
  line.addLineTo(makePoint(64, 4));
  // Dashes of 10 on and 10 off from phase 0: x 0..10 is drawn and x 10..20 is a gap.
  c.strokePath(line);
  expectColor(c, makePoint(5, 4), kBlackColor, "dash");
  expectColor(c, makePoint(15, 4), kClearColor, "gap");
  c.setLineDash(0, {-1, 0});  // invalid dashes draw solid rather than break the context
  // Stroking the same line again without dashes fills the gap at x 15.
  c.strokePath(line);
  expectColor(c, makePoint(15, 4), kBlackColor, "solid");
}

TEST(ContextTest, BlurredShadowSpreadsAndFades) {
  Context c(makeSize(100, 100));
  // Zero offset with blur 10 spreads the shadow evenly around the 30..70 square.
  c.setShadow(makeSize(0, 0), 10, kBlackColor);
  c.setFillColor(kWhiteColor);
  c.fillRect(makeRect(30, 30, 40, 40));
  // Three points outside the left edge the blur has faded only part way; 28 points away at (2, 2)
  // nothing is left.
  const Color justOutside = c.colorAt(makePoint(27, 50));
  EXPECT_GT(justOutside.alpha, 0.1);
  EXPECT_LT(justOutside.alpha, 0.9);
  EXPECT_EQ(c.colorAt(makePoint(2, 2)).alpha, 0.0);
  expectColor(c, makePoint(50, 50), kWhiteColor, "shape stays on top");
}

TEST(ContextTest, ScaleMapsPointsToPixels) {
  // Pixel sizes are points times scale: 10.5 x 2 = 21 and 20 x 2 = 40.
  Context c(makeSize(10.5, 20), 2.0);
  EXPECT_EQ(c.pixelWidth(), 21);
  EXPECT_EQ(c.pixelHeight(), 40);
  c.setFillColor(kRedColor);
  // A 1 x 1 point rect at scale 2 covers pixels 0 and 1 on each axis, so pixel (1, 1) is red and
  // (2, 2) is clear.
  c.fillRect(makeRect(0, 0, 1, 1));
  EXPECT_TRUE(nearlyEqual(c.pixelColor(1, 1), kRedColor));
  EXPECT_EQ(c.pixelColor(2, 2).alpha, 0.0);
  const Image image = c.makeImage();
  EXPECT_EQ(image.scale(), 2.0);
  EXPECT_EQ(image.size(), makeSize(10.5, 20));

  // A negative width and an infinite height leave no pixels; drawing is then ignored and the image
  // is null.
  Context degenerate(makeSize(-5, std::numeric_limits<double>::infinity()));
  degenerate.fillRect(makeRect(0, 0, 10, 10));  // ignored, no crash
  EXPECT_EQ(degenerate.pixelWidth(), 0);
  EXPECT_TRUE(degenerate.makeImage().isNull());
}

TEST(ContextTest, ImagesDrawScaledOrientedAndFlipped) {
  // 2x1 source: red on the left, blue on the right.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
  const Image image = Image::fromPixels(2, 1, PixelFormat::RGBA8, rgba);
  ASSERT_FALSE(image.isNull());

  Context c(makeSize(40, 40));
  // The 2 x 1 source stretched over 40 x 20 puts each source pixel over one 20-point half.
  c.drawImage(image, makeRect(0, 0, 40, 20));
  expectColor(c, makePoint(5, 10), kRedColor, "left half");
  expectColor(c, makePoint(35, 10), kBlueColor, "right half");

  // Shown turned clockwise: the left column becomes the top row.
  Context turned(makeSize(20, 40));
  turned.drawImage(image.withOrientation(ImageOrientation::Right), makeRect(0, 0, 20, 40));
  expectColor(turned, makePoint(10, 5), kRedColor, "top after turning right");
  expectColor(turned, makePoint(10, 35), kBlueColor, "bottom after turning right");

  const std::uint8_t column[] = {255, 0, 0, 255, 0, 0, 255, 255};  // red above blue
  const Image tall = Image::fromPixels(1, 2, PixelFormat::RGBA8, column);
  Context flipped(makeSize(20, 40));
  // The last argument flips the image vertically, so the red top row lands at the bottom.
  flipped.drawImage(tall, makeRect(0, 0, 20, 40), true);
  expectColor(flipped, makePoint(10, 5), kBlueColor, "flipped top");
  expectColor(flipped, makePoint(10, 35), kRedColor, "flipped bottom");

  Context nothing(makeSize(10, 10));
  nothing.drawImage(Image(), makeRect(0, 0, 10, 10));
  expectColor(nothing, makePoint(5, 5), kClearColor, "null image draws nothing");
}

TEST(ContextTest, ImageMaskClipsByAlphaUntilRestored) {
  // An 8x8 mask whose alpha is `opaque(x, y)` (black pixels; only alpha counts).
  const auto maskImage = [](auto opaque) {
    std::vector<std::uint8_t> rgba(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) rgba[std::size_t(y * 8 + x) * 4 + 3] = opaque(x, y) ? 255 : 0;
    return Image::fromPixels(8, 8, PixelFormat::RGBA8, rgba.data());
  };
  // Each of the 8 mask columns spans 5 points of the 40-point-wide rect, so the opaque columns
  // 0..3 cover x 0..20.
  const Image mask = maskImage([](int x, int) { return x < 4; });  // opaque on the left
  ASSERT_FALSE(mask.isNull());

  Context c(makeSize(40, 40), 2);
  c.saveGState();
  c.translateCTM(0, 10);  // the mask follows the transform in force when clipping
  // Under the translation the mask rect lands at y 10..30 in untranslated space, which is where
  // the probes below expect it.
  c.clipToMask(makeRect(0, 0, 40, 20), mask);
  c.translateCTM(0, -10);
  c.setFillColor(kRedColor);
  c.fillRect(makeRect(0, 0, 40, 40));
  expectColor(c, makePoint(5, 20), kRedColor, "under the opaque half");
  expectColor(c, makePoint(35, 20), kClearColor, "under the clear half");
  expectColor(c, makePoint(5, 5), kClearColor, "outside the mask's rect");

  // A second mask intersects with the first.
  c.saveGState();
  // The CTM is back to identity here, so this mask also covers y 10..30 and is opaque only in its
  // top half, y 10..20.
  c.clipToMask(makeRect(0, 10, 40, 20), maskImage([](int, int y) { return y < 4; }));  // opaque above
  c.setFillColor(kBlueColor);
  c.fillRect(makeRect(0, 0, 40, 40));
  expectColor(c, makePoint(5, 15), kBlueColor, "inside both masks");
  // At (5, 25) the second mask blocks the blue, so the red from the first fill shows through.
  expectColor(c, makePoint(5, 25), kRedColor, "outside the second mask");
  c.restoreGState();
  c.restoreGState();

  c.setFillColor(kGreenColor);
  // (35, 35) lies under the clear half of the first mask, so green there proves both masks are
  // gone.
  c.fillRect(makeRect(30, 30, 10, 10));
  expectColor(c, makePoint(35, 35), kGreenColor, "restored: no mask");

  Context none(makeSize(10, 10));
  none.clipToMask(makeRect(0, 0, 10, 10), Image());
  none.setFillColor(kRedColor);
  none.fillRect(makeRect(0, 0, 10, 10));
  expectColor(none, makePoint(5, 5), kClearColor, "a null mask lets nothing through");
}

TEST(ContextTest, CurrentContextStackAndImageContexts) {
  EXPECT_EQ(currentContext(), nullptr);
  // An 8 x 8 context at scale 2 yields a 16-pixel-wide image; the image must be taken before
  // endImageContext pops the context.
  beginImageContext(makeSize(8, 8), false, 2.0);
  Context* c = currentContext();
  ASSERT_NE(c, nullptr);
  c->setFillColor(kGreenColor);
  c->fillRect(makeRect(0, 0, 8, 8));
  const Image image = imageFromCurrentImageContext();
  endImageContext();
  EXPECT_EQ(currentContext(), nullptr);
  EXPECT_EQ(image.pixelWidth(), 16);
  EXPECT_TRUE(nearlyEqual(image.pixelColor(3, 3), kGreenColor));
  endImageContext();  // unbalanced: ignored
  EXPECT_TRUE(imageFromCurrentImageContext().isNull());
}

// The drawing a progress overlay needs, together in one picture: a radial
// dimming overlay, a rounded translucent box with a soft shadow, a
// progress ring (even-odd clip plus a wedge) and a filled check mark.
TEST(ContextTest, ProgressOverlaySnapshot) {
  Context c(makeSize(200, 200), 2.0);
  const Color base = kBlackColor;
  Gradient dim{{{0, withAlpha(base, 0)}, {0.5, withAlpha(base, 0.4)}, {1, withAlpha(base, 0.5)}}};
  // The overlay runs from radius 50 to 0.66 x 200 = 132; (1, 1) is about 140 from the centre, past
  // the end, so it takes the last stop at alpha 0.5.
  c.drawRadialGradient(dim, makePoint(100, 100), 50, makePoint(100, 100), 0.66 * 200);

  c.saveGState();
  // The shadow is set only between save and restore, so the ring and the check mark drawn later
  // cast none.
  c.setShadow(makeSize(0, 0), 15, withAlpha(kBlackColor, 0.5));
  c.setFillColor(whiteColor(0, 0.75));
  c.fillPath(Path::roundedRect(makeRect(40, 40, 120, 120), 10));
  c.restoreGState();

  const Rect outer = makeRect(80, 50, 40, 40);
  // Insetting by 8 gives a hole of radius 12 inside the outer radius 20; the even-odd clip keeps
  // only the band between them.
  const Rect hole = inset(outer, 8, 8);
  Path ring = Path::ellipse(outer);
  ring.addEllipse(hole);
  c.saveGState();
  c.clipToPath(ring, FillRule::EvenOdd);
  c.setFillColor(whiteColor(1, 0.2));
  c.fillRect(outer);
  Path wedge;
  wedge.moveTo(center(outer));
  // The wedge sweeps from -pi/2 to 0, a quarter turn from 12 to 3 o'clock; (112, 62) is 12 right
  // and 8 up of the centre (100, 70), about 14.4 away, inside the band.
  wedge.addArc(center(outer), 20, -std::numbers::pi / 2, -std::numbers::pi / 2 + 2 * std::numbers::pi * 0.25, true);
  wedge.close();
  c.setFillColor(kWhiteColor);
  c.fillPath(wedge);
  c.restoreGState();

  Path check;
  const double pts[][2] = {{434.442, 58.997}, {195.559, 297.881}, {77.554, 179.88},
                           {0, 257.438}, {195.559, 453.003}, {512, 136.551}};
  // Scales points from a 512-unit square to 37 points placed at (82, 105): for example (0,
  // 257.438) maps to (82, about 123.6).
  for (const auto& p : pts) check.addLineTo(makePoint(82 + 37 * p[0] / 512, 105 + 37 * p[1] / 512));
  check.close();
  c.setFillColor(kWhiteColor);
  c.fillPath(check);

  // The box (0.75) lies over its own shadow, as shadows are cast under shapes.
  EXPECT_GT(c.colorAt(makePoint(100, 70)).alpha, 0.75);
  expectColor(c, makePoint(112, 62), kWhiteColor, "ring filled from 12 to 3 o'clock");
  EXPECT_LT(c.colorAt(makePoint(88, 62)).red, 0.5);  // the rest of the ring is only tinted
  // (30, 100) is 10 points left of the box, reached only by the blurred shadow.
  EXPECT_GT(c.colorAt(makePoint(30, 100)).alpha, 0.0);   // shadow beyond the box
  EXPECT_LT(c.colorAt(makePoint(30, 100)).alpha, 0.75);
  expectColor(c, makePoint(1, 1), withAlpha(kBlackColor, 0.5), "overlay beyond the end radius");

  // The picture is written out only when the environment names a directory.
  if (const char* dir = std::getenv("COURIER_ARTIFACT_DIR")) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(c.makeImage().writePNG(std::filesystem::path(dir) / "graphics_overlay.png"));
  }
}

}  // namespace
}  // namespace platform::graphics
