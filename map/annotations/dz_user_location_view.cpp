/*
 * Draws the user-location marker as layers: a base layer holding a repeating pulse, an accuracy
 * ring and a heading fan, with an image view on top. The attributes (colours, diameters) are set
 * first and the layers are then built from them, so initWithAnnotation calls initAttributes before
 * initLayers. A representation then restyles the ring and image inside a transaction with implicit
 * animations off. DZUserLocationView7 sets its own colours and a 22-point diameter before the base
 * setup runs, and adds an inner dot above the base layer.
 */
#include "map/annotations/dz_user_location_view.h"

#include <cmath>
#include <limits>

#include "map/annotations/dz_user_location.h"
#include "map/services/dz_resource_reader.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/gradient_layer.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// Fading from one opacity to another while growing to `scale`, repeated
// without end, ease-out.
std::shared_ptr<ui::Animation> breathingAnimation(double fromOpacity, double toOpacity, float scale, float duration,
                                                  bool autoreverses) {
  // Fades and scales together in one group that repeats forever and is not removed on completion,
  // so the layer keeps animating for as long as it exists.
  auto fade = ui::BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(fromOpacity);
  fade->setToValue(toOpacity);
  auto grow = ui::BasicAnimation::animationWithKeyPath("transform");
  grow->setFromValue(g::Transform3D{});
  grow->setToValue(g::makeScale3D(scale, scale, 1.0));
  auto group = ui::AnimationGroup::animation();
  group->setAnimations({fade, grow});
  group->setRemovedOnCompletion(false);
  group->setDuration(duration);
  group->setRepeatCount(std::numeric_limits<double>::infinity());
  group->setTimingFunction(ui::TimingFunction::easeOut());
  group->setAutoreverses(autoreverses);
  return group;
}

// Fades from 0.65 to fully clear while growing five-fold; it does not autoreverse, so each cycle
// restarts from the small, visible state.
std::shared_ptr<ui::Animation> pulseAnimation(float scale, float duration) {
  return breathingAnimation(0.65, 0.0, scale, duration, false);
}

// Breathes between 0.7 and 0.9 opacity at up to 1.5 times the size, reversing each cycle back to
// the start.
std::shared_ptr<ui::Animation> innerAnimation(float duration) { return breathingAnimation(0.7, 0.9, 1.5f, duration, true); }

g::Point centreOf(const g::Rect& r) { return g::Point{g::midX(r), g::midY(r)}; }

}  // namespace

void DZUserLocationView::initWithAnnotation(std::shared_ptr<DZAnnotation> annotation,
                                            std::optional<std::string> reuseIdentifier) {
  DZAnnotationView::initWithAnnotation(std::move(annotation), std::move(reuseIdentifier));
  // The layers read the diameter and colours, so the attributes must be set before the layers are
  // built.
  initAttributes();
  initLayers();
  headingImageView_ = View::create<ui::ImageView>(bounds());
  headingImageView_->setCenter(centreOf(bounds()));
  addSubview(headingImageView_);
}

void DZUserLocationView::initAttributes() {
  setBounds(g::Rect{{0, 0}, {baseDiameter_, baseDiameter_}});
  // The hit area follows the bounds; pointInside accepts only points inside it.
  validRect_ = bounds();
}

