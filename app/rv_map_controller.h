// RVMapController ("地图"): one cabinet on a map, centred on its position,
// with a purple pin whose callout shows the community name and address. The
// cabinet list presents it and then sets currPosition. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_basic_controller.h"
#include "map/annotations/dz_map_annotations.h"
#include "map/core/dz_map_view.h"
#include "map/core/dz_map_view_delegate.h"

namespace courier::app {

inline constexpr const char* kMapPinReuseIdentifier = "pointReuseIndetifier";
inline constexpr long kMapPinColorPurple = 2;

class RVMapController : public RVBasicController, public map::DZMapViewDelegate {
 public:
  void viewDidLoad() override;
  void onBackPrev() override;

  // "longitude,latitude,title,subtitle": centres the map there and adds the
  // pin. A text with fewer than four parts shows no pin (and moves nothing
  // without a latitude).
  void setCurrPosition(const std::string& text);
  const std::string& currPosition() const { return currPosition_; }

  bool answers(map::DZMapViewDelegateCallback callback) const override;
  std::shared_ptr<map::DZAnnotationView> mapViewViewForAnnotation(
      map::DZMapView& mapView, const std::shared_ptr<map::DZAnnotation>& annotation) override;

  const std::shared_ptr<map::DZMapView>& mapView() const { return mapView_; }
  void setMapView(std::shared_ptr<map::DZMapView> mapView) { mapView_ = std::move(mapView); }
  const std::shared_ptr<map::DZMapAnnotations>& annotations() const { return annotations_; }

 private:
  std::shared_ptr<map::DZMapView> mapView_;
  std::shared_ptr<map::DZMapAnnotations> annotations_;
  std::string currPosition_;
};

}  // namespace courier::app
