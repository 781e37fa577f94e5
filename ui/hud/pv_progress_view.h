// The interface of the determinate progress views the HUD box shows, and
// PVProgressViewClass, the value that names a progress view class (what the
// box makes when it needs a progress view). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "platform/graphics/geometry.h"
#include "platform/ui/views/view.h"

namespace courier::hud {

class PVProgressView {
 public:
  using Completion = std::function<void(bool finished)>;

  virtual ~PVProgressView() = default;

  // Animated: the drawn value runs from the value on screen to `progress`
  // with an ease-out curve over the enclosing transaction's duration.
  virtual void setProgress(double progress, bool animated) = 0;
  // As above; `completion` runs with true once the change has been drawn
  // to its end (on a later turn of the main run loop).
  virtual void setProgress(double progress, bool animated, Completion completion) = 0;
  // The last value set (the model value, not the one on screen).
  virtual double progress() const = 0;
  // Not animated.
  virtual void setProgress(double progress) = 0;
};

// A progress view class: identity, factory and preferred size. The null
// class (default-constructed) makes nothing.
class PVProgressViewClass {
 public:
  PVProgressViewClass() = default;

  // The class of T, which derives from platform::ui::View and PVProgressView
  // and has a static sizeThatFitsSize(size, maximumAvailableSize).
  template <class T>
  static PVProgressViewClass of() {
    PVProgressViewClass c;
    c.type_ = std::type_index(typeid(T));
    c.make_ = [](const platform::graphics::Rect& frame) -> std::shared_ptr<platform::ui::View> {
      return platform::ui::View::create<T>(frame);
    };
    c.sizeThatFits_ = [](platform::graphics::Size size, platform::graphics::Size maximum) {
      return T::sizeThatFitsSize(size, maximum);
    };
    return c;
  }

  bool isNull() const { return !make_; }
  explicit operator bool() const { return !isNull(); }

  // A new view of this class with `frame`; null for the null class.
  std::shared_ptr<platform::ui::View> make(const platform::graphics::Rect& frame) const {
    return make_ ? make_(frame) : nullptr;
  }
  // The class's preferred size; zero for the null class.
  platform::graphics::Size sizeThatFitsSize(platform::graphics::Size size,
                                            platform::graphics::Size maximum) const {
    return sizeThatFits_ ? sizeThatFits_(size, maximum) : platform::graphics::Size{};
  }
  // Whether `view` is exactly of this class.
  bool isClassOf(const platform::ui::View* view) const {
    return view != nullptr && !isNull() && std::type_index(typeid(*view)) == type_;
  }

  friend bool operator==(const PVProgressViewClass& a, const PVProgressViewClass& b) {
    return a.isNull() == b.isNull() && (a.isNull() || a.type_ == b.type_);
  }

 private:
  std::type_index type_ = std::type_index(typeid(void));
  std::function<std::shared_ptr<platform::ui::View>(const platform::graphics::Rect&)> make_;
  std::function<platform::graphics::Size(platform::graphics::Size, platform::graphics::Size)>
      sizeThatFits_;
};

}  // namespace courier::hud
