#pragma once

// DZAnnotationContainerView: the one view over the map content holding
// every annotation view and the callout bubble. It places views from
// coordinates, keeps them upright against the map's rotation, runs their
// drop animation when they appear (a dropping view takes no touches), runs
// the long-press drag and its states, and shows the selected view's
// callout. Touches on its empty parts fall through to the map.
//
// Main thread. The delegate (the map view's annotation side) is held
// without ownership; the container owns the selected and dragged views'
// references and its callout.

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "map/annotations/dz_annotation_view.h"
#include "map/controls/dz_callout_view.h"
#include "platform/ui/views/view.h"

namespace courier::map {

class DZAnnotationContainerView;

class DZAnnotationContainerViewDelegate {
 public:
  virtual ~DZAnnotationContainerViewDelegate() = default;
  virtual void annotationContainerViewAnnotationViewDidChangeDragState(DZAnnotationContainerView&, DZAnnotationView&,
                                                                      int /*newState*/, int /*oldState*/) {}
  virtual void annotationContainerViewScrollToRevealCalloutWithOffset(DZAnnotationContainerView&,
                                                                      platform::graphics::Size /*offset*/) {}
  virtual void annotationContainerAnnotationViewCalloutAccessoryControlTapped(DZAnnotationContainerView&,
                                                                             DZAnnotationView&,
                                                                             platform::ui::Control&) {}
  virtual platform::graphics::Point convertCoordinateToPointToView(LocationCoordinate2D coordinate,
                                                                   const platform::ui::View* view) const = 0;
  virtual LocationCoordinate2D convertPointToCoordinateFromView(platform::graphics::Point point,
                                                                const platform::ui::View* view) const = 0;
  virtual platform::graphics::Rect annotationVisibleRect() const = 0;
  // The view the callout must stay inside (the map view).
  virtual platform::ui::View* calloutConstrainingView() const = 0;
};

inline constexpr double kDZCalloutRepositionDelay = 1.0 / 3.0;

class DZAnnotationContainerView : public platform::ui::View,
                                  public DZAnnotationViewDelegate,
                                  public DZCalloutViewDelegate {
 public:
  ~DZAnnotationContainerView() override;
  void initWithFrame(const platform::graphics::Rect& frame) override;

  DZAnnotationContainerViewDelegate* delegate() const { return delegate_; }
  void setDelegate(DZAnnotationContainerViewDelegate* delegate) { delegate_ = delegate; }

  void addAnnotationView(const std::shared_ptr<DZAnnotationView>& view, bool allowAnimation);
  void removeAnnotationView(const std::shared_ptr<DZAnnotationView>& view);
  void updateAnnotationViewPosition(DZAnnotationView& view);
  void cancelAnnotationAnimations();
  void updateMapTransform(const platform::graphics::AffineTransform& transform);
  std::size_t animatingCount() const;

  void selectAnnotationView(const std::shared_ptr<DZAnnotationView>& view, bool animated);
  void deselectAnnotationView(const std::shared_ptr<DZAnnotationView>& view, bool animated);
  void showCalloutViewForAnnotationView(DZAnnotationView& view, bool animated);
  void updateCalloutIfNecessaryForAnnotationView(const std::shared_ptr<DZAnnotationView>& view);
  const std::shared_ptr<DZAnnotationView>& selectedAnnotationView() const { return selectedAnnotationView_; }
  const std::shared_ptr<DZCalloutView>& calloutView() const { return calloutView_; }

  // The long-press drag.
  bool shouldStartDraggingFromAnnotationView(const DZAnnotationView& view) const;
  void liftForDragging(const std::shared_ptr<DZAnnotationView>& view, platform::graphics::Point touchPoint);
  void draggingTouchMovedToPoint(platform::graphics::Point touchPoint);
  void dropDraggingAnnotationView();
  void setAnnotationViewDragState(int state, bool animated);
  const std::shared_ptr<DZAnnotationView>& draggingAnnotationView() const { return draggingAnnotationView_; }
  bool annotationViewDidDragged() const { return annotationViewDidDragged_; }
  void setAnnotationViewDidDragged(bool value) { annotationViewDidDragged_ = value; }

  platform::graphics::Point calculateAnnotationCenterForCoordinate(LocationCoordinate2D coordinate) const;
  std::shared_ptr<platform::ui::View> hitTest(platform::graphics::Point p, const platform::ui::Event* event) override;

  // DZAnnotationViewDelegate
  void annotationViewCalloutAccessoryControlTapped(DZAnnotationView& view, platform::ui::Control& control) override;
  platform::graphics::AffineTransform annotationViewGetMapTransform(DZAnnotationView& view) override;
  platform::graphics::Rect annotationVisibleRect() override;
  // DZCalloutViewDelegate
  bool answersDelayForReposition() const override { return true; }
  double calloutViewDelayForRepositionWithSize(DZCalloutView& callout, platform::graphics::Size offset) override;

 private:
  mutable std::recursive_mutex mutex_;
  mutable std::mutex animatingMutex_;
  std::unordered_set<std::shared_ptr<DZAnnotationView>> animatingAnnotationViews_;
  std::shared_ptr<DZAnnotationView> selectedAnnotationView_;
  std::shared_ptr<DZAnnotationView> draggingAnnotationView_;
  platform::graphics::AffineTransform mapTransform_ = platform::graphics::kAffineIdentity;
  platform::graphics::Point draggingTouchOffset_;
  std::shared_ptr<DZCalloutView> calloutView_;
  bool annotationViewDidDragged_ = false;
  DZAnnotationContainerViewDelegate* delegate_ = nullptr;
};

}  // namespace courier::map
