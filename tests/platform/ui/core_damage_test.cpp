// Repainting only what changed: after each kind of change, the frame
// painted from the last one matches a frame painted afresh, and images
// handed out earlier keep their pixels.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/graphics/context.h"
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

}  // namespace
}  // namespace platform::ui::testing
