#pragma once

// DZPinAnnotationView: the stock marker, a red, green or purple pin with a
// shadow. It can fall from above the screen when added, rises 40 points
// when a drag starts and settles (or bounces) when released; the container
// decides when each animation runs. Main thread.

#include <functional>
#include <memory>

#include "map/annotations/dz_annotation_view.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/layers/animation.h"

namespace courier::map {

enum DZPinAnnotationColor : long {
  DZPinAnnotationColorRed = 0,
  DZPinAnnotationColorGreen = 1,
  DZPinAnnotationColorPurple = 2,
};

class DZPinAnnotationView : public DZAnnotationView, public DZAnnotationViewAnimation {
 public:
  void initWithAnnotation(std::shared_ptr<DZAnnotation> annotation, std::optional<std::string> reuseIdentifier) override;

  long pinColor() const { return pinColor_; }
  // Ignored for the current colour or anything outside 0...2.
  void setPinColor(long color);
  bool animatesDrop() const { return animatesDrop_; }
  void setAnimatesDrop(bool value) { animatesDrop_ = value; }
  const platform::graphics::Rect& validRect() const { return validRect_; }
  platform::graphics::Point cancelCenterOffset() const { return cancelCenterOffset_; }
  // Made on first read; not added to the pin by the getter.
  const std::shared_ptr<platform::ui::ImageView>& shadowImageView();
  bool hasShadowImageView() const { return shadowImageView_ != nullptr; }
  void changeToLift(bool lift);
  // The image names of a colour (normal, lifted).
  static const char* imageNameForColor(long color, bool lifted);

  void setCenter(platform::graphics::Point point) override;
  bool pointInside(platform::graphics::Point p, const platform::ui::Event* event) const override;
  platform::graphics::Point transformPoint(platform::graphics::Point p, platform::graphics::Point offset) const;
  platform::graphics::Point transformPoint(platform::graphics::Point p, double offset) const {
    return transformPoint(p, platform::graphics::Point{offset, offset});
  }
  void updateCenterAfterAnimation(platform::graphics::Point point);

  // DZAnnotationViewAnimation
  void performStartDropAnimationWithBlock(std::function<void()> completion) override;
  void performDragLiftAnimationWithBlock(std::function<void()> completion) override;
  void performDragDropAnimationWithBlock(std::function<void()> completion, bool forCancel) override;
  void removeAllAnimations() override;

 private:
  void releaseShadow();
  void cancelLiftAnimationsRestoreCenterOffset();

  long pinColor_ = DZPinAnnotationColorRed;
  bool animatesDrop_ = false;
  std::shared_ptr<platform::ui::ImageView> shadowImageView_;
  platform::graphics::Rect validRect_{{12, 0}, {24, 40}};
  platform::graphics::Point cancelCenterOffset_;
};

}  // namespace courier::map
