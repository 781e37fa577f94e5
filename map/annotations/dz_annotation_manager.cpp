/*
 * Tracks every added annotation in a spatial index, observes each one, and keeps views only for
 * the annotations currently shown. Adding and removing only queue annotations in
 * pendingAnnotations_ and removingAnnotations_. updateVisibleAnnotations drains both queues: it
 * recycles views of removed annotations, asks the delegate for new views, hands them to the
 * container and reports them in one batch. showAnnotationsInMapRect refills both queues from the
 * difference between the shown set and the rect. mutex_ guards the index, the queues and the
 * selection; viewsMutex_ guards the view map, the shown set and the batch of new views.
 */
#include "map/annotations/dz_annotation_manager.h"

#include <cstdio>

#include "map/annotations/dz_annotation_view.h"
#include "map/annotations/dz_user_location_marker.h"

namespace courier::map {

DZAnnotationManager::DZAnnotationManager(DZAnnotationManagerDelegate* delegate, DZAnnotationContainerDelegate* container)
    : delegate_(delegate), container_(container) {}

DZAnnotationManager::~DZAnnotationManager() {
  std::lock_guard lock(mutex_);
  selectedAnnotation_.reset();
  // Each observed annotation stops calling back into a manager that is going away.
  for (const auto& annotation : annotationsObservingCoordinate_) annotation->removeObserver(this);
  annotationsObservingCoordinate_.clear();
}

void DZAnnotationManager::addAnnotation(const DZAnnotationPtr& annotation) {
  if (annotation) addAnnotation(annotation, true);
}

void DZAnnotationManager::addAnnotations(const std::vector<DZAnnotationPtr>& annotations) {
  if (annotations.empty()) return;
  // Each annotation is queued without a refresh, then a single refresh shows them all, so the
  // delegate hears one batch of added views instead of one per annotation.
  for (const auto& annotation : annotations) addAnnotation(annotation, false);
  updateVisibleAnnotations(true);
}

void DZAnnotationManager::addAnnotation(const DZAnnotationPtr& annotation, bool updateVisible) {
  // Duplicates are ignored, so an annotation is observed and indexed only once.
  if (!annotation || containsAnnotation(annotation)) return;
  {
    std::lock_guard lock(mutex_);
    annotation->addObserver(this);
    annotationsObservingCoordinate_.insert(annotation);
    annotations_.addAnnotation(annotation);
    pendingAnnotations_.insert(annotation);
  }
  if (updateVisible) updateVisibleAnnotations(true);
}

void DZAnnotationManager::removeAnnotation(const DZAnnotationPtr& annotation) {
  if (annotation) removeAnnotation(annotation, true, true);
}

void DZAnnotationManager::removeAnnotation(const DZAnnotationPtr& annotation, bool ignoreUserLocation) {
  if (annotation) removeAnnotation(annotation, true, ignoreUserLocation);
}

void DZAnnotationManager::removeAnnotations(const std::vector<DZAnnotationPtr>& annotations) {
  if (annotations.empty()) return;
  for (const auto& annotation : annotations) removeAnnotation(annotation, false, true);
  updateVisibleAnnotations(true);
}

void DZAnnotationManager::removeAnnotation(const DZAnnotationPtr& annotation, bool updateVisible,
                                           bool ignoreUserLocation) {
  if (!annotation || !containsAnnotation(annotation)) return;
  // The one-argument and batch removals pass true, so the user location annotation stays; only the
  // two-argument overload called with false removes it.
  if (ignoreUserLocation && isUserLocationAnnotation(*annotation)) return;
  {
    std::lock_guard lock(mutex_);
    if (annotationsObservingCoordinate_.erase(annotation)) annotation->removeObserver(this);
    annotations_.removeAnnotation(annotation);
    pendingAnnotations_.erase(annotation);
    // The annotation is queued for removal and deselected before the refresh, so its view is not
    // held back as the selection's.
    removingAnnotations_.insert(annotation);
    deselectAnnotation(annotation, false);
  }
  if (updateVisible) updateVisibleAnnotations(true);
}

// Querying the whole-world rect returns every indexed annotation.
DZAnnotationSet DZAnnotationManager::annotations() const { return annotations_.annotationsInBoundingBox(DZMapRectWorld); }

std::size_t DZAnnotationManager::countOfAnnotationViews() const {
  std::lock_guard lock(viewsMutex_);
  return annotationsViews_.size();
}

bool DZAnnotationManager::containsAnnotation(const DZAnnotationPtr& annotation) const {
  return annotations_.containsAnnotation(annotation);
}

DZAnnotationSet DZAnnotationManager::annotationsInMapRect(const DZMapRect& rect) const {
  return annotations_.annotationsInBoundingBox(rect);
}

// Callers must already hold viewsMutex_.
DZAnnotationViewPtr DZAnnotationManager::viewForAnnotationLocked(const DZAnnotation* annotation) const {
  auto it = annotationsViews_.find(annotation);
  return it == annotationsViews_.end() ? nullptr : it->second;
}

DZAnnotationViewPtr DZAnnotationManager::viewForAnnotation(const DZAnnotationPtr& annotation) const {
  if (!annotation) return nullptr;
  std::lock_guard lock(viewsMutex_);
  return viewForAnnotationLocked(annotation.get());
}

std::vector<DZAnnotationViewPtr> DZAnnotationManager::annotationViews() const {
  std::lock_guard lock(viewsMutex_);
  std::vector<DZAnnotationViewPtr> views;
  views.reserve(annotationsViews_.size());
  for (const auto& [annotation, view] : annotationsViews_) views.push_back(view);
  return views;
}

DZAnnotationViewPtr DZAnnotationManager::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier) {
  // The cast gives null if the recycled view is null or is not a DZAnnotationView.
  return std::dynamic_pointer_cast<DZAnnotationView>(recycler_.dequeueReusableViewWithIdentifier(identifier));
}

