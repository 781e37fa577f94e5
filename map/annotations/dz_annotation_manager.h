#pragma once

// DZAnnotationManager: every annotation added to a map view, filed in a
// quadtree. It works out which annotations lie in the (enlarged) visible
// map rect, asks its delegate for their views, recycles the views of those
// that leave it (last in, first out), keeps the one selected annotation and
// follows each annotation's "coordinate", "title" and "subtitle". It owns
// no view on screen: its container shows them.
//
// Threads: main thread for views; the manager lock (re-entrant) is taken
// before the view-set lock. Delegate and container are held without
// ownership; an index keyed by annotation finds an annotation's view.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "map/annotations/dz_annotation.h"
#include "map/annotations/dz_quad_tree.h"
#include "map/annotations/dz_view_recycler.h"

namespace courier::map {

class DZAnnotationManager;
class DZAnnotationView;
using DZAnnotationViewPtr = std::shared_ptr<DZAnnotationView>;

class DZAnnotationManagerDelegate {
 public:
  virtual ~DZAnnotationManagerDelegate() = default;
  virtual DZAnnotationViewPtr annotationManagerViewForAnnotation(DZAnnotationManager&, const DZAnnotationPtr&) = 0;
  virtual void annotationManagerDidAddAnnotationViews(DZAnnotationManager&, const std::vector<DZAnnotationViewPtr>&) {}
  virtual void annotationManagerDidSelectAnnotationView(DZAnnotationManager&, const DZAnnotationViewPtr&) {}
  virtual void annotationManagerDidDeselectAnnotationView(DZAnnotationManager&, const DZAnnotationViewPtr&) {}
};

class DZAnnotationContainerDelegate {
 public:
  virtual ~DZAnnotationContainerDelegate() = default;
  virtual void addAnnotationView(const DZAnnotationViewPtr& view, bool allowAnimation) = 0;
  virtual void removeAnnotationView(const DZAnnotationViewPtr& view) = 0;
  virtual void selectAnnotationView(const DZAnnotationViewPtr& view, bool animated) = 0;
  virtual void deselectAnnotationView(const DZAnnotationViewPtr& view, bool animated) = 0;
  virtual void updateAnnotationViewPosition(const DZAnnotationViewPtr& view) = 0;
  virtual void updateCalloutIfNecessaryForAnnotationView(const DZAnnotationViewPtr& view) = 0;
  virtual void moveAnnotationView(const DZAnnotationViewPtr& view, LocationCoordinate2D fromCoordinate, bool animated,
                                  double duration) = 0;
};

class DZAnnotationManager : public DZAnnotationObserver {
 public:
  DZAnnotationManager(DZAnnotationManagerDelegate* delegate, DZAnnotationContainerDelegate* container);
  ~DZAnnotationManager() override;
  DZAnnotationManager(const DZAnnotationManager&) = delete;
  DZAnnotationManager& operator=(const DZAnnotationManager&) = delete;

  void addAnnotation(const DZAnnotationPtr& annotation);
  void addAnnotations(const std::vector<DZAnnotationPtr>& annotations);
  void addAnnotation(const DZAnnotationPtr& annotation, bool updateVisible);
  void removeAnnotation(const DZAnnotationPtr& annotation);
  void removeAnnotation(const DZAnnotationPtr& annotation, bool ignoreUserLocation);
  void removeAnnotations(const std::vector<DZAnnotationPtr>& annotations);
  void removeAnnotation(const DZAnnotationPtr& annotation, bool updateVisible, bool ignoreUserLocation);

  DZAnnotationSet annotations() const;
  std::size_t countOfAnnotations() const { return annotations_.count(); }
  std::size_t countOfAnnotationViews() const;
  bool containsAnnotation(const DZAnnotationPtr& annotation) const;
  DZAnnotationSet annotationsInMapRect(const DZMapRect& rect) const;
  DZAnnotationViewPtr viewForAnnotation(const DZAnnotationPtr& annotation) const;
  std::vector<DZAnnotationViewPtr> annotationViews() const;
  DZAnnotationViewPtr dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);
  DZViewRecycler& recycler() { return recycler_; }

  void showAnnotationsInMapRect(const DZMapRect& rect);
  void updateVisibleAnnotations(bool animated);
  void updateVisibleAnnotationsPosition();

  void selectAnnotation(const DZAnnotationPtr& annotation, bool animated);
  void deselectAnnotation(const DZAnnotationPtr& annotation, bool animated);
  void deselectCurrentAnnotation();
  DZAnnotationPtr selectedAnnotation() const;

  void setDelegate(DZAnnotationManagerDelegate* delegate) { delegate_ = delegate; }
  void setContainer(DZAnnotationContainerDelegate* container) { container_ = container; }
  std::string description() const;

  void observeAnnotationChange(DZAnnotation& annotation, const std::string& keyPath,
                               const DZAnnotationChange& change) override;

 private:
  void removeAnnotationViewForAnnotation(const DZAnnotationPtr& annotation);
  DZAnnotationViewPtr viewForAnnotationLocked(const DZAnnotation* annotation) const;

  mutable std::recursive_mutex mutex_;
  mutable std::recursive_mutex viewsMutex_;  // visible, views and adding sets
  DZQuadTree annotations_;
  DZAnnotationSet visibleAnnotations_;
  // The views of the visible annotations, keyed by annotation.
  std::unordered_map<const DZAnnotation*, DZAnnotationViewPtr> annotationsViews_;
  DZAnnotationSet annotationsObservingCoordinate_;
  DZAnnotationSet pendingAnnotations_;
  DZAnnotationSet removingAnnotations_;
  std::vector<DZAnnotationViewPtr> addingAnnotationViews_;
  DZViewRecycler recycler_;
  DZAnnotationManagerDelegate* delegate_;
  DZAnnotationContainerDelegate* container_;
  DZAnnotationPtr selectedAnnotation_;
};

}  // namespace courier::map
