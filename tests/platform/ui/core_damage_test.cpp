// Repainting only what changed: after each kind of change, the frame
// painted from the last one matches a frame painted afresh, and images
// handed out earlier keep their pixels.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/graphics/context.h"
#include "platform/ui/layers/frame_damage.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

using CoreDamageTest = CoreTest;

// Draws a disc of its colour: its contents are redrawn in place.
class DiscView : public View {
 public:
  g::Color color = g::kRedColor;
  void drawRect(const g::Rect&, g::Context& context) override {
    context.setFillColor(color);
    context.fillEllipse(bounds());
  }
};

std::shared_ptr<View> box(const g::Rect& frame, g::Color color) {
  auto v = View::create<View>(frame);
  v->setBackgroundColor(color);
  return v;
}

std::vector<std::uint8_t> bytesOf(const g::Image& image) {
  const auto* p = image.bytes();
  return {p, p + image.stride() * static_cast<std::size_t>(image.pixelHeight())};
}

TEST_F(CoreDamageTest, IncrementalFramesMatchFullFrames) {
  auto a = box(g::makeRect(10, 40, 100, 100), g::kRedColor);
  auto b = box(g::makeRect(60, 90, 100, 100), g::kBlueColor);
  auto parent = box(g::makeRect(150, 300, 120, 120), g::kGreenColor);
  auto child = box(g::makeRect(80, 80, 100, 100), g::kBlackColor);  // reaches outside its parent
  parent->addSubview(child);
  auto disc = View::create<DiscView>(g::makeRect(200, 40, 80, 80));
  auto twin = View::create<DiscView>(g::makeRect(200, 140, 80, 80));  // same size: shares surfaces
  twin->color = g::kBlueColor;
  auto shadowed = box(g::makeRect(40, 500, 80, 80), g::kWhiteColor);
  shadowed->layer()->setShadowOpacity(1);
  shadowed->layer()->setShadowRadius(6);
  auto shadowChild = box(g::makeRect(10, 10, 20, 20), g::kRedColor);
  shadowed->addSubview(shadowChild);
  for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{a, b, parent, disc, twin, shadowed}) {
    window_->addSubview(v);
  }

  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"move", [&] { a->setFrame(g::makeRect(30, 60, 100, 100)); }},
      {"recolour", [&] { b->setBackgroundColor(g::kYellowColor); }},
      {"ancestor opacity reaches a child outside it", [&] { parent->setAlpha(0.5); }},
      {"ancestor moves its child", [&] { parent->setCenter({220, 380}); }},
      {"order of siblings", [&] { window_->bringSubviewToFront(a.get()); }},
      {"hide", [&] { b->setHidden(true); }},
      {"remove", [&] { child->removeFromSuperview(); }},
      {"contents redrawn in place",
       [&] {
         disc->color = g::kGreenColor;
         disc->setNeedsDisplay();
       }},
      {"twin redrawn after its sibling",
       [&] {
         twin->color = g::kMagentaColor;
         twin->setNeedsDisplay();
         disc->color = g::kCyanColor;
         disc->setNeedsDisplay();
       }},
      {"change under a shadow", [&] { shadowChild->setFrame(g::makeRect(50, 50, 40, 40)); }},
      {"corner radius", [&] { parent->layer()->setCornerRadius(30); }},
  };
  display_->render();
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const auto before = bytesOf(display_->render());
    change();
    const auto incremental = bytesOf(display_->render());
    display_->invalidateFrame();
    const auto full = bytesOf(display_->render());
    EXPECT_NE(before, full) << "the change shows";
    EXPECT_TRUE(incremental == full) << "the repainted frame matches a fresh one";
  }
}

TEST_F(CoreDamageTest, ImagesHandedOutKeepTheirPixels) {
  auto a = box(g::makeRect(0, 0, 100, 100), g::kRedColor);
  window_->addSubview(a);
  const g::Image first = display_->render();
  const auto firstBytes = bytesOf(first);
  a->setBackgroundColor(g::kBlueColor);
  g::Image second = display_->render();
  EXPECT_EQ(bytesOf(first), firstBytes);
  EXPECT_TRUE(colorNear(screenColor(second, 50, 50), g::kBlueColor));
  // Nothing changed: the same picture again.
  const g::Image third = display_->render();
  EXPECT_EQ(bytesOf(third), bytesOf(second));
}

