#pragma once

// DZCompassView: the round compass over the map: a dark translucent disc with
// sixteen white ticks, a red north arrow and "北", drawn with layers, or an
// image given instead. Turning it rotates the rose; a tap tells the
// delegate. Screen readers read it as a button "指南针" with where its north
// arrow points ("北 30°": clockwise from straight up). Main thread only.

#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"

namespace platform::ui {
class TapGestureRecognizer;
}

namespace courier::map {

class DZCompassViewDelegate {
 public:
  virtual ~DZCompassViewDelegate() = default;
  virtual bool answersDidCompassViewTapped() const { return true; }
  virtual void didCompassViewTapped() {}
};

inline constexpr double kDZCompassSide = 36;

class DZCompassView : public platform::ui::View {
 public:
  // A 36 x 36 compass already turned to `degree`.
  static std::shared_ptr<DZCompassView> compassViewWithDegree(float degree);

  void initWithFrame(const platform::graphics::Rect& frame) override;

  float degree() const { return degree_; }
  void setDegree(float degree) { setDegree(degree, false, 0); }
  // Turns the rose (animated over `duration`); a change below 0.000001
  // degrees does nothing.
  void setDegree(float degree, bool animated, double duration);
  // Places the top-left corner at `origin`.
  void updateOrigin(platform::graphics::Point origin);
  const platform::graphics::Image& image() const { return image_; }
  // An image replaces the drawn rose (the view takes its size around the
  // same centre); a null image brings the rose back.
  void setImage(const platform::graphics::Image& image);
  DZCompassViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<DZCompassViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void onCompassTapped();

  const std::shared_ptr<platform::ui::Layer>& rotateLayer() const { return rotateLayer_; }
  const std::shared_ptr<platform::ui::Layer>& baseLayer() const { return baseLayer_; }
  const std::shared_ptr<platform::ui::Layer>& imageLayer() const { return imageLayer_; }

 private:
  void updateAccessibilityLabel();

  float degree_ = 0;
  float scale_ = 22.5f;
  std::string nString_ = "北";
  std::string accessibilityName_ = "指南针";
  float fontSize_ = 11;
  std::shared_ptr<platform::ui::Layer> rotateLayer_;
  std::shared_ptr<platform::ui::Layer> baseLayer_;
  std::shared_ptr<platform::ui::Layer> imageLayer_;
  std::weak_ptr<DZCompassViewDelegate> delegate_;
  platform::graphics::Image image_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
};

}  // namespace courier::map
