#pragma once

// DZAnnotation: anything placed on the map (a coordinate and optionally a
// title and a subtitle). Observers (the annotation manager) hear changes of
// "coordinate", "title" and "subtitle" with the old and the new value;
// subclasses that change them call the notify functions.
//
// DZShape is the abstract base of the point annotation and the overlay
// models; DZPointAnnotation is the annotation applications place.
//
// Threads: an annotation may be read from any thread (the quadtree's
// queries); setters and notifications belong to the main thread. Observers
// are held without ownership and must remove themselves before they go.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "map/core/dz_geometry.h"

namespace courier::map {

class DZAnnotation;

inline constexpr const char* kDZKeyPathCoordinate = "coordinate";
inline constexpr const char* kDZKeyPathTitle = "title";
inline constexpr const char* kDZKeyPathSubtitle = "subtitle";

// The old and the new coordinate of a "coordinate" change (unused otherwise).
struct DZAnnotationChange {
  LocationCoordinate2D oldCoordinate;
  LocationCoordinate2D newCoordinate;
};

class DZAnnotationObserver {
 public:
  virtual ~DZAnnotationObserver() = default;
  virtual void observeAnnotationChange(DZAnnotation& annotation, const std::string& keyPath,
                                       const DZAnnotationChange& change) = 0;
};

class DZAnnotation : public std::enable_shared_from_this<DZAnnotation> {
 public:
  virtual ~DZAnnotation() = default;
  DZAnnotation() = default;
  DZAnnotation(const DZAnnotation&) = delete;
  DZAnnotation& operator=(const DZAnnotation&) = delete;

  virtual LocationCoordinate2D coordinate() const = 0;
  // Only annotations that can take a new coordinate can be dragged.
  virtual bool respondsToSetCoordinate() const { return false; }
  virtual void setCoordinate(LocationCoordinate2D /*coordinate*/) {}
  virtual std::optional<std::string> title() const { return std::nullopt; }
  virtual std::optional<std::string> subtitle() const { return std::nullopt; }

  void addObserver(DZAnnotationObserver* observer);
  void removeObserver(DZAnnotationObserver* observer);
  std::size_t observerCount() const;

 protected:
  void notifyCoordinateChange(LocationCoordinate2D oldCoordinate, LocationCoordinate2D newCoordinate);
  void notifyChange(const std::string& keyPath);

 private:
  void notify(const std::string& keyPath, const DZAnnotationChange& change);
  mutable std::mutex observersMutex_;
  std::vector<DZAnnotationObserver*> observers_;
};

// The abstract shape: title and subtitle storage; coordinate() raises the
// named exception "DZShape" unless a subclass overrides it.
class DZShape : public DZAnnotation {
 public:
  LocationCoordinate2D coordinate() const override;
  std::optional<std::string> title() const override;
  std::optional<std::string> subtitle() const override;
  void setTitle(std::optional<std::string> title);
  void setSubtitle(std::optional<std::string> subtitle);

 private:
  mutable std::mutex textMutex_;
  std::optional<std::string> title_;
  std::optional<std::string> subtitle_;
};

class DZPointAnnotation : public DZShape {
 public:
  LocationCoordinate2D coordinate() const override;
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(LocationCoordinate2D coordinate) override;

 private:
  mutable std::mutex coordinateMutex_;
  LocationCoordinate2D coordinate_{0, 0};
};

}  // namespace courier::map
