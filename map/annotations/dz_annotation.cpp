/*
 * Holds an annotation's observer list and sends change notifications to it, while the subclasses
 * keep their title, subtitle and coordinate under their own mutexes. Each setter writes its value
 * under its lock, releases the lock, then calls notify. notify copies the observer list and calls
 * each observer that is still registered, holding no lock, so an observer may add or remove
 * observers, or read the annotation, from inside its callback.
 */
#include "map/annotations/dz_annotation.h"

#include <algorithm>

#include "platform/base/exceptions.h"

namespace courier::map {

void DZAnnotation::addObserver(DZAnnotationObserver* observer) {
  // Null is ignored. An observer added twice is stored twice and hears each change twice, and one
  // removeObserver call drops only one copy.
  if (!observer) return;
  std::lock_guard lock(observersMutex_);
  observers_.push_back(observer);
}

void DZAnnotation::removeObserver(DZAnnotationObserver* observer) {
  std::lock_guard lock(observersMutex_);
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it != observers_.end()) observers_.erase(it);
}

std::size_t DZAnnotation::observerCount() const {
  std::lock_guard lock(observersMutex_);
  return observers_.size();
}

void DZAnnotation::notifyCoordinateChange(LocationCoordinate2D oldCoordinate, LocationCoordinate2D newCoordinate) {
  notify(kDZKeyPathCoordinate, DZAnnotationChange{oldCoordinate, newCoordinate});
}

void DZAnnotation::notifyChange(const std::string& keyPath) { notify(keyPath, DZAnnotationChange{}); }

void DZAnnotation::notify(const std::string& keyPath, const DZAnnotationChange& change) {
  std::vector<DZAnnotationObserver*> observers;
  {
    std::lock_guard lock(observersMutex_);
    // Because this is a copy, observers added during this round wait for the next change.
    observers = observers_;
  }
  for (DZAnnotationObserver* observer : observers) {
    // An observer removed by an earlier one in this round hears nothing.
    {
      std::lock_guard lock(observersMutex_);
      if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
    }
    // No lock is held during the call; observersMutex_ is a plain std::mutex, so a callback that
    // calls removeObserver would otherwise deadlock.
    observer->observeAnnotationChange(*this, keyPath, change);
  }
}

LocationCoordinate2D DZShape::coordinate() const {
  throw platform::base::NamedException(
      "DZShape", "coordinate invoked on DZShape. Override this method when instantiating an abstract class.");
}

std::optional<std::string> DZShape::title() const {
  std::lock_guard lock(textMutex_);
  return title_;
}

std::optional<std::string> DZShape::subtitle() const {
  std::lock_guard lock(textMutex_);
  return subtitle_;
}

void DZShape::setTitle(std::optional<std::string> title) {
  {
    std::lock_guard lock(textMutex_);
    title_ = std::move(title);
  }
  notifyChange(kDZKeyPathTitle);
}

void DZShape::setSubtitle(std::optional<std::string> subtitle) {
  {
    std::lock_guard lock(textMutex_);
    subtitle_ = std::move(subtitle);
  }
  notifyChange(kDZKeyPathSubtitle);
}

LocationCoordinate2D DZPointAnnotation::coordinate() const {
  std::lock_guard lock(coordinateMutex_);
  return coordinate_;
}

void DZPointAnnotation::setCoordinate(LocationCoordinate2D coordinate) {
  LocationCoordinate2D old;
  {
    std::lock_guard lock(coordinateMutex_);
    // The old value is read under the same lock as the write, so observers get the exact old and
    // new pair.
    old = coordinate_;
    coordinate_ = coordinate;
  }
  notifyCoordinateChange(old, coordinate);
}

}  // namespace courier::map
