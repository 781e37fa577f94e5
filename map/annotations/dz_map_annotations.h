#pragma once

// DZMapAnnotations: the map view's annotation operations and its side of
// the annotation manager and the annotation container. Attach one to a map
// view (attach()); it answers the manager's requests for views (only for
// annotations inside the visible bounds grown by 300 points), turns the
// manager's and container's events into the map view delegate's
// callbacks, and places views in the container. Main thread. The map view
// owns it; it holds the map view weakly.

#include <memory>
#include <string>
#include <vector>

#include "map/annotations/dz_annotation_container_view.h"
#include "map/annotations/dz_annotation_manager.h"
#include "map/core/dz_map_view.h"
#include "map/core/dz_map_view_components.h"

namespace courier::map {

inline constexpr const char* kDZDefaultAnnotationViewReuseIdentifier = "DZDefauleAnnotationViewReuseIdentifier";
inline constexpr double kDZAnnotationUpdateMargin = 300;
inline constexpr double kDZShowAnnotationsPadding = 40;

class DZMapAnnotations : public DZAnnotationLayer,
                         public DZAnnotationManagerDelegate,
                         public DZAnnotationContainerDelegate,
                         public DZAnnotationContainerViewDelegate,
                         public std::enable_shared_from_this<DZMapAnnotations> {
 public:
  // Makes the manager and the container and hands them to `mapView`.
  static std::shared_ptr<DZMapAnnotations> attach(const std::shared_ptr<DZMapView>& mapView);
  ~DZMapAnnotations() override;

  // --- Public annotation operations ---
  void addAnnotation(const DZAnnotationPtr& annotation) { manager_->addAnnotation(annotation); }
  void addAnnotations(const std::vector<DZAnnotationPtr>& annotations) { manager_->addAnnotations(annotations); }
  void removeAnnotation(const DZAnnotationPtr& annotation) { manager_->removeAnnotation(annotation); }
  void removeAnnotations(const std::vector<DZAnnotationPtr>& annotations) { manager_->removeAnnotations(annotations); }
  std::vector<DZAnnotationPtr> annotations() const;
  DZAnnotationSet annotationsInMapRect(const DZMapRect& rect) const { return manager_->annotationsInMapRect(rect); }
  DZAnnotationViewPtr viewForAnnotation(const DZAnnotationPtr& annotation) const {
    return manager_->viewForAnnotation(annotation);
  }
  DZAnnotationViewPtr dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
    return manager_->dequeueReusableAnnotationViewWithIdentifier(identifier);
  }
  // Recentres on an annotation without a view first; ignores ones not held.
  void selectAnnotation(const DZAnnotationPtr& annotation, bool animated);
  void deselectAnnotation(const DZAnnotationPtr& annotation, bool animated);
  std::vector<DZAnnotationPtr> selectedAnnotations() const;
  void setSelectedAnnotations(const std::vector<DZAnnotationPtr>& annotations);
  void showAnnotations(const std::vector<DZAnnotationPtr>& annotations, bool animated);

  platform::graphics::Rect annotationVisibleRectInMap() const;
  DZMapRect annotationUpdateMapRect() const;
  DZAnnotationViewPtr defaultAnnotationViewWithAnnotation(const DZAnnotationPtr& annotation);
  // The user-location dot (reused by its identifier), ring on, not draggable.
  DZAnnotationViewPtr userLocationViewWithAnnotation(const DZAnnotationPtr& annotation);

  DZAnnotationManager& manager() { return *manager_; }
  DZAnnotationContainerView& annotationContainerView() { return *container_; }

  // DZAnnotationLayer
  std::shared_ptr<platform::ui::View> containerView() override { return container_; }
  void updateVisibleAnnotations() override;
  void updateVisibleAnnotationsPosition() override { manager_->updateVisibleAnnotationsPosition(); }
  void cancelAnnotationAnimations() override { container_->cancelAnnotationAnimations(); }
  void deselectCurrentAnnotation() override { manager_->deselectCurrentAnnotation(); }
  // Selects an unselected annotation view hit at `point`.
  bool tapAnnotationViewAtPoint(platform::graphics::Point point) override;
  // The long-press drag: a press on an annotation view that may be dragged
  // lifts it (a selected one is deselected and selected again once it
  // lands); true whenever an annotation view was hit.
  bool beginDragAtPoint(platform::graphics::Point point) override;
  void dragMovedToPoint(platform::graphics::Point point) override;
  void endDrag() override;
  void updateMapTransform(const platform::graphics::AffineTransform& transform) override {
    container_->updateMapTransform(transform);
  }

  // DZAnnotationManagerDelegate
  DZAnnotationViewPtr annotationManagerViewForAnnotation(DZAnnotationManager&, const DZAnnotationPtr&) override;
  void annotationManagerDidAddAnnotationViews(DZAnnotationManager&, const std::vector<DZAnnotationViewPtr>&) override;
  void annotationManagerDidSelectAnnotationView(DZAnnotationManager&, const DZAnnotationViewPtr&) override;
  void annotationManagerDidDeselectAnnotationView(DZAnnotationManager&, const DZAnnotationViewPtr&) override;

  // DZAnnotationContainerDelegate
  void addAnnotationView(const DZAnnotationViewPtr& view, bool allowAnimation) override;
  void removeAnnotationView(const DZAnnotationViewPtr& view) override { container_->removeAnnotationView(view); }
  void selectAnnotationView(const DZAnnotationViewPtr& view, bool animated) override {
    container_->selectAnnotationView(view, animated);
  }
  void deselectAnnotationView(const DZAnnotationViewPtr& view, bool animated) override {
    container_->deselectAnnotationView(view, animated);
  }
  void updateAnnotationViewPosition(const DZAnnotationViewPtr& view) override {
    if (view) container_->updateAnnotationViewPosition(*view);
  }
  void updateCalloutIfNecessaryForAnnotationView(const DZAnnotationViewPtr& view) override {
    container_->updateCalloutIfNecessaryForAnnotationView(view);
  }
  void moveAnnotationView(const DZAnnotationViewPtr& view, LocationCoordinate2D, bool, double) override {
    updateAnnotationViewPosition(view);
  }

  // DZAnnotationContainerViewDelegate
  void annotationContainerViewAnnotationViewDidChangeDragState(DZAnnotationContainerView&, DZAnnotationView&,
                                                              int newState, int oldState) override;
  void annotationContainerViewScrollToRevealCalloutWithOffset(DZAnnotationContainerView&,
                                                              platform::graphics::Size offset) override;
  void annotationContainerAnnotationViewCalloutAccessoryControlTapped(DZAnnotationContainerView&, DZAnnotationView&,
                                                                     platform::ui::Control&) override;
  platform::graphics::Point convertCoordinateToPointToView(LocationCoordinate2D coordinate,
                                                           const platform::ui::View* view) const override;
  LocationCoordinate2D convertPointToCoordinateFromView(platform::graphics::Point point,
                                                        const platform::ui::View* view) const override;
  platform::graphics::Rect annotationVisibleRect() const override { return annotationVisibleRectInMap(); }
  platform::ui::View* calloutConstrainingView() const override;

 private:
  DZMapAnnotations() = default;
  DZAnnotationViewPtr annotationViewAtPoint(platform::graphics::Point point);

  std::weak_ptr<DZMapView> mapView_;
  std::unique_ptr<DZAnnotationManager> manager_;
  std::shared_ptr<DZAnnotationContainerView> container_;
  DZAnnotationPtr annotationToSelect_;
};

}  // namespace courier::map
