#pragma once

// DZAnnotationView: the on-screen marker of one annotation. Its centre is
// the annotation's point plus centerOffset; selection and highlight lift it
// in z-order (50, 100); it may carry callout accessory views and a drag
// state. The container (its delegate while it holds the view) places it,
// animates it and runs drags. Main thread; created with View::create and
// then initWithAnnotation, or with DZAnnotationView::make.

#include <memory>
#include <optional>
#include <string>

#include "map/annotations/dz_annotation.h"
#include "map/annotations/dz_view_recycler.h"
#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"

namespace platform::ui {
class Control;
}

namespace courier::map {

enum DZAnnotationViewDragState : int {
  DZAnnotationViewDragStateNone = 0,
  DZAnnotationViewDragStateStarting = 1,
  DZAnnotationViewDragStateDragging = 2,
  DZAnnotationViewDragStateCanceling = 3,
  DZAnnotationViewDragStateEnding = 4,
};

inline constexpr double kDZAnnotationSelectedZPosition = 50;
inline constexpr double kDZAnnotationHighlightedZPosition = 100;

class DZAnnotationView;

// What an annotation view asks of its container. Held without ownership.
class DZAnnotationViewDelegate {
 public:
  virtual ~DZAnnotationViewDelegate() = default;
  virtual void annotationViewCalloutAccessoryControlTapped(DZAnnotationView& view, platform::ui::Control& control) = 0;
  virtual platform::graphics::AffineTransform annotationViewGetMapTransform(DZAnnotationView& view) = 0;
  virtual platform::graphics::Rect annotationVisibleRect() = 0;
};

// Animations a marker may run (the pin implements them). Each completion is
// called once when the animation ends or is cut short.
class DZAnnotationViewAnimation {
 public:
  virtual ~DZAnnotationViewAnimation() = default;
  virtual void performStartDropAnimationWithBlock(std::function<void()> completion) = 0;
  virtual void performDragLiftAnimationWithBlock(std::function<void()> completion) = 0;
  virtual void performDragDropAnimationWithBlock(std::function<void()> completion, bool forCancel) = 0;
  virtual void removeAllAnimations() = 0;
};

class DZAnnotationView : public platform::ui::View, public DZRecyclableView {
 public:
  template <class T = DZAnnotationView>
  static std::shared_ptr<T> make(std::shared_ptr<DZAnnotation> annotation, std::optional<std::string> reuseIdentifier) {
    auto view = platform::ui::View::create<T>();
    view->initWithAnnotation(std::move(annotation), std::move(reuseIdentifier));
    return view;
  }
  // The annotation argument is not stored (the manager sets it). No
  // identifier: the class name.
  virtual void initWithAnnotation(std::shared_ptr<DZAnnotation> annotation,
                                  std::optional<std::string> reuseIdentifier);

  std::optional<std::string> reuseIdentifier() const override { return reuseIdentifier_; }
  void prepareForReuse() override {}

  const std::shared_ptr<DZAnnotation>& annotation() const { return annotation_; }
  void setAnnotation(std::shared_ptr<DZAnnotation> annotation);
  // For screen readers: a button named by the annotation's title (none
  // without one), selected while selected. Again whenever the title changes.
  void updateAccessibility();
  const platform::graphics::Image& image() const { return image_; }
  // Shows the image as the layer's contents and takes its size.
  void setImage(const platform::graphics::Image& image);

  // Callers pass the annotation's own point; the view adds centerOffset.
  virtual void setCenter(platform::graphics::Point point);
  platform::graphics::Point centerOffset() const { return centerOffset_; }
  // Keeps the annotation's point fixed.
  void setCenterOffset(platform::graphics::Point offset);
  platform::graphics::Point calloutOffset() const { return calloutOffset_; }
  void setCalloutOffset(platform::graphics::Point offset) { calloutOffset_ = offset; }

  bool isEnabled() const { return isUserInteractionEnabled(); }
  void setEnabled(bool enabled) { setUserInteractionEnabled(enabled); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  virtual void setSelected(bool selected, bool animated);
  bool canShowCallout() const { return canShowCallout_; }
  void setCanShowCallout(bool value) { canShowCallout_ = value; }
  bool isDraggable() const { return draggable_; }
  void setDraggable(bool value) { draggable_ = value; }
  int dragState() const { return dragState_; }
  void setDragState(int state) { setDragState(state, false); }
  virtual void setDragState(int state, bool animated);

  const std::shared_ptr<platform::ui::View>& leftCalloutAccessoryView() const { return leftAccessory_; }
  const std::shared_ptr<platform::ui::View>& rightCalloutAccessoryView() const { return rightAccessory_; }
  void setLeftCalloutAccessoryView(std::shared_ptr<platform::ui::View> view);
  void setRightCalloutAccessoryView(std::shared_ptr<platform::ui::View> view);
  // Sent by an accessory control on touch-up-inside.
  void calloutAccessoryAction(platform::ui::Control& control);

  // On screen: the delegate's visible rect meets the frame and the view has
  // a superview.
  bool isVisible() const;
  DZAnnotationViewDelegate* delegate() const { return delegate_; }
  void setDelegate(DZAnnotationViewDelegate* delegate) { delegate_ = delegate; }

  std::shared_ptr<platform::ui::View> hitTest(platform::graphics::Point p, const platform::ui::Event* event) override;
  bool pointInside(platform::graphics::Point p, const platform::ui::Event* event) const override;
  std::string description() const;

 protected:
  void resetAnnotationViewFlags();
  // The base view's own centre setter (no offset).
  void setRealCenter(platform::graphics::Point center) { platform::ui::View::setCenter(center); }

 private:
  void swapAccessory(std::shared_ptr<platform::ui::View>& slot, std::shared_ptr<platform::ui::View> view);

  std::optional<std::string> reuseIdentifier_;
  std::shared_ptr<DZAnnotation> annotation_;
  platform::graphics::Image image_;
  platform::graphics::Point centerOffset_;
  platform::graphics::Point calloutOffset_;
  bool highlighted_ = false;
  bool selected_ = false;
  bool canShowCallout_ = false;
  bool draggable_ = false;
  int dragState_ = DZAnnotationViewDragStateNone;
  std::shared_ptr<platform::ui::View> leftAccessory_;
  std::shared_ptr<platform::ui::View> rightAccessory_;
  DZAnnotationViewDelegate* delegate_ = nullptr;
};

}  // namespace courier::map
