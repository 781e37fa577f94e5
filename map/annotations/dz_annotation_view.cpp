/*
 * Implements the annotation marker's behaviour: init resets its flags and picks a reuse
 * identifier, the image sets layer contents and bounds, the centre is the annotation's point
 * shifted by centerOffset, highlight and selection each write the layer's z position, and
 * accessibility is rebuilt from the annotation's title and subtitle. Accessory views that are
 * controls are wired to calloutAccessoryAction, which forwards taps to the delegate. Hit testing
 * lets a selected view's subviews take points outside its own bounds and turns hits on non-control
 * accessories into hits on the marker.
 */
#include "map/annotations/dz_annotation_view.h"

#include <cstdio>

#include "platform/ui/controls/control.h"
#include "platform/ui/layers/layer.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

void DZAnnotationView::initWithAnnotation(std::shared_ptr<DZAnnotation> /*annotation*/,
                                          std::optional<std::string> reuseIdentifier) {
  // The layer's z position goes back to 0 and interaction is enabled, and selection, highlight,
  // callout, drag and drag state are all cleared.
  resetAnnotationViewFlags();
  // With no identifier given, recyclableClassName() is used, so the view always has an identifier
  // for the recycler.
  reuseIdentifier_ = reuseIdentifier ? std::move(reuseIdentifier) : std::optional<std::string>(recyclableClassName());
}

void DZAnnotationView::resetAnnotationViewFlags() {
  layer()->setZPosition(0);
  setEnabled(true);
  highlighted_ = false;
  selected_ = false;
  canShowCallout_ = false;
  draggable_ = false;
  dragState_ = DZAnnotationViewDragStateNone;
}

void DZAnnotationView::setImage(const g::Image& image) {
  // If the bitmap and scale are the same, nothing is done; otherwise the layer contents and bounds
  // are replaced.
  if (image.bitmap() == image_.bitmap() && image.scale() == image_.scale()) return;
  image_ = image;
  layer()->setContents(image);
  // A null image gives zero-size bounds.
  const g::Size size = image.isNull() ? g::Size{0, 0} : image.size();
  setBounds(g::Rect{{0, 0}, size});
}

void DZAnnotationView::setCenter(g::Point point) {
  // Example: point (100, 200) with offset (0, -20) puts the real centre at (100, 180).
  setRealCenter(g::Point{point.x + centerOffset_.x, point.y + centerOffset_.y});
}

void DZAnnotationView::setCenterOffset(g::Point offset) {
  const g::Point c = center();
  // The old offset is taken off to get the anchor back, then the new one is applied. Example:
  // centre (100, 180) with old offset (0, -20) gives anchor (100, 200); a new offset (5, 0) then
  // gives centre (105, 200).
  const g::Point anchor{c.x - centerOffset_.x, c.y - centerOffset_.y};
  centerOffset_ = offset;
  setCenter(anchor);
}

void DZAnnotationView::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  // Highlight and selection each set the z position on their own, so whichever setter runs last
  // decides it.
  layer()->setZPosition(highlighted ? kDZAnnotationHighlightedZPosition : 0);
}

void DZAnnotationView::setSelected(bool selected, bool /*animated*/) {
  if (selected == selected_) return;
  selected_ = selected;
  layer()->setZPosition(selected ? kDZAnnotationSelectedZPosition : 0);
  // The accessibility hint and traits depend on selected_, so they are rebuilt here.
  updateAccessibility();
}

void DZAnnotationView::setAnnotation(std::shared_ptr<DZAnnotation> annotation) {
  annotation_ = std::move(annotation);
  updateAccessibility();
}

void DZAnnotationView::updateAccessibility() {
  // A null annotation or a missing title gives an empty title, which keeps the view out of the
  // accessibility tree.
  const std::string title = annotation_ ? annotation_->title().value_or("") : std::string();
  setIsAccessibilityElement(!title.empty());
  setAccessibilityLabel(title);
  // While selected its callout shows the subtitle: a reader on the pin hears
  // it as the description comes.
  setAccessibilityHint(selected_ && annotation_ ? annotation_->subtitle().value_or("") : std::string());
  // A press is a tap on the marker, which selects it.
  setAccessibilityTraits(ui::kAccessibilityTraitButton | (selected_ ? ui::kAccessibilityTraitSelected : 0));
}

void DZAnnotationView::setDragState(int state, bool /*animated*/) {
  dragState_ = state;
  // Any drag state other than None highlights the view, which lifts it to z 100, above selected
  // views at 50.
  setHighlighted(state != DZAnnotationViewDragStateNone);
}

void DZAnnotationView::swapAccessory(std::shared_ptr<ui::View>& slot, std::shared_ptr<ui::View> view) {
  // Passing the same view again returns early, so its target is not removed and added back.
  if (view == slot) return;
  if (auto* old = dynamic_cast<ui::Control*>(slot.get())) old->removeTarget(this, ui::kControlEventTouchUpInside);
  slot = std::move(view);
  if (auto* control = dynamic_cast<ui::Control*>(slot.get())) {
    // The target is a weak pointer to this view, so the control does not keep the view alive.
    control->addTarget(std::weak_ptr<platform::base::Object>(sharedView()),
                       ui::Control::ControlAction(&DZAnnotationView::calloutAccessoryAction),
                       ui::kControlEventTouchUpInside);
  }
}

void DZAnnotationView::setLeftCalloutAccessoryView(std::shared_ptr<ui::View> view) {
  swapAccessory(leftAccessory_, std::move(view));
}

void DZAnnotationView::setRightCalloutAccessoryView(std::shared_ptr<ui::View> view) {
  swapAccessory(rightAccessory_, std::move(view));
}

void DZAnnotationView::calloutAccessoryAction(ui::Control& control) {
  if (delegate_) delegate_->annotationViewCalloutAccessoryControlTapped(*this, control);
}

bool DZAnnotationView::isVisible() const {
  // With no delegate or no superview the view counts as not visible, whatever its frame is.
  if (!delegate_ || !superview()) return false;
  return g::intersects(delegate_->annotationVisibleRect(), frame());
}

std::shared_ptr<ui::View> DZAnnotationView::hitTest(g::Point p, const ui::Event* event) {
  std::shared_ptr<ui::View> hit = ui::View::hitTest(p, event);
  if (!hit) return nullptr;
  // A hit control is returned as it is, so accessory buttons get their own touches; a hit on a
  // non-control accessory is sent back to this view.
  if (dynamic_cast<ui::Control*>(hit.get())) return hit;
  if (hit == leftAccessory_ || hit == rightAccessory_) return sharedView();
  return hit;
}

bool DZAnnotationView::pointInside(g::Point p, const ui::Event* event) const {
  if (ui::View::pointInside(p, event)) return true;
  // Only a selected view lets its subviews, such as callout accessories, claim points outside its
  // bounds; each point is first converted into that subview's coordinates.
  if (!selected_) return false;
  for (const auto& subview : subviews()) {
    if (subview->pointInside(convertPointTo(p, subview.get()), event)) return true;
  }
  return false;
}

std::string DZAnnotationView::description() const {
  const g::Rect f = frame();
  char buffer[256];
  // snprintf cuts the text off to fit the 256-byte buffer; visibility is printed as 1 or 0.
  std::snprintf(buffer, sizeof buffer, "%s - %p; frame = {{%g, %g}, {%g, %g}}; visible: %d",
                recyclableClassName().c_str(), static_cast<const void*>(this), f.origin.x, f.origin.y, f.size.width,
                f.size.height, isVisible() ? 1 : 0);
  return buffer;
}

}  // namespace courier::map