void DZUserLocationView::initLayers() {
  // Drops the previous base layer so that repeated builds do not stack marker layers.
  if (baseLayer_) baseLayer_->removeFromSuperlayer();
  baseLayer_ = ui::Layer::layer();
  baseLayer_->setBounds(g::Rect{{0, 0}, {baseDiameter_, baseDiameter_}});
  baseLayer_->setPosition(centreOf(bounds()));
  // A z position of -100 keeps the marker layers behind this view's other content.
  baseLayer_->setZPosition(-100);
  pulseLayer_ = ui::Layer::layer();
  pulseLayer_->setFrame(baseLayer_->bounds());
  // Half the diameter, rounded up, makes the square a circle: 22 gives a radius of 11.
  pulseLayer_->setCornerRadius(std::ceil(baseDiameter_ * 0.5));
  pulseLayer_->setBackgroundColor(pulseColor_);
  pulseLayer_->setHidden(!allowPulse_);
  // The pulse animation is attached even while the layer is hidden, so setAllowPulse only needs to
  // toggle visibility.
  pulseLayer_->addAnimation(pulseAnimation(5.0f, 2.4f), "pulseAnimation");
  ringLayer_ = ui::ShapeLayer::layer();
  ringLayer_->setFrame(baseLayer_->bounds());
  ringLayer_->setFillColor(ringFillColor_);
  ringLayer_->setStrokeColor(ringStrokeColor_);
  ringLayer_->setLineWidth(ringLineWidth_);
  ringLayer_->setHidden(!allowAccuracyRing_);
  // The fan starts hidden and appears only through showHeadingIndicator.
  headingLayer_ = buildHeadingLayer();
  headingLayer_->setHidden(true);
  headingLayer_->setPosition(ringLayer_->position());
  baseLayer_->addSublayer(pulseLayer_);
  baseLayer_->addSublayer(ringLayer_);
  baseLayer_->addSublayer(headingLayer_);
  layer()->addSublayer(baseLayer_);
}

std::shared_ptr<ui::Layer> DZUserLocationView::buildHeadingLayer() const {
  const double r = headingRadius_;
  // Half the heading angle, converted from degrees to radians: the fan spans this angle on each
  // side of its axis.
  const double alpha = headingAngle_ * 0.5 * 0.017453292519943295;
  const g::Rect box{{0, 0}, {2 * r, 2 * r}};
  auto container = ui::Layer::layer();
  container->setBounds(box);
  auto gradient = ui::Layer::create<ui::GradientLayer>();
  gradient->setBounds(box);
  gradient->setPosition(centreOf(box));
  gradient->setColors({headingStartColor_, headingEndColor_});
  gradient->setEndPoint(g::Point{0.5, 0.5});
  // The gradient runs from the fan's far edge to the centre. For a 90-degree angle, (1 - cos 45°)
  // / 2 gives about 0.146.
  gradient->setStartPoint(g::Point{0.5, (r - r * std::cos(alpha)) / (2 * r)});
  g::Path fan;
  // A triangle with its apex at the centre (r, r) and two corners on the radius-r circle. With r =
  // 20 and an angle of 90, the corners are about (5.86, 5.86) and (34.14, 5.86).
  fan.moveTo(g::Point{r - r * std::sin(alpha), r - r * std::cos(alpha)});
  fan.addLineTo(g::Point{r, r});
  fan.addLineTo(g::Point{r + r * std::sin(alpha), r - r * std::cos(alpha)});
  auto mask = ui::ShapeLayer::layer();
  mask->setBounds(box);
  mask->setPosition(centreOf(box));
  mask->setLineWidth(1);
  mask->setFillColor(g::Color{1, 1, 1, 1});
  mask->setStrokeColor(g::kClearColor);
  mask->setPath(fan);
  // The opaque fan mask limits the gradient to the triangle.
  gradient->setMask(mask);
  container->addSublayer(gradient);
  // The same path is stroked in its own layer, because the mask cannot draw an edge.
  auto outline = ui::ShapeLayer::layer();
  outline->setBounds(box);
  outline->setPosition(centreOf(box));
  outline->setLineWidth(1);
  outline->setFillColor(g::kClearColor);
  outline->setStrokeColor(headingStrokeColor_);
  outline->setPath(fan);
  container->addSublayer(outline);
  return container;
}

void DZUserLocationView::setAllowPulse(bool value) {
  if (value == allowPulse_) return;
  allowPulse_ = value;
  pulseLayer_->setHidden(!value);
}

void DZUserLocationView::setAllowAccuracyRing(bool value) {
  if (value == allowAccuracyRing_) return;
  allowAccuracyRing_ = value;
  ringLayer_->setHidden(!value);
}

void DZUserLocationView::setAllowDisplayHeading(bool value) {
  if (value == allowDisplayHeading_) return;
  allowDisplayHeading_ = value;
  // When the ring is not allowed, the indicator is hidden straight away; otherwise its visibility
  // waits for the next showHeadingIndicator call.
  if (!allowAccuracyRing_) showHeadingIndicator(false);
}

