#pragma once

// DZUserLocationView: the device's position on the map, built from layers:
// a dot (or image), an optional pulsing halo, an optional accuracy ring
// whose diameter the map view sets (its path animates), and a heading fan
// the map view shows while following the heading. DZUserLocationView7 draws
// the flat dot (white disc with shadow, coloured inner disc). Main thread.

#include <memory>

#include "map/annotations/dz_annotation_view.h"
#include "platform/graphics/color.h"
#include "platform/ui/layer.h"
#include "platform/ui/shape_layer.h"

namespace courier::map {

inline constexpr const char* kDZUserLocationViewReuseIdentifier = "DZUserLocationViewReuseIdentifier";

class DZUserLocationView : public DZAnnotationView {
 public:
  void initWithAnnotation(std::shared_ptr<DZAnnotation> annotation, std::optional<std::string> reuseIdentifier) override;

  bool allowPulse() const { return allowPulse_; }
  void setAllowPulse(bool value);
  bool allowAccuracyRing() const { return allowAccuracyRing_; }
  void setAllowAccuracyRing(bool value);
  bool allowDisplayHeading() const { return allowDisplayHeading_; }
  void setAllowDisplayHeading(bool value);
  void showHeadingIndicator(bool show);
  // The ring's diameter in points; nothing unless the ring is allowed.
  void updateAccuracyRing(double diameter, bool animated, double duration);

  const std::shared_ptr<platform::ui::ShapeLayer>& ringLayer() const { return ringLayer_; }
  const std::shared_ptr<platform::ui::Layer>& baseLayer() const { return baseLayer_; }
  const std::shared_ptr<platform::ui::Layer>& headingLayer() const { return headingLayer_; }
  const std::shared_ptr<platform::ui::Layer>& pulseLayer() const { return pulseLayer_; }
  const platform::graphics::Rect& validRect() const { return validRect_; }

 protected:
  virtual void initAttributes();
  virtual void initLayers();
  std::shared_ptr<platform::ui::Layer> buildHeadingLayer() const;

  platform::graphics::Color ringFillColor_{0.5333333333333333, 0.6509803921568628, 0.8901960784313725, 0.3};
  platform::graphics::Color ringStrokeColor_{0.0, 0.2, 0.8, 0.5};
  platform::graphics::Color pulseColor_{0, 0, 1, 1};
  platform::graphics::Color headingStartColor_{1, 1, 1, 0};
  platform::graphics::Color headingEndColor_{1, 1, 1, 0.699999988079071};
  platform::graphics::Color headingStrokeColor_{0.6666666666666666, 0.6666666666666666, 0.6666666666666666, 0.7};
  float ringLineWidth_ = 2;
  float baseDiameter_ = 8;
  float headingRadius_ = 68;
  float headingAngle_ = 75;
  bool allowPulse_ = false;
  bool allowAccuracyRing_ = false;
  bool allowDisplayHeading_ = true;
  platform::graphics::Rect validRect_;
  std::shared_ptr<platform::ui::Layer> baseLayer_;
  std::shared_ptr<platform::ui::Layer> pulseLayer_;
  std::shared_ptr<platform::ui::ShapeLayer> ringLayer_;
  std::shared_ptr<platform::ui::Layer> headingLayer_;
};

class DZUserLocationView7 : public DZUserLocationView {
 public:
  bool allowInnerPulse() const { return allowInnerPulse_; }
  void setAllowInnerPulse(bool value);
  const std::shared_ptr<platform::ui::Layer>& innerBaseLayer() const { return innerBaseLayer_; }

 protected:
  void initAttributes() override;
  void initLayers() override;

 private:
  platform::graphics::Color baseColor_{1, 1, 1, 1};
  platform::graphics::Color innerColor_{0.0, 0.5411764705882353, 0.9019607843137255, 1.0};
  float innerDiameter_ = 11;
  bool allowInnerPulse_ = false;
  std::shared_ptr<platform::ui::Layer> innerBaseLayer_;
  std::shared_ptr<platform::ui::Layer> innerCircleLayer_;
};

}  // namespace courier::map
