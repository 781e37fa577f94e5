/*
 * Builds and drives the compass's layer tree: rotateLayer_ holds either baseLayer_ (the disc with
 * ticks, arrow and letter) or imageLayer_, and turning the compass only changes rotateLayer_'s
 * transform inside a transaction. setDegree and setImage rely on layers made in initWithFrame, so
 * they must run after it. A tap recognizer, holding the view weakly, calls onCompassTapped, which
 * forwards to the delegate only if the delegate is still alive and answers. The accessibility
 * label is rebuilt at setup and on every accepted degree change.
 */
#include "map/controls/dz_compass_view.h"

#include <cmath>

#include "platform/graphics/font.h"
#include "platform/graphics/path.h"
#include "platform/ui/layers/shape_layer.h"
#include "platform/ui/layers/text_layer.h"
#include "platform/ui/layers/transaction.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

// degree_ starts at 0, so a requested 0 is skipped by setDegree's threshold and leaves the rose
// untransformed.
std::shared_ptr<DZCompassView> DZCompassView::compassViewWithDegree(float degree) {
  auto compass = View::create<DZCompassView>({{0, 0}, {kDZCompassSide, kDZCompassSide}});
  compass->setDegree(degree);
  return compass;
}

void DZCompassView::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  // Its tap turns the map back to north.
  setIsAccessibilityElement(true);
  setAccessibilityTraits(ui::kAccessibilityTraitButton);
  updateAccessibilityLabel();
  // The radius comes from the width alone, so a square frame is assumed: 36 x 36 gives r = 18 and
  // centre (18, 18).
  const double screenScale = ui::Screen::mainScreen().scale();
  const g::Rect b = bounds();
  const double r = b.size.width / 2;
  const g::Point centre{g::midX(b), g::midY(b)};

  rotateLayer_ = ui::Layer::layer();
  rotateLayer_->setFrame(b);
  baseLayer_ = ui::Layer::layer();
  baseLayer_->setFrame(b);
  baseLayer_->setBackgroundColor(g::makeColor(0, 0, 0, 0.8));
  // A corner radius of half the side rounds the square into a disc (18 for a 36-point side).
  baseLayer_->setCornerRadius(std::ceil(r));
  baseLayer_->setContentsScale(screenScale);

  auto ticks = ui::Layer::create<ui::ShapeLayer>();
  ticks->setFrame(b);
  ticks->setCornerRadius(std::ceil(r));
  ticks->setContentsScale(screenScale);
  g::Path tickPath;
  // With a 22.5-degree step this gives 360 / 22.5 = 16 ticks.
  const int count = static_cast<int>(360 / scale_);
  for (int i = 0; i < count; ++i) {
    // The first tick points straight up; angles grow clockwise on screen.
    const double angle = (i * scale_ - 90) * M_PI / 180;
    // Each tick runs radially from r - 5 to r - 1, so from 13 to 17 points out from the centre
    // when r = 18.
    tickPath.moveTo({centre.x + (r - 5) * std::cos(angle), centre.y + (r - 5) * std::sin(angle)});
    tickPath.addLineTo({centre.x + (r - 1) * std::cos(angle), centre.y + (r - 1) * std::sin(angle)});
  }
  ticks->setPath(tickPath);
  ticks->setStrokeColor(g::kWhiteColor);
  ticks->setFillColor(g::kClearColor);

  auto arrow = ui::Layer::create<ui::ShapeLayer>();
  arrow->setBounds({{0, 0}, {11, 11}});
  // The 11-point triangle is placed 5.5 above centre so it lies in the upper half with its apex
  // upward, leaving room for the letter just below centre.
  arrow->setPosition({centre.x, centre.y - 5.5});
  arrow->setContentsScale(screenScale);
  g::Path arrowPath;
  arrowPath.moveTo({5.5, 0});
  arrowPath.addLineTo({0, 11});
  arrowPath.addLineTo({11, 11});
  arrowPath.close();
  arrow->setPath(arrowPath);
  arrow->setFillColor(g::makeColor(1, 0, 0));

  auto letter = ui::Layer::create<ui::TextLayer>();
  letter->setBounds({{0, 0}, {11, 12}});
  letter->setPosition({centre.x, centre.y + 6 - 1});
  letter->setContentsScale(screenScale);
  letter->setString(nString_);
  letter->setFont(g::Font::boldSystemFont(fontSize_));
  letter->setFontSize(fontSize_);
  letter->setForegroundColor(g::kWhiteColor);
  letter->setAlignmentMode(g::TextAlignment::Center);

  baseLayer_->addSublayer(ticks);
  baseLayer_->addSublayer(arrow);
  baseLayer_->addSublayer(letter);
  rotateLayer_->addSublayer(baseLayer_);
  layer()->addSublayer(rotateLayer_);

  // A weak capture avoids a cycle: the view keeps the recognizer, which keeps the closure. A tap
  // after the view is gone does nothing.
  std::weak_ptr<DZCompassView> weak = std::static_pointer_cast<DZCompassView>(sharedView());
  tap_ = ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->onCompassTapped();
  });
  addGestureRecognizer(tap_);
}