void DZAnnotationManager::showAnnotationsInMapRect(const DZMapRect& rect) {
  std::lock_guard lock(mutex_);
  pendingAnnotations_.clear();
  removingAnnotations_.clear();
  DZAnnotationSet in = annotations_.annotationsInBoundingBox(rect);
  DZAnnotationSet visible;
  {
    std::lock_guard views(viewsMutex_);
    // Copied so the comparisons below run without viewsMutex_ held.
    visible = visibleAnnotations_;
  }
  for (const auto& annotation : visible) {
    // Example: with {A, B} shown and {B, C} in the rect, A is queued for removal and C for a view,
    // while B keeps its view.
    if (!in.count(annotation)) removingAnnotations_.insert(annotation);
  }
  for (const auto& annotation : in) {
    if (!visible.count(annotation)) pendingAnnotations_.insert(annotation);
  }
  // Views entering the rect are added without the drop animation.
  updateVisibleAnnotations(false);
}

void DZAnnotationManager::removeAnnotationViewForAnnotation(const DZAnnotationPtr& annotation) {
  DZAnnotationViewPtr view = viewForAnnotation(annotation);
  if (!view) return;
  {
    std::lock_guard lock(viewsMutex_);
    // The view is recycled and dropped from both maps under one lock, and only then taken from the
    // container, outside that lock.
    recycler_.recycleView(view);
    visibleAnnotations_.erase(annotation);
    annotationsViews_.erase(annotation.get());
  }
  if (container_) container_->removeAnnotationView(view);
}

