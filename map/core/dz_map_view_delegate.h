#pragma once

// DZMapViewDelegate: what the map view tells its owner. Every callback is
// optional: the map view sends one only to a delegate that answers it
// (answers()), because not answering differs from answering "no view" or
// "no renderer". Called on the main thread. The map view does not own its
// delegate.

#include <memory>
#include <vector>

#include "map/core/dz_geometry.h"
#include "platform/base/error.h"

namespace platform::ui {
class Control;
class View;
}  // namespace platform::ui

namespace courier::map {

class DZMapView;
class DZAnnotation;
class DZAnnotationView;
class DZOverlay;
class DZOverlayRenderer;
class DZUserLocation;

enum class DZMapViewDelegateCallback {
  RegionWillChange,
  RegionDidChange,
  ViewForAnnotation,
  DidAddAnnotationViews,
  DidSelectAnnotationView,
  DidDeselectAnnotationView,
  CalloutAccessoryControlTapped,
  WillStartLocatingUser,
  DidStopLocatingUser,
  DidUpdateUserLocation,
  DidUpdateUserLocationUpdating,
  DidFailToLocateUser,
  DidChangeUserTrackingMode,
  DidChangeDragState,
  RendererForOverlay,
  ViewForOverlay,
  DidAddOverlayRenderers,
  DidAddOverlayViews,
};

class DZMapViewDelegate {
 public:
  virtual ~DZMapViewDelegate() = default;

  // Whether this delegate implements `callback`; nothing is sent otherwise.
  virtual bool answers(DZMapViewDelegateCallback /*callback*/) const { return false; }

  virtual void mapViewRegionWillChangeAnimated(DZMapView&, bool /*animated*/) {}
  virtual void mapViewRegionDidChangeAnimated(DZMapView&, bool /*animated*/) {}
  virtual std::shared_ptr<DZAnnotationView> mapViewViewForAnnotation(DZMapView&,
                                                                     const std::shared_ptr<DZAnnotation>&) {
    return nullptr;
  }
  virtual void mapViewDidAddAnnotationViews(DZMapView&, const std::vector<std::shared_ptr<DZAnnotationView>>&) {}
  virtual void mapViewDidSelectAnnotationView(DZMapView&, DZAnnotationView&) {}
  virtual void mapViewDidDeselectAnnotationView(DZMapView&, DZAnnotationView&) {}
  virtual void mapViewAnnotationViewCalloutAccessoryControlTapped(DZMapView&, DZAnnotationView&,
                                                                  platform::ui::Control&) {}
  virtual void mapViewWillStartLocatingUser(DZMapView&) {}
  virtual void mapViewDidStopLocatingUser(DZMapView&) {}
  virtual void mapViewDidUpdateUserLocation(DZMapView&, DZUserLocation&) {}
  virtual void mapViewDidUpdateUserLocationUpdatingLocation(DZMapView&, DZUserLocation&, bool /*updating*/) {}
  virtual void mapViewDidFailToLocateUserWithError(DZMapView&, const platform::base::Error&) {}
  virtual void mapViewDidChangeUserTrackingMode(DZMapView&, int /*mode*/, bool /*animated*/) {}
  virtual void mapViewAnnotationViewDidChangeDragState(DZMapView&, DZAnnotationView&, int /*newState*/,
                                                       int /*oldState*/) {}
  virtual std::shared_ptr<DZOverlayRenderer> mapViewRendererForOverlay(DZMapView&, const std::shared_ptr<DZOverlay>&) {
    return nullptr;
  }
  virtual std::shared_ptr<platform::ui::View> mapViewViewForOverlay(DZMapView&, const std::shared_ptr<DZOverlay>&) {
    return nullptr;
  }
  virtual void mapViewDidAddOverlayRenderers(DZMapView&, const std::vector<std::shared_ptr<DZOverlayRenderer>>&) {}
  virtual void mapViewDidAddOverlayViews(DZMapView&, const std::vector<std::shared_ptr<platform::ui::View>>&) {}
};

}  // namespace courier::map