void DZCompassView::setDegree(float degree, bool animated, double duration) {
  // The early return also skips the accessibility update, so the label keeps the last accepted
  // value.
  if (std::fabs(degree - degree_) < 0.000001f) return;
  degree_ = degree;
  updateAccessibilityLabel();
  ui::Transaction::begin();
  // When not animated, implicit actions are disabled so the rotation applies at once and the
  // duration is ignored.
  ui::Transaction::setDisableActions(!animated);
  ui::Transaction::setAnimationDuration(duration);
  // Rotation about the z axis, in radians: 90 degrees becomes pi / 2.
  rotateLayer_->setTransform(g::makeRotation3D(degree / 180.0 * M_PI, 0, 0, 1));
  ui::Transaction::commit();
}

void DZCompassView::updateAccessibilityLabel() {
  // Where the north arrow points, clockwise from straight up.
  const long turned = std::lround(std::fmod(std::fmod(static_cast<double>(degree_), 360) + 360, 360)) % 360;
  setAccessibilityLabel(accessibilityName_ + " " + nString_ + " " + std::to_string(turned) + "°");
}

// The view is moved through its centre, so origin (10, 20) on a 36 x 36 compass gives centre (28,
// 38).
void DZCompassView::updateOrigin(g::Point origin) {
  const g::Rect b = bounds();
  setCenter({origin.x + b.size.width / 2, origin.y + b.size.height / 2});
}

void DZCompassView::setImage(const g::Image& image) {
  // Images are compared by bitmap, so setting the same bitmap again is a no-op.
  if (image.bitmap() == image_.bitmap()) return;
  image_ = image;
  ui::Transaction::begin();
  // Actions are off so swapping the rose and the image is never animated.
  ui::Transaction::setDisableActions(true);
  if (!image.isNull()) {
    baseLayer_->removeFromSuperlayer();
    if (!imageLayer_) {
      imageLayer_ = ui::Layer::layer();
      rotateLayer_->addSublayer(imageLayer_);
    }
    imageLayer_->setContents(image);
    imageLayer_->setBounds({{0, 0}, image.size()});
    // The view, rotateLayer_ and imageLayer_ are all refitted to the image's size, so rotation
    // stays about the image's centre.
    setBounds(imageLayer_->bounds());
    rotateLayer_->setFrame(bounds());
    imageLayer_->setPosition({g::midX(bounds()), g::midY(bounds())});
  } else {
    if (imageLayer_) imageLayer_->removeFromSuperlayer();
    imageLayer_.reset();
    // The disc's own bounds (36 x 36 as built) restore the original size before baseLayer_ is put
    // back.
    setBounds(baseLayer_->bounds());
    rotateLayer_->setFrame(bounds());
    rotateLayer_->addSublayer(baseLayer_);
  }
  ui::Transaction::commit();
}

void DZCompassView::onCompassTapped() {
  // The delegate is weak, so a released delegate makes the tap do nothing.
  auto delegate = delegate_.lock();
  if (delegate && delegate->answersDidCompassViewTapped()) delegate->didCompassViewTapped();
}

}  // namespace courier::map
