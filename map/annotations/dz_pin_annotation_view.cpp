/*
 * Implements the stock pin marker: an image for each colour and lift state, a shadow image view
 * made on demand, hit testing narrowed to the pin's shape, and the animations the container
 * triggers for dropping in, lifting on drag and settling on release. Offsets pass through
 * transformPoint, which scales them by the a and b factors of the delegate's map transform; with
 * no delegate those factors are zero and points do not move. Each completion lambda holds the view
 * weakly, restores the unlifted image and detaches the shadow before it runs the caller's block. A
 * lift moves the model center at once, and a cancel reads the on-screen position to recover from a
 * half-finished lift.
 */
#include "map/annotations/dz_pin_annotation_view.h"

#include "map/services/dz_resource_reader.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/views/screen.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// Each animation carries its own completion (called once, on the main
// thread, whether or not it finished).
void setCompletion(ui::Animation& animation, std::function<void()> block) {
  // With an empty block, no completion is set at all.
  if (!block) return;
  animation.setCompletion([block = std::move(block)](bool) { block(); });
}

g::Point sub(g::Point a, g::Point b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

// Any value other than red or green, including an out-of-range one, gets the purple names.
const char* DZPinAnnotationView::imageNameForColor(long color, bool lifted) {
  switch (color) {
    case DZPinAnnotationColorRed: return lifted ? "redPin_lift" : "redPin";
    case DZPinAnnotationColorGreen: return lifted ? "greenPin_lift" : "greenPin";
    default: return lifted ? "purplePin_lift" : "purplePin";
  }
}

void DZPinAnnotationView::initWithAnnotation(std::shared_ptr<DZAnnotation> annotation,
                                             std::optional<std::string> reuseIdentifier) {
  DZAnnotationView::initWithAnnotation(std::move(annotation), std::move(reuseIdentifier));
  // These values match the field defaults, so a view initialised again starts from the same state.
  pinColor_ = DZPinAnnotationColorRed;
  setImage(DZResourceReader::sharedResourceReader().imageNamed(imageNameForColor(pinColor_, false)));
  validRect_ = g::Rect{{12, 0}, {24, 40}};
  animatesDrop_ = false;
  cancelCenterOffset_ = {};
}

void DZPinAnnotationView::setPinColor(long color) {
  // The unsigned cast also rejects negatives, since -1 becomes a huge value.
  if (color == pinColor_ || static_cast<unsigned long>(color) > 2) return;
  pinColor_ = color;
  setImage(DZResourceReader::sharedResourceReader().imageNamed(imageNameForColor(color, false)));
}

void DZPinAnnotationView::changeToLift(bool lift) {
  setImage(DZResourceReader::sharedResourceReader().imageNamed(imageNameForColor(pinColor_, lift)));
  setNeedsDisplay();
}

const std::shared_ptr<ui::ImageView>& DZPinAnnotationView::shadowImageView() {
  if (!shadowImageView_) {
    auto image = DZResourceReader::sharedResourceReader().imageNamed("pin_shadow");
    // A null image gives a zero-sized shadow. The shadow starts 43 points right of and 43 above
    // the bounds centre.
    shadowImageView_ = ui::View::create<ui::ImageView>(g::Rect{{0, 0}, image.isNull() ? g::Size{} : image.size()});
    shadowImageView_->setImage(image);
    shadowImageView_->setAlpha(0.5);
    const g::Rect b = bounds();
    shadowImageView_->setCenter(g::Point{g::midX(b) + 43, g::midY(b) - 43});
  }
  return shadowImageView_;
}

void DZPinAnnotationView::releaseShadow() {
  if (shadowImageView_) shadowImageView_->removeFromSuperview();
  // The next shadowImageView call then builds a fresh shadow at its starting spot; the old one may
  // still be held at an animation's end by fill-forwards.
  shadowImageView_.reset();
}

void DZPinAnnotationView::setCenter(g::Point point) {
  // During a drag, each center is raised by the same −40 offset the lift animation applied.
  if (isDraggable() && dragState() == DZAnnotationViewDragStateDragging) point = transformPoint(point, -40);
  DZAnnotationView::setCenter(point);
}

bool DZPinAnnotationView::pointInside(g::Point p, const ui::Event* event) const {
  if (!DZAnnotationView::pointInside(p, event)) return false;
  // While the callout shows, touches outside the bounds count as hits. Otherwise only the 24×40
  // validRect counts.
  if (isSelected() && canShowCallout() && !g::contains(bounds(), p)) return true;
  return g::contains(validRect_, p);
}

g::Point DZPinAnnotationView::transformPoint(g::Point p, g::Point offset) const {
  double a = 0, b = 0;
  if (delegate()) {
    const g::AffineTransform t = delegate()->annotationViewGetMapTransform(const_cast<DZPinAnnotationView&>(*this));
    a = t.a;
    b = t.b;
  }
  // With a = 1 and b = 0, an offset of −40 moves (100, 200) to (100, 160).
  return g::Point{p.x + b * offset.x, p.y + a * offset.y};
}

// The given point is treated as already including centerOffset, which is subtracted before
// setCenter.
void DZPinAnnotationView::updateCenterAfterAnimation(g::Point point) { setCenter(sub(point, centerOffset())); }

void DZPinAnnotationView::removeAllAnimations() {
  layer()->removeAllAnimations();
  // The shadow's animations are kept after they finish, so they must be removed here too.
  if (shadowImageView_) shadowImageView_->layer()->removeAllAnimations();
}

void DZPinAnnotationView::performStartDropAnimationWithBlock(std::function<void()> completion) {
  if (!animatesDrop_) {
    // Without a drop, the completion runs synchronously.
    if (completion) completion();
    return;
  }
  // The weak capture keeps a pending animation from holding the view alive; the caller's
  // completion still runs if the view is gone.
  std::weak_ptr<ui::View> weak = sharedView();
  auto done = [weak, completion = std::move(completion)] {
    if (auto self = std::static_pointer_cast<DZPinAnnotationView>(weak.lock())) {
      self->changeToLift(false);
      self->releaseShadow();
    }
    if (completion) completion();
  };
  changeToLift(true);
  g::AffineTransform t{0, 0, 0, 0, 0, 0};
  if (delegate()) t = delegate()->annotationViewGetMapTransform(*this);
  // On an 800-point-high screen, d is −900, so with a = 1 the pin starts 900 points above its
  // spot, off screen.
  const double d = -100 - ui::Screen::mainScreen().bounds().size.height;
  const g::Point c = layer()->position();
  const g::Point from{c.x + double(float(t.b * d)), c.y + double(float(t.a * d))};
  auto drop = ui::BasicAnimation::animationWithKeyPath("position");
  drop->setFromValue(from);
  drop->setToValue(c);
  drop->setDuration(double(0.3f));
  drop->setTimingFunction(ui::TimingFunction::easeInEaseOut());
  setCompletion(*drop, std::move(done));
  layer()->addAnimation(drop, "dropAnimation");

  auto shadow = shadowImageView();
  addSubview(shadow);
  const g::Rect b = bounds();
  auto slide = ui::BasicAnimation::animationWithKeyPath("position");
  // With d = −900, the shadow starts about 636 points right of and 636 above the centre, then
  // slides diagonally onto it and is held there by fill-forwards.
  slide->setFromValue(g::Point{g::midX(b) - double(float(0.70710677 * d)), g::midY(b) + double(float(0.70710677 * d))});
  slide->setToValue(g::Point{g::midX(b), g::midY(b)});
  slide->setDuration(double(0.3f));
  slide->setTimingFunction(ui::TimingFunction::easeInEaseOut());
  slide->setRemovedOnCompletion(false);
  slide->setFillMode(ui::FillMode::Forwards);
  shadow->layer()->addAnimation(slide, "shadowDropAnimation");
}

void DZPinAnnotationView::performDragLiftAnimationWithBlock(std::function<void()> completion) {
  changeToLift(true);
  const g::Point c = center();
  auto lift = ui::KeyframeAnimation::animationWithKeyPath("position");
  // With a = 1, y goes c.y → c.y+6 → c.y−40, dipping before it rises; the dip ends at 40% of the
  // 0.2 s.
  lift->setValues({c, transformPoint(c, 6), transformPoint(c, -40)});
  lift->setKeyTimes({0, 0.4, 1.0});
  lift->setDuration(double(0.2f));
  lift->setTimingFunctions({ui::TimingFunction::easeInEaseOut(), ui::TimingFunction::easeInEaseOut()});
  setCompletion(*lift, std::move(completion));
  layer()->addAnimation(lift, "onPickUpAnimation");

  auto shadow = shadowImageView();
  const g::Rect b = bounds();
  auto rise = ui::BasicAnimation::animationWithKeyPath("position");
  rise->setFromValue(g::Point{g::midX(b), g::midY(b)});
  rise->setToValue(shadow->layer()->position());
  rise->setDuration(double(0.2f));
  rise->setTimingFunction(ui::TimingFunction::easeInEaseOut());
  shadow->layer()->addAnimation(rise, "shadowLiftAnimation");
  addSubview(shadow);
  // The model center jumps to the raised point, so the pin stays up once the animation is removed.
  updateCenterAfterAnimation(transformPoint(c, -40));
}

void DZPinAnnotationView::cancelLiftAnimationsRestoreCenterOffset() {
  const g::Rect presented = layer()->presentationLayer()->frame();
  const g::Point c = center();
  // For example, a pin lifted from 200 to a model y of 160 but shown mid-animation at 180 gets an
  // offset of (0, 20), and its center returns to 180, where it is seen.
  cancelCenterOffset_ = sub(g::Point{g::midX(presented), g::midY(presented)}, c);
  // Removing the animation would fire its completion, so the lift block is cleared first to keep
  // it from running for a cancelled lift.
  if (auto running = layer()->animationForKey("onPickUpAnimation")) running->setCompletion({});
  removeAllAnimations();
  updateCenterAfterAnimation(g::Point{c.x + cancelCenterOffset_.x, c.y + cancelCenterOffset_.y});
}

void DZPinAnnotationView::performDragDropAnimationWithBlock(std::function<void()> completion, bool cancel) {
  std::weak_ptr<ui::View> weak = sharedView();
  auto done = [weak, completion = std::move(completion)] {
    if (auto self = std::static_pointer_cast<DZPinAnnotationView>(weak.lock())) {
      self->changeToLift(false);
      self->releaseShadow();
      self->cancelCenterOffset_ = {};
    }
    if (completion) completion();
  };
  if (cancel && dragState() >= DZAnnotationViewDragStateCanceling) cancelLiftAnimationsRestoreCenterOffset();
  const g::Point c0 = center();
  std::vector<ui::AnimatableValue> values{c0};
  double duration;
  g::Point end = c0;
  if (cancel) {
    // Continuing that example, c0 = 180 gives an end of 180 + 40 − 20 = 200, the pre-lift spot,
    // reached in 0.2 s. A normal release instead bounces up 40 and back over 0.4 s.
    end = sub(transformPoint(c0, 40), cancelCenterOffset_);
    values.push_back(end);
    duration = double(0.2f);
  } else {
    values.push_back(transformPoint(c0, -40));
    values.push_back(c0);
    duration = double(0.4f);
  }
  auto fall = ui::KeyframeAnimation::animationWithKeyPath("position");
  fall->setValues(values);
  fall->setDuration(duration);
  setCompletion(*fall, std::move(done));
  layer()->addAnimation(fall, "onDropDonwAnimation");

  auto shadow = shadowImageView();
  const g::Point s = shadow->center();
  const g::Rect b = bounds();
  std::vector<ui::AnimatableValue> shadowValues{s};
  // Only a normal release bounces the shadow 20 points; it then settles on the bounds centre and
  // holds there until releaseShadow.
  if (!cancel) shadowValues.push_back(g::Point{s.x, s.y - 20});
  shadowValues.push_back(g::Point{g::midX(b), g::midY(b)});
  auto shadowFall = ui::KeyframeAnimation::animationWithKeyPath("position");
  shadowFall->setValues(shadowValues);
  shadowFall->setDuration(duration);
  shadowFall->setRemovedOnCompletion(false);
  shadowFall->setFillMode(ui::FillMode::Forwards);
  shadow->layer()->addAnimation(shadowFall, "shadowFallAnimation");
  // A cancel moves the model center to the end point; a normal release ends at c0, where the pin
  // already is.
  if (cancel) updateCenterAfterAnimation(end);
}

}  // namespace courier::map
