#pragma once

// DZUserLocationView: the device's position on the map, built from layers:
// a dot (or image), an optional pulsing halo, an optional accuracy ring
// whose diameter the map view sets (its path animates), and a heading fan
// the map view shows while following the heading. DZUserLocationView7 draws
// the flat dot (white disc with shadow, coloured inner disc). Applications
// restyle either with a DZUserLocationRepresentation. Main thread.

#include <memory>
#include <optional>
#include <vector>

#include "map/annotations/dz_annotation_view.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/layers/shape_layer.h"

namespace courier::map {

inline constexpr const char* kDZUserLocationViewReuseIdentifier = "DZUserLocationViewReuseIdentifier";
// The bundle image a base view shows when a representation brings none.
inline constexpr const char* kDZUserLocationImageName = "userlocation";

class DZUserLocation;

// How an application wants the user location drawn. A plain value.
struct DZUserLocationRepresentation {
  bool showsAccuracyRing = true;
  bool showsHeadingIndicator = true;
  platform::graphics::Image image;
  double lineWidth = 0;
  platform::graphics::Color fillColor{0.47058823529411764, 0.6627450980392157, 0.9098039215686274, 0.3};
  platform::graphics::Color strokeColor = platform::graphics::kClearColor;
  std::optional<std::vector<double>> lineDashPattern;
};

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
  // Tilts the dot about the x axis by `degrees`; implicit animation only
  // when animated.
  void updatePitchAngle(double degrees, bool animated, double duration);
  float pitchAngle() const { return pitchAngle_; }
  // Sizes the view to the image, shows it (also in front of the heading
  // fan) and makes the view's bounds the touch area.
  void setImage(const platform::graphics::Image& image);
  virtual void updateRepresentation(const DZUserLocationRepresentation* representation);
  // Only the touch area counts, except the callout of a selected view.
  bool pointInside(platform::graphics::Point p, const platform::ui::Event* event) const override;
  std::shared_ptr<DZUserLocation> userLocation() const;

  const std::shared_ptr<platform::ui::ShapeLayer>& ringLayer() const { return ringLayer_; }
  const std::shared_ptr<platform::ui::Layer>& baseLayer() const { return baseLayer_; }
  const std::shared_ptr<platform::ui::Layer>& headingLayer() const { return headingLayer_; }
  const std::shared_ptr<platform::ui::Layer>& pulseLayer() const { return pulseLayer_; }
  const platform::graphics::Rect& validRect() const { return validRect_; }
  void setValidRect(const platform::graphics::Rect& rect) { validRect_ = rect; }
  const std::shared_ptr<platform::ui::ImageView>& headingImageView() const { return headingImageView_; }

 protected:
  virtual void initAttributes();
  virtual void initLayers();
  std::shared_ptr<platform::ui::Layer> buildHeadingLayer() const;
  // Representation steps shared by both views: the flags and the ring's look.
  void applyRingRepresentation(const DZUserLocationRepresentation& representation);

  platform::graphics::Color ringFillColor_{0.5333333333333333, 0.6509803921568628, 0.8901960784313725, 0.3};
  platform::graphics::Color ringStrokeColor_{0.0, 0.2, 0.8, 0.5};
  platform::graphics::Color pulseColor_{0, 0, 1, 1};
  platform::graphics::Color headingStartColor_{1, 1, 1, 0};
  platform::graphics::Color headingEndColor_{1, 1, 1, 0.699999988079071};
  platform::graphics::Color headingStrokeColor_{0.6666666666666666, 0.6666666666666666, 0.6666666666666666, 0.7};
  float ringLineWidth_ = 2;
  float baseDiameter_ = 8;
  float pitchAngle_ = 0;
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
  std::shared_ptr<platform::ui::ImageView> headingImageView_;
};

class DZUserLocationView7 : public DZUserLocationView {
 public:
  bool allowInnerPulse() const { return allowInnerPulse_; }
  void setAllowInnerPulse(bool value);
  const std::shared_ptr<platform::ui::Layer>& innerBaseLayer() const { return innerBaseLayer_; }
  // With an image: the image instead of the layer dot; without: the dot.
  void updateRepresentation(const DZUserLocationRepresentation* representation) override;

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