// A background is left out only where a view over it paints every pixel
// opaquely; wherever it would show, even in part, it is drawn. The cover
// sits in a clear container, as a view filling a screen often does. Each
// case repaints a screen that was green the frame before, so a background
// left out wrongly shows the green (or the window's white) instead.
TEST_F(CoreDamageTest, BackgroundsShowWhereTheViewOverThemLetsThemThrough) {
  const g::Rect screen = g::makeRect(0, 0, 375, 667);
  const g::Color halfway{0.5, 0, 0.5, 1};  // blue half over red
  struct Scene {
    View& window;
    View& under;
    View& container;
    View& cover;
  };
  struct Case {
    std::string name;
    std::function<void(Scene&)> setUp;
    g::Point at;
    g::Color expected;
  };
  const std::vector<Case> cases = {
      {"edge inside a pixel", [](Scene& s) { s.cover.setFrame(g::makeRect(0.25, 0, 375, 667)); }, {0.1, 300},
       halfway},
      {"translucent view", [](Scene& s) { s.cover.setAlpha(0.5); }, {100, 300}, halfway},
      {"translucent container", [](Scene& s) { s.container.setAlpha(0.5); }, {100, 300}, halfway},
      {"translucent background",
       [](Scene& s) { s.cover.setBackgroundColor(g::withAlpha(g::kBlueColor, 0.5)); }, {100, 300}, halfway},
      {"rounded corners", [](Scene& s) { s.cover.layer()->setCornerRadius(40); }, {1, 1}, g::kRedColor},
      {"turned", [](Scene& s) { s.cover.setTransform(g::makeRotation(0.05)); }, {1, 1}, g::kRedColor},
      {"hidden", [](Scene& s) { s.cover.setHidden(true); }, {100, 300}, g::kRedColor},
      // The cover reaches past the screen, but a view clips it with an edge
      // inside a pixel: there half of what lies beneath shows.
      {"clipped by the clear view between",
       [](Scene& s) {
         s.container.setFrame(g::makeRect(0, 0, 200.25, 667));
         s.container.setClipsToBounds(true);
         s.cover.setFrame(g::makeRect(-10, -10, 400, 700));
       },
       {200.1, 300}, halfway},
      {"clipped by the view beneath",  // half blue over half red over white
       [](Scene& s) {
         s.under.setFrame(g::makeRect(0, 0, 200.25, 667));
         s.under.setClipsToBounds(true);
         s.cover.setFrame(g::makeRect(-10, -10, 400, 700));
       },
       {200.1, 300}, g::Color{0.5, 0.25, 0.75, 1}},
      {"translucent window",
       [](Scene& s) {
         s.under.setHidden(true);
         s.window.setBackgroundColor(g::withAlpha(g::kWhiteColor, 0.5));
       },
       {100, 300}, g::Color{0.5, 0.5, 0.5, 1}},
      {"opaque all over", [](Scene&) {}, {0.1, 0.1}, g::kBlueColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->setBackgroundColor(g::kWhiteColor);
    auto under = box(screen, g::kRedColor);
    auto container = box(screen, g::kClearColor);
    auto cover = box(screen, g::kBlueColor);
    container->addSubview(cover);
    under->addSubview(container);
    window_->addSubview(under);
    auto before = box(screen, g::kGreenColor);
    window_->addSubview(before);
    display_->render();
    before->removeFromSuperview();
    Scene scene{*window_, *under, *container, *cover};
    c.setUp(scene);
    g::Image shot = display_->render();
    EXPECT_TRUE(colorNear(screenColor(shot, c.at.x, c.at.y), c.expected, 0.05));
    under->removeFromSuperview();
  }
}

// A view's picture is drawn into a pooled surface that another view of the
// same size drew into before: what the new drawing leaves untouched is clear.
TEST_F(CoreDamageTest, PooledSurfacesStartClear) {
  struct SquareView : View {
    void drawRect(const g::Rect&, g::Context& context) override {
      context.setFillColor(g::kRedColor);
      context.fillRect(bounds());
    }
  };
  const g::Rect frame = g::makeRect(40, 100, 120, 120);
  for (int round = 0; round < 3; ++round) {
    auto square = View::create<SquareView>(frame);
    square->setOpaque(false);
    square->setBackgroundColor(g::kClearColor);
    window_->addSubview(square);
    display_->snapshot();
    square->removeFromSuperview();
    display_->snapshot();
  }
  auto disc = View::create<DiscView>(frame);
  disc->color = g::kBlueColor;
  disc->setOpaque(false);
  disc->setBackgroundColor(g::kClearColor);
  window_->addSubview(disc);
  g::Image shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 100, 160), g::kBlueColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 42, 102), g::kWhiteColor));  // outside the disc: the window shows
  EXPECT_TRUE(colorNear(screenColor(shot, 158, 218), g::kWhiteColor));
}

