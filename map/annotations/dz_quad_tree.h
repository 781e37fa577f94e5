#pragma once

// DZQuadTree: the spatial index of the annotation manager. Annotations are
// filed by the map point of their coordinate; a leaf holding more than its
// capacity splits into four children, down to 256-map-point leaves. Each
// entry keeps the map point it was filed at, so queries need no projection:
// an annotation whose coordinate changed is found only through its old
// position until updateAnnotation re-files it (the manager does so on every
// coordinate change).
//
// Threads: every DZQuadTree operation holds the tree's re-entrant lock; each
// node locks its own set below it. Any thread.

#include <cstddef>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "map/annotations/dz_annotation.h"

namespace courier::map {

namespace detail {
struct Bounds;
}

using DZAnnotationPtr = std::shared_ptr<DZAnnotation>;
using DZAnnotationSet = std::unordered_set<DZAnnotationPtr>;

class DZQuadTreeNode {
 public:
  // A capacity of 0 is stored as 1.
  DZQuadTreeNode(DZMapRect boundingBox, std::size_t capacity, DZMapSize minSize);

  void addAnnotation(const DZAnnotationPtr& annotation);
  bool removeAnnotation(const DZAnnotationPtr& annotation);
  bool removeAnnotation(const DZAnnotationPtr& annotation, LocationCoordinate2D oldPosition);
  void removeAllObjects();
  bool containsAnnotation(const DZAnnotationPtr& annotation) const;
  std::size_t count() const;
  // Adds every annotation of this subtree whose map point lies in `rect`.
  void addAnnotationsInBoundingBox(const DZMapRect& rect, DZAnnotationSet& result) const;

  // This node's own annotations only (not its children's).
  std::vector<DZAnnotationPtr> annotations() const;
  const DZQuadTreeNode* northWest() const { return children_ ? &(*children_)[0] : nullptr; }
  const DZQuadTreeNode* northEast() const { return children_ ? &(*children_)[1] : nullptr; }
  const DZQuadTreeNode* southWest() const { return children_ ? &(*children_)[2] : nullptr; }
  const DZQuadTreeNode* southEast() const { return children_ ? &(*children_)[3] : nullptr; }
  const DZMapRect& boundingBox() const { return boundingBox_; }
  std::size_t capacity() const { return capacity_; }
  DZMapSize minSize() const { return minSize_; }
  std::string description() const;

 private:
  bool hasChildren() const { return children_ != nullptr; }
  // The first child containing `point`, or null.
  DZQuadTreeNode* childContaining(const DZMapPoint& point) const;
  bool removeByPoint(const DZAnnotationPtr& annotation, const DZMapPoint& point);
  struct Entry {
    DZAnnotationPtr annotation;
    DZMapPoint point;  // where it was filed
  };
  void addEntry(Entry entry);
  void addToChildren(Entry entry);
  void addEntryToOwnSet(Entry entry);
  // Every annotation of this subtree, untested (the query holds the box).
  void addAll(DZAnnotationSet& result) const;
  void query(const detail::Bounds& rect, DZAnnotationSet& result) const;

  DZMapRect boundingBox_;
  std::size_t capacity_;
  DZMapSize minSize_;
  mutable std::mutex setMutex_;
  std::vector<Entry> own_;  // a set: no annotation twice
  // North-west, north-east, south-west, south-east, made together in one block.
  std::unique_ptr<std::array<DZQuadTreeNode, 4>> children_;
};

class DZQuadTree {
 public:
  // The world (0, 0, 2^28, 2^28), capacity 4, minimum size 200 x 200.
  DZQuadTree();

  void addAnnotation(const DZAnnotationPtr& annotation);
  void addAnnotations(const std::vector<DZAnnotationPtr>& annotations);
  bool removeAnnotation(const DZAnnotationPtr& annotation);
  void removeAllObjects();
  bool containsAnnotation(const DZAnnotationPtr& annotation) const;
  std::size_t count() const;
  // Re-files an annotation whose coordinate moved from `oldPosition`;
  // nothing for a null annotation or an invalid old coordinate.
  void updateAnnotation(const DZAnnotationPtr& annotation, LocationCoordinate2D oldPosition);
  DZAnnotationSet annotationsInBoundingBox(const DZMapRect& rect) const;
  void addAnnotationsInBoundingBox(const DZMapRect& rect, DZAnnotationSet& result) const;
  const DZQuadTreeNode& rootNode() const { return *root_; }
  std::string description() const;

 private:
  mutable std::recursive_mutex mutex_;
  std::unique_ptr<DZQuadTreeNode> root_;
};

}  // namespace courier::map