// The fan shows only when it is both allowed and requested.
void DZUserLocationView::showHeadingIndicator(bool show) { headingLayer_->setHidden(!(allowDisplayHeading_ && show)); }

void DZUserLocationView::updateAccuracyRing(double diameter, bool animated, double duration) {
  if (!allowAccuracyRing_) return;
  const g::Point p = ringLayer_->position();
  // The ellipse is centred on the ring layer's position. For a 22-point base and a diameter of 40,
  // this gives the rect (-9, -9, 40, 40).
  const g::Path path = g::Path::ellipse(g::Rect{{p.x - diameter / 2, p.y - diameter / 2}, {diameter, diameter}});
  if (animated) {
    auto animation = ui::BasicAnimation::animationWithKeyPath("path");
    // Animates from the current path when there is one.
    if (ringLayer_->path()) animation->setFromValue(*ringLayer_->path());
    animation->setToValue(path);
    animation->setDuration(duration);
    animation->setTimingFunction(ui::TimingFunction::easeInEaseOut());
    ringLayer_->addAnimation(animation, "pathAnimation");
  }
  // The model path is set as well, so the ring keeps its new shape once the animation ends.
  ringLayer_->setPath(path);
}

void DZUserLocationView::updatePitchAngle(double degrees, bool animated, double duration) {
  pitchAngle_ = float(degrees);
  ui::ScopedTransaction transaction;
  ui::Transaction::setAnimationDuration(duration);
  // Without animation, actions are disabled so the tilt applies at once; the transaction ends at
  // scope exit.
  ui::Transaction::setDisableActions(!animated);
  // Tilts about the x-axis: 30 degrees becomes about 0.524 radians.
  baseLayer_->setTransform(g::makeRotation3D(degrees * M_PI / 180, 1, 0, 0));
}

void DZUserLocationView::setImage(const g::Image& image) {
  DZAnnotationView::setImage(image);
  // A new image can change the bounds, so the base layer is re-centred.
  baseLayer_->setPosition(centreOf(bounds()));
  if (headingImageView_) {
    headingImageView_->setImage(image);
    // A null image gives the heading image view zero size.
    headingImageView_->setBounds(g::Rect{{0, 0}, image.isNull() ? g::Size{0, 0} : image.size()});
    headingImageView_->setCenter(centreOf(bounds()));
    bringSubviewToFront(headingImageView_.get());
  }
  // The hit area follows the new bounds.
  validRect_ = bounds();
}

void DZUserLocationView::applyRingRepresentation(const DZUserLocationRepresentation& representation) {
  // This runs before the ring flag changes, so its ring check sees the previous ring setting.
  setAllowDisplayHeading(representation.showsHeadingIndicator);
  setAllowAccuracyRing(representation.showsAccuracyRing);
  ringLayer_->setFillColor(representation.fillColor);
  ringLayer_->setStrokeColor(representation.strokeColor);
  ringLayer_->setLineWidth(representation.lineWidth);
  // A missing dash pattern becomes empty, which draws a solid line.
  ringLayer_->setLineDashPattern(representation.lineDashPattern.value_or(std::vector<double>{}));
}

void DZUserLocationView::updateRepresentation(const DZUserLocationRepresentation* representation) {
  if (!representation) return;
  ui::ScopedTransaction transaction;
  // Implicit animations are disabled, so the restyle applies without transitions.
  ui::Transaction::setDisableActions(true);
  applyRingRepresentation(*representation);
  // With no image in the representation, the bundled user-location image is used.
  setImage(representation->image.isNull()
               ? DZResourceReader::sharedResourceReader().imageNamed(kDZUserLocationImageName)
               : representation->image);
}

bool DZUserLocationView::pointInside(g::Point p, const ui::Event* event) const {
  if (!DZAnnotationView::pointInside(p, event)) return false;
  // What the annotation view accepted outside the bounds is its callout.
  if (isSelected() && canShowCallout() && !g::contains(bounds(), p)) return true;
  // Otherwise only points in validRect_ count, even where the annotation view accepted a point.
  return g::contains(validRect_, p);
}