// A picture of `size` points at scale 2, white with red squares at `squares`.
g::Image pictureWithSquares(g::Size size, const std::vector<g::Rect>& squares) {
  g::Context context(size, 2);
  context.setFillColor(g::kWhiteColor);
  context.fillRect(g::makeRect(0, 0, size.width, size.height));
  context.setFillColor(g::kRedColor);
  for (const g::Rect& square : squares) context.fillRect(square);
  return context.makeImage();
}

// A layer told where its new picture differs from the last is repainted
// there only: a change it leaves out stays off the screen until a full
// frame, and far-apart places stay apart (the screen between them is not
// repainted), however many there are.
TEST_F(CoreDamageTest, APictureChangedInPlacesIsRepaintedThereOnly) {
  auto view = View::create<View>(g::makeRect(0, 0, 300, 600));
  window_->addSubview(view);
  auto layer = std::make_shared<Layer>();
  layer->setFrame(g::makeRect(0, 0, 300, 600));
  view->layer()->addSublayer(layer);
  layer->setContents(pictureWithSquares({300, 600}, {}));
  display_->render();

  const g::Rect told = g::makeRect(10, 10, 20, 20);
  const g::Rect untold = g::makeRect(250, 550, 20, 20);
  layer->setContents(pictureWithSquares({300, 600}, {told, untold}), {told});
  g::Image shot = display_->render();
  EXPECT_TRUE(colorNear(screenColor(shot, 20, 20), g::kRedColor)) << "the place told is repainted";
  EXPECT_TRUE(colorNear(screenColor(shot, 260, 560), g::kWhiteColor)) << "only the place told is repainted";
  display_->invalidateFrame();
  shot = display_->render();
  EXPECT_TRUE(colorNear(screenColor(shot, 260, 560), g::kRedColor));

  // Changes in a row that the screen never showed add up.
  const g::Rect second = g::makeRect(100, 100, 10, 10);
  layer->setContents(pictureWithSquares({300, 600}, {told, untold, second}), {second});
  const g::Rect third = g::makeRect(100, 300, 10, 10);
  layer->setContents(pictureWithSquares({300, 600}, {told, untold, second, third}), {third});
  shot = display_->render();
  EXPECT_TRUE(colorNear(screenColor(shot, 105, 105), g::kRedColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 105, 305), g::kRedColor));

  // Thirty places apart: each repainted on its own, the damage no larger
  // than theirs.
  detail::FrameDamage damage;
  const std::vector<const Layer*> roots = {window_->layer().get()};
  damage.update(roots, {750, 1334}, 2);
  std::vector<g::Rect> places;
  for (int i = 0; i < 30; ++i) places.push_back(g::makeRect(10 + (i % 5) * 60, 10 + (i / 5) * 100, 20, 20));
  layer->setContents(pictureWithSquares({300, 600}, places), places);
  const detail::DamageList repainted = damage.update(roots, {750, 1334}, 2);
  double area = 0;
  for (const g::Rect& r : repainted) area += r.size.width * r.size.height;
  EXPECT_GT(repainted.size(), 1u);
  EXPECT_LT(area, 30 * 44.0 * 44.0 * 1.5) << "the screen between the places was repainted";
}

// Marks of a layer's rectangles join where they overlap or nearly touch,
// and stay apart otherwise, a dozen as much as two.
TEST_F(CoreDamageTest, MarkedRectanglesJoinOnlyWhereTheyNearlyTouch) {
  struct Case {
    const char* name;
    std::vector<g::Rect> marks;
    std::size_t expected;
  };
  std::vector<g::Rect> dozen;
  for (int i = 0; i < 12; ++i) dozen.push_back(g::makeRect(10, 10 + i * 50, 30, 20));
  const std::vector<Case> cases = {
      {"overlapping", {g::makeRect(0, 0, 20, 20), g::makeRect(10, 10, 20, 20)}, 1},
      {"a point apart", {g::makeRect(0, 0, 20, 20), g::makeRect(21, 0, 20, 20)}, 1},
      {"far apart", {g::makeRect(0, 0, 20, 20), g::makeRect(200, 300, 20, 20)}, 2},
      {"a dozen apart", dozen, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = std::make_shared<Layer>();
    layer->setFrame(g::makeRect(0, 0, 300, 700));
    layer->display();
    for (const g::Rect& mark : c.marks) layer->setNeedsDisplayInRect(mark);
    layer->display();
    EXPECT_EQ(layer->displayedRects().size(), c.expected);
  }
}

}  // namespace
}  // namespace platform::ui::testing
