/*
 * Shows a map under a navigation bar with a back button. The map is centred on a position given as
 * comma-separated text and, when the text has enough fields, marked with a purple draggable pin.
 * setCurrPosition parses the text into the map. The map calls back only for annotation views,
 * which are reused by identifier.
 */
#include "app/rv_map_controller.h"

#include <cstdlib>
#include <vector>

#include "app/rv_screen_kit.h"
#include "app/rv_system_version.h"
#include "map/annotations/dz_annotation.h"
#include "map/annotations/dz_pin_annotation_view.h"
#include "platform/base/strings.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"

namespace courier::app {

namespace {

// Single precision, as the position has always been read; not a number: 0.
double degrees(const std::string& text) { return static_cast<double>(std::strtof(text.c_str(), nullptr)); }

}  // namespace

void RVMapController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("地图", backButtonOnly(*this));
  // On system 7 and later, 20 more points come off the map's height. With frame height 568 and a
  // 64-point bar, the map is 484 tall.
  const double strip = rvSystemVersion() >= 7.0 ? 20 : 0;
  const platform::graphics::Rect frame = view()->frame();
  mapView_ = map::DZMapView::create(
      {{0, bottomOf(navView())}, {frame.size.width, frame.size.height - navView()->frame().size.height - strip}});
  annotations_ = map::DZMapAnnotations::attach(mapView_);
  mapView_->setDelegate(std::static_pointer_cast<RVMapController>(sharedController()));
  view()->addSubview(mapView_);
}

void RVMapController::onBackPrev() { dismissViewController(true, [] {}); }

void RVMapController::setCurrPosition(const std::string& text) {
  currPosition_ = text;
  const auto parts = platform::base::split(text, ",");
  // With fewer than two fields, or before the map exists, the text is only stored.
  if (parts.size() < 2 || !mapView_) return;
  // The coordinate takes the second field first, then the first field. So "116.4,39.9,A,B" gives
  // {39.9, 116.4} as the centre and, with four fields, a pin titled A with subtitle B.
  const map::LocationCoordinate2D coordinate{degrees(parts[1]), degrees(parts[0])};
  mapView_->setCenterCoordinate(coordinate);
  if (parts.size() < 4) return;
  auto pin = std::make_shared<map::DZPointAnnotation>();
  pin->setCoordinate(coordinate);
  pin->setTitle(parts[2]);
  pin->setSubtitle(parts[3]);
  annotations_->addAnnotation(pin);
}

bool RVMapController::answers(map::DZMapViewDelegateCallback callback) const {
  return callback == map::DZMapViewDelegateCallback::ViewForAnnotation;
}

std::shared_ptr<map::DZAnnotationView> RVMapController::mapViewViewForAnnotation(
    map::DZMapView&, const std::shared_ptr<map::DZAnnotation>& annotation) {
  // Annotations other than point annotations get no view from here.
  if (!std::dynamic_pointer_cast<map::DZPointAnnotation>(annotation)) return nullptr;
  auto view = std::dynamic_pointer_cast<map::DZPinAnnotationView>(
      annotations_->dequeueReusableAnnotationViewWithIdentifier(kMapPinReuseIdentifier));
  if (!view) view = map::DZAnnotationView::make<map::DZPinAnnotationView>(annotation, kMapPinReuseIdentifier);
  // These are set on every call, whether the view was reused or just made.
  view->setCanShowCallout(true);
  view->setAnimatesDrop(true);
  view->setDraggable(true);
  view->setPinColor(kMapPinColorPurple);
  return view;
}

}  // namespace courier::app