void DZAnnotationManager::updateVisibleAnnotations(bool animated) {
  std::lock_guard lock(mutex_);
  DZAnnotationSet removing;
  // The queue is swapped out first, so anything queued while the delegate or container is being
  // called waits for the next refresh instead of changing the set being iterated.
  removing.swap(removingAnnotations_);
  for (const auto& annotation : removing) {
    // The selected annotation keeps its view even when it leaves the rect.
    if (annotation != selectedAnnotation_) removeAnnotationViewForAnnotation(annotation);
  }
  DZAnnotationSet pending;
  pending.swap(pendingAnnotations_);
  for (const auto& annotation : pending) {
    DZAnnotationViewPtr view = delegate_ ? delegate_->annotationManagerViewForAnnotation(*this, annotation) : nullptr;
    // An annotation the delegate gives no view for is dropped from the queue and is not marked as
    // shown.
    if (!view) continue;
    view->setAnnotation(annotation);
    {
      std::lock_guard views(viewsMutex_);
      visibleAnnotations_.insert(annotation);
      annotationsViews_[annotation.get()] = view;
      addingAnnotationViews_.push_back(view);
    }
    if (container_) container_->addAnnotationView(view, animated);
    // A selected annotation that comes back into the rect gets its new view selected again,
    // without animation.
    if (annotation == selectedAnnotation_ && container_) container_->selectAnnotationView(view, false);
  }
  std::vector<DZAnnotationViewPtr> added;
  {
    std::lock_guard views(viewsMutex_);
    added.swap(addingAnnotationViews_);
  }
  // All views made in this pass are reported together, and only when there is at least one.
  if (!added.empty() && delegate_) delegate_->annotationManagerDidAddAnnotationViews(*this, added);
}

void DZAnnotationManager::updateVisibleAnnotationsPosition() {
  if (!container_) return;
  for (const auto& view : annotationViews()) container_->updateAnnotationViewPosition(view);
}

void DZAnnotationManager::observeAnnotationChange(DZAnnotation& object, const std::string& keyPath,
                                                  const DZAnnotationChange& change) {
  std::lock_guard lock(mutex_);
  DZAnnotationPtr annotation = object.shared_from_this();
  DZAnnotationViewPtr view = viewForAnnotation(annotation);
  if (keyPath == kDZKeyPathCoordinate) {
    // The old coordinate is passed along, because the annotation already holds the new one.
    annotations_.updateAnnotation(annotation, change.oldCoordinate);
    if (view) {
      if (container_) container_->moveAnnotationView(view, change.oldCoordinate, false, 0);
    } else {
      // An annotation with no view is queued and refreshed, which asks the delegate for a view for
      // it.
      pendingAnnotations_.insert(annotation);
      updateVisibleAnnotations(false);
    }
  } else if (keyPath == kDZKeyPathTitle || keyPath == kDZKeyPathSubtitle) {
    if (view) view->updateAccessibility();
    // For a null view, or a view that is not selected, the container leaves the callout alone.
    if (container_) container_->updateCalloutIfNecessaryForAnnotationView(view);
  }
}

void DZAnnotationManager::selectAnnotation(const DZAnnotationPtr& annotation, bool animated) {
  std::lock_guard lock(mutex_);
  if (!annotation || annotation == selectedAnnotation_) return;
  DZAnnotationViewPtr view = viewForAnnotation(annotation);
  if (!view) return;
  deselectAnnotation(selectedAnnotation_, animated);
  // This is set only if a deselection callback selected another annotation; that selection stands
  // and this call stops.
  if (selectedAnnotation_) return;
  selectedAnnotation_ = annotation;
  if (container_) container_->selectAnnotationView(view, animated);
  if (delegate_) delegate_->annotationManagerDidSelectAnnotationView(*this, view);
}

void DZAnnotationManager::deselectAnnotation(const DZAnnotationPtr& annotation, bool animated) {
  std::lock_guard lock(mutex_);
  if (!annotation || annotation != selectedAnnotation_) return;
  DZAnnotationViewPtr view = viewForAnnotation(annotation);
  if (container_ && view) container_->deselectAnnotationView(view, animated);
  selectedAnnotation_.reset();
  if (delegate_) delegate_->annotationManagerDidDeselectAnnotationView(*this, view);
}

void DZAnnotationManager::deselectCurrentAnnotation() { deselectAnnotation(selectedAnnotation(), false); }

DZAnnotationPtr DZAnnotationManager::selectedAnnotation() const {
  std::lock_guard lock(mutex_);
  return selectedAnnotation_;
}

std::string DZAnnotationManager::description() const {
  // snprintf cuts off any output longer than 159 characters.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "-annotations:%zu \n -visibleAnnotations:%zu \n -annotationViews:%zu",
                countOfAnnotations(), visibleAnnotations_.size(), countOfAnnotationViews());
  return buffer;
}

}  // namespace courier::map
