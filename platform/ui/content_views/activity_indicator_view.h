// The spinning "busy" indicator: twelve spokes whose brightness turns once
// a second on the platform clock while animating. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/color.h"
#include "platform/ui/views/view.h"

namespace platform::threads {
class Timer;
}

namespace platform::ui {

enum class ActivityIndicatorViewStyle {
  WhiteLarge,  // 37 x 37, white
  White,       // 20 x 20, white
  Gray,        // 20 x 20, grey
};

class ActivityIndicatorView : public View {
 public:
  template <class T = ActivityIndicatorView>
  static std::shared_ptr<T> create(ActivityIndicatorViewStyle style) {
    auto view = std::make_shared<T>();
    view->setUpLayer();
    view->initWithActivityIndicatorStyle(style);
    return view;
  }
  ~ActivityIndicatorView() override;

  // Sizes the view for the style (frame at the origin).
  virtual void initWithActivityIndicatorStyle(ActivityIndicatorViewStyle style);
  void initWithFrame(const graphics::Rect& frame) override;

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  // Changes the spokes' colour and the size sizeThatFits gives.
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
  // Overrides the style's colour when set.
  graphics::Color color() const;
  void setColor(std::optional<graphics::Color> color);

  // Shows the view (when hidesWhenStopped) and turns the spokes.
  void startAnimating();
  // Stops turning; hides the view when hidesWhenStopped.
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // True by default.
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool value);
  // Which spoke is brightest (0..11).
  int phase() const { return phase_; }

  // The style's size: 37 x 37 large, 20 x 20 otherwise.
  static graphics::Size sizeForStyle(ActivityIndicatorViewStyle style);
  graphics::Size sizeThatFits(const graphics::Size& size) const override;
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;

 private:
  ActivityIndicatorViewStyle style_ = ActivityIndicatorViewStyle::White;
  std::optional<graphics::Color> color_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
  int phase_ = 0;
  double startTime_ = 0;
  std::shared_ptr<threads::Timer> timer_;
};

}  // namespace platform::ui