std::shared_ptr<DZUserLocation> DZUserLocationView::userLocation() const {
  // This is null when the annotation is not a DZUserLocation.
  return std::dynamic_pointer_cast<DZUserLocation>(annotation());
}

void DZUserLocationView7::initAttributes() {
  ringFillColor_ = g::Color{0.47058823529411764, 0.6627450980392157, 0.9098039215686274, 0.3};
  ringStrokeColor_ = g::kClearColor;
  headingStartColor_ = g::Color{0.0941176488995552, 0.5372549295425415, 0.9176470637321472, 0.0};
  headingEndColor_ = g::Color{0.0941176488995552, 0.5372549295425415, 0.9176470637321472, 0.7};
  headingStrokeColor_ = g::kClearColor;
  ringLineWidth_ = 0;
  baseDiameter_ = 22;
  // The base call comes last, so its bounds use the 22-point diameter set here.
  DZUserLocationView::initAttributes();
}

void DZUserLocationView7::initLayers() {
  // The previous inner layer is removed before the base rebuilds its own layers.
  if (innerBaseLayer_) innerBaseLayer_->removeFromSuperlayer();
  DZUserLocationView::initLayers();
  innerBaseLayer_ = ui::Layer::layer();
  // The inner dot covers the same frame as the base layer.
  innerBaseLayer_->setFrame(baseLayer_->frame());
  innerBaseLayer_->setBackgroundColor(baseColor_);
  innerBaseLayer_->setShadowOpacity(0.75);
  innerBaseLayer_->setShadowOffset(g::Size{0, 0});
  innerBaseLayer_->setCornerRadius(baseDiameter_ * 0.5);
  innerCircleLayer_ = ui::Layer::layer();
  innerCircleLayer_->setBounds(g::Rect{{0, 0}, {innerDiameter_, innerDiameter_}});
  innerCircleLayer_->setPosition(centreOf(innerBaseLayer_->bounds()));
  innerCircleLayer_->setCornerRadius(innerDiameter_ * 0.5);
  innerCircleLayer_->setBackgroundColor(innerColor_);
  if (allowInnerPulse_) innerCircleLayer_->addAnimation(innerAnimation(1.5f), "innerPulseAnimation");
  innerBaseLayer_->addSublayer(innerCircleLayer_);
  // The inner dot is inserted above the base layer, so it draws over the pulse, ring and fan.
  layer()->insertSublayerAbove(innerBaseLayer_, baseLayer_.get());
}

void DZUserLocationView7::setAllowInnerPulse(bool value) {
  if (value == allowInnerPulse_) return;
  allowInnerPulse_ = value;
  if (value) {
    innerCircleLayer_->addAnimation(innerAnimation(1.5f), "innerPulseAnimation");
  } else {
    // This clears every animation on the inner circle; within this file, only the inner pulse is
    // added to it.
    innerCircleLayer_->removeAllAnimations();
  }
}

void DZUserLocationView7::updateRepresentation(const DZUserLocationRepresentation* representation) {
  if (!representation) return;
  {
    ui::ScopedTransaction transaction;
    ui::Transaction::setDisableActions(true);
    applyRingRepresentation(*representation);
    // A custom image replaces the dot, so the inner base is hidden.
    if (!representation->image.isNull()) {
      innerBaseLayer_->setHidden(true);
      setImage(representation->image);
    } else {
      // With no image, the view falls back to a bare dot of the base diameter. The bounds, hit
      // area and base layer are reset because the image view no longer sizes them.
      setImage(g::Image{});
      const g::Rect dot{{0, 0}, {baseDiameter_, baseDiameter_}};
      setBounds(dot);
      validRect_ = bounds();
      baseLayer_->setBounds(dot);
      baseLayer_->setPosition(centreOf(bounds()));
      innerBaseLayer_->setFrame(baseLayer_->bounds());
      innerBaseLayer_->setHidden(false);
    }
  }
  // The redraw is requested after the transaction scope has closed.
  setNeedsDisplay();
}

}  // namespace courier::map
