#pragma once

// What the map view asks of the annotation, overlay and location objects it
// owns. Those objects are built with the annotation and overlay components;
// until one is given, the map view's calls to it do nothing. Main thread.

#include <memory>

#include "platform/graphics/geometry.h"

namespace platform::ui {
class View;
}
namespace platform::device {
class LocationManager;
}

namespace courier::map {

// The annotation manager and its container view.
class DZAnnotationLayer {
 public:
  virtual ~DZAnnotationLayer() = default;
  // The view that holds annotation views (added to the scroll view).
  virtual std::shared_ptr<platform::ui::View> containerView() = 0;
  virtual void updateVisibleAnnotations() = 0;
  virtual void updateVisibleAnnotationsPosition() = 0;
  virtual void cancelAnnotationAnimations() = 0;
  virtual void deselectCurrentAnnotation() = 0;
  // A tap at `point` (in containerView()): selects the annotation view hit
  // there; false when no annotation view was hit.
  virtual bool tapAnnotationViewAtPoint(platform::graphics::Point point) = 0;
  // The long press, in containerView()'s coordinates: begin answers false
  // when no annotation view was hit (the press is then the map's own).
  virtual bool beginDragAtPoint(platform::graphics::Point point) = 0;
  virtual void dragMovedToPoint(platform::graphics::Point point) = 0;
  virtual void endDrag() = 0;
  // The map's rotation, so annotation views can stay upright.
  virtual void updateMapTransform(const platform::graphics::AffineTransform& transform) = 0;
};

// The overlay canvas (inserted below the tiles, drawn above them).
class DZOverlayLayer {
 public:
  virtual ~DZOverlayLayer() = default;
  virtual std::shared_ptr<platform::ui::View> overlayView() = 0;
  virtual void checkInvalidOverlays() = 0;
  virtual void setUseSnapshotRenderer(bool value) = 0;
};

// User location and tracking.
class DZUserLocating {
 public:
  virtual ~DZUserLocating() = default;
  virtual int userTrackingMode() const = 0;
  virtual bool showsUserLocation() const = 0;
  // The user's place in the map view's coordinates, when known.
  virtual bool userLocationPoint(platform::graphics::Point* point) const = 0;
  // Drops following with heading to following, following to none.
  virtual void decreaseUserTrackingMode() = 0;
  // Places the user-location view and sizes its accuracy ring for the zoom
  // shown, animated over the scroll animation's length when asked.
  virtual void updateUserLocationView(bool /*animated*/) {}
  // The location manager that locates the user, when not the map view's own.
  virtual platform::device::LocationManager* locatingManager() const { return nullptr; }
};

}  // namespace courier::map
