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
// node locks its own set below it, except in the tree's own range queries,
// which the tree lock alone covers (no node changes without it). Any thread.

#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "map/annotations/dz_annotation.h"

namespace courier::map {

namespace detail {
// A rect by its edges, for the hot tests of the index.
struct Bounds {
  double minX, minY, maxX, maxY;
};
}  // namespace detail

using DZAnnotationPtr = std::shared_ptr<DZAnnotation>;
using DZAnnotationSet = std::unordered_set<DZAnnotationPtr>;

// Laid out for the query walk: what a walk reads on entering a node (the
// children, the first few own points, the children's edges) fills the
// node's first 128 bytes.
class alignas(128) DZQuadTreeNode {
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
  static constexpr std::size_t kInlineEntries = 4;
  struct Entry {
    DZAnnotationPtr annotation;
    DZMapPoint point;  // where it was filed
  };

  bool hasChildren() const { return children_ != nullptr; }
  bool childOccupied(int i) const { return (occupiedChildren_ >> i) & 1; }
  bool subtreeEmpty() const { return ownCount() == 0 && occupiedChildren_ == 0; }
  // Starts loading the first 128 bytes, which a walk reads.
  void prefetchWalkedPart() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
  }
  // Child `i`'s box (north-west, north-east, south-west, south-east), from
  // this node's own memory: a walk tests children without visiting them.
  detail::Bounds childBounds(int i) const {
    return detail::Bounds{i & 1 ? midX_ : minX_, i & 2 ? midY_ : minY_, i & 1 ? farX_ : midX_, i & 2 ? farY_ : midY_};
  }
  // The first child containing `point` (its index, -1 for none), or null.
  int childIndexContaining(const DZMapPoint& point) const;
  DZQuadTreeNode* childContaining(const DZMapPoint& point) const;
  bool removeByPoint(const DZAnnotationPtr& annotation, const DZMapPoint& point);
  void addEntry(Entry entry);
  void addToChildren(Entry entry);

  // The own set (callers hold its lock where one is due).
  std::size_t ownCount() const { return inlineCount_ + moreCount_; }
  bool ownContains(const DZAnnotation* annotation) const;
  void ownInsert(Entry entry);  // nothing when held already
  bool ownErase(const DZAnnotation* annotation);
  void ownClear();
  std::vector<Entry> ownTakeAll();
  template <class Visit>
  void ownForEach(Visit&& visit) const {
    for (std::size_t i = 0; i < inlineCount_; ++i) visit(points_[i], inlineAnnotations_[i]);
    if (moreCount_ != 0) {
      for (const Entry& e : more_) visit(e.point, e.annotation);
    }
  }

  // Every annotation of this subtree, untested (the query holds the box).
  void addAll(DZAnnotationSet& result) const;
  void query(const detail::Bounds& rect, DZAnnotationSet& result) const;
  // The same walks for the tree, whose lock already covers every node: no
  // node locks, and the annotations are gathered as pointers first.
  friend class DZQuadTree;
  void gatherAll(std::vector<const DZAnnotationPtr*>& out) const;
  void gather(const detail::Bounds& rect, std::vector<const DZAnnotationPtr*>& out) const;

  // --- First 128 bytes: read by every walk. ---
  // North-west, north-east, south-west, south-east, made together in one block.
  std::unique_ptr<std::array<DZQuadTreeNode, 4>> children_;
  // How many own entries are inline, and how many in `more_` (which is only
  // used once the inline ones are all taken).
  std::uint32_t moreCount_ = 0;
  std::uint8_t inlineCount_ = 0;
  // Bit i set: child i's subtree holds annotations (walks skip the others).
  std::uint8_t occupiedChildren_ = 0;
  std::array<DZMapPoint, kInlineEntries> points_{};  // of the inline entries
  // This box's top-left corner and the children's inner and outer edges
  // (as their own boxes give them).
  double minX_, minY_;
  double midX_ = 0, midY_ = 0, farX_ = 0, farY_ = 0;
  // --- The rest. ---
  std::array<DZAnnotationPtr, kInlineEntries> inlineAnnotations_;
  std::vector<Entry> more_;  // own entries past the inline ones
  DZMapRect boundingBox_;
  std::size_t capacity_;
  DZMapSize minSize_;
  mutable std::mutex setMutex_;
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
