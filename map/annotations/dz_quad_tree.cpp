#include "map/annotations/dz_quad_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace courier::map {

namespace {

using detail::Bounds;

constexpr std::size_t kChildCapacity = 4;
constexpr DZMapSize kChildMinSize{200, 200};
// A thread keeps its query buffer up to this many entries (a whole-world
// query does not pin its size).
constexpr std::size_t kKeptGatherCapacity = 4096;
// Prefetch distances of the result insertion (in entries): the entry
// 2 x kPrefetchAhead on, the annotation's use count kPrefetchAhead on.
// Inserting copies the shared pointer, which bumps the use count in the
// control block. Annotations are made with make_shared, whose control block
// sits right before the object: with libstdc++ the counts are the 16 bytes
// before it. That is an assumption about the library, not a guarantee; a
// prefetch is only a hint (it never faults), so were the layout different
// only the gain would go. It pays: map_annotations_bench BM_QuadTreeQuery
// took about 13-15 us a query with it against 16-17 us without.
constexpr std::size_t kPrefetchAhead = 6;
constexpr std::uintptr_t kUseCountBefore = 16;

// The platform's rectangle tests, for the standard (non-negative, finite
// or infinite) rects of the index: half-open containment, overlap of area.
Bounds boundsOf(const DZMapRect& r) {
  return Bounds{r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height};
}

bool holds(const Bounds& b, const DZMapPoint& p) { return p.x >= b.minX && p.x < b.maxX && p.y >= b.minY && p.y < b.maxY; }

bool overlaps(const Bounds& a, const Bounds& b) {
  return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

bool holdsBox(const Bounds& outer, const Bounds& inner) {
  return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY && inner.maxY <= outer.maxY;
}

// The platform's tests: a rect of negative size is taken standardised; an
// empty or null rect holds and meets nothing.
std::optional<Bounds> queryBounds(const DZMapRect& rect) {
  DZMapRect r = rect;
  if (r.size.width < 0) r = DZMapRectMake(r.origin.x + r.size.width, r.origin.y, -r.size.width, r.size.height);
  if (r.size.height < 0) r = DZMapRectMake(r.origin.x, r.origin.y + r.size.height, r.size.width, -r.size.height);
  if (!(r.size.width > 0 && r.size.height > 0) || DZMapRectIsNull(r)) return std::nullopt;
  return boundsOf(r);
}

std::string setDescription(const std::vector<DZAnnotationPtr>& set) {
  std::string out = "{(";
  char buffer[32];
  for (std::size_t i = 0; i < set.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%p", i ? ", " : "", static_cast<const void*>(set[i].get()));
    out += buffer;
  }
  return out + ")}";
}

}  // namespace

DZQuadTreeNode::DZQuadTreeNode(DZMapRect boundingBox, std::size_t capacity, DZMapSize minSize)
    : minX_(boundingBox.origin.x),
      minY_(boundingBox.origin.y),
      boundingBox_(boundingBox),
      capacity_(capacity == 0 ? 1 : capacity),
      minSize_(minSize) {}

// ---- The own set ----

bool DZQuadTreeNode::ownContains(const DZAnnotation* annotation) const {
  bool found = false;
  ownForEach([&](const DZMapPoint&, const DZAnnotationPtr& a) { found = found || a.get() == annotation; });
  return found;
}

void DZQuadTreeNode::ownInsert(Entry entry) {
  if (ownContains(entry.annotation.get())) return;
  if (inlineCount_ < kInlineEntries) {
    points_[inlineCount_] = entry.point;
    inlineAnnotations_[inlineCount_] = std::move(entry.annotation);
    ++inlineCount_;
  } else {
    more_.push_back(std::move(entry));
    ++moreCount_;
  }
}

bool DZQuadTreeNode::ownErase(const DZAnnotation* annotation) {
  for (std::size_t i = 0; i < inlineCount_; ++i) {
    if (inlineAnnotations_[i].get() != annotation) continue;
    // The last inline entry (or the first of the rest) fills the gap.
    const std::size_t last = inlineCount_ - 1;
    points_[i] = points_[last];
    inlineAnnotations_[i] = std::move(inlineAnnotations_[last]);
    inlineAnnotations_[last].reset();
    --inlineCount_;
    if (!more_.empty()) {
      points_[inlineCount_] = more_.back().point;
      inlineAnnotations_[inlineCount_] = std::move(more_.back().annotation);
      ++inlineCount_;
      more_.pop_back();
      --moreCount_;
    }
    return true;
  }
  auto it = std::find_if(more_.begin(), more_.end(), [&](const Entry& e) { return e.annotation.get() == annotation; });
  if (it == more_.end()) return false;
  more_.erase(it);
  --moreCount_;
  return true;
}

void DZQuadTreeNode::ownClear() {
  for (std::size_t i = 0; i < inlineCount_; ++i) inlineAnnotations_[i].reset();
  inlineCount_ = 0;
  more_.clear();
  moreCount_ = 0;
}

std::vector<DZQuadTreeNode::Entry> DZQuadTreeNode::ownTakeAll() {
  std::vector<Entry> all;
  all.reserve(ownCount());
  for (std::size_t i = 0; i < inlineCount_; ++i) all.push_back(Entry{std::move(inlineAnnotations_[i]), points_[i]});
  for (Entry& e : more_) all.push_back(std::move(e));
  inlineCount_ = 0;
  more_.clear();
  moreCount_ = 0;
  return all;
}

// ---- Insertion, removal, lookup ----

int DZQuadTreeNode::childIndexContaining(const DZMapPoint& point) const {
  if (!hasChildren()) return -1;
  for (int i = 0; i < 4; ++i) {
    if (holds(childBounds(i), point)) return i;
  }
  return -1;
}

DZQuadTreeNode* DZQuadTreeNode::childContaining(const DZMapPoint& point) const {
  const int i = childIndexContaining(point);
  return i < 0 ? nullptr : &(*children_)[i];
}

void DZQuadTreeNode::addAnnotation(const DZAnnotationPtr& annotation) {
  if (!annotation) return;
  addEntry(Entry{annotation, DZCoordinateToMapPoint(annotation->coordinate())});
}

void DZQuadTreeNode::addEntry(Entry entry) {
  if (hasChildren()) {
    addToChildren(std::move(entry));
    return;
  }
  std::vector<Entry> split;
  {
    std::lock_guard lock(setMutex_);
    ownInsert(std::move(entry));
    if (ownCount() > capacity_ && boundingBox_.size.width > 2 * minSize_.width &&
        boundingBox_.size.height > 2 * minSize_.height) {
      split = ownTakeAll();
    }
  }
  for (auto& each : split) addToChildren(std::move(each));
}

void DZQuadTreeNode::addToChildren(Entry entry) {
  if (!hasChildren()) {
    const double x = boundingBox_.origin.x, y = boundingBox_.origin.y;
    const double w = boundingBox_.size.width / 2, h = boundingBox_.size.height / 2;
    children_.reset(new std::array<DZQuadTreeNode, 4>{
        DZQuadTreeNode(DZMapRectMake(x, y, w, h), kChildCapacity, kChildMinSize),
        DZQuadTreeNode(DZMapRectMake(x + w, y, w, h), kChildCapacity, kChildMinSize),
        DZQuadTreeNode(DZMapRectMake(x, y + h, w, h), kChildCapacity, kChildMinSize),
        DZQuadTreeNode(DZMapRectMake(x + w, y + h, w, h), kChildCapacity, kChildMinSize)});
    midX_ = x + w;
    midY_ = y + h;
    farX_ = midX_ + w;
    farY_ = midY_ + h;
  }
  if (const int i = childIndexContaining(entry.point); i >= 0) {
    occupiedChildren_ |= std::uint8_t(1u << i);
    (*children_)[i].addEntry(std::move(entry));
    return;
  }
  // On the parent's right or bottom edge, or outside it: the parent keeps it.
  std::lock_guard lock(setMutex_);
  ownInsert(std::move(entry));
}

bool DZQuadTreeNode::removeByPoint(const DZAnnotationPtr& annotation, const DZMapPoint& point) {
  if (const int i = childIndexContaining(point); i >= 0) {
    DZQuadTreeNode& child = (*children_)[i];
    if (!child.removeByPoint(annotation, point)) return false;
    if (child.subtreeEmpty()) occupiedChildren_ &= std::uint8_t(~(1u << i));
    return true;
  }
  std::lock_guard lock(setMutex_);
  return ownErase(annotation.get());
}

bool DZQuadTreeNode::removeAnnotation(const DZAnnotationPtr& annotation) {
  if (!annotation) return false;
  return removeByPoint(annotation, DZCoordinateToMapPoint(annotation->coordinate()));
}

bool DZQuadTreeNode::removeAnnotation(const DZAnnotationPtr& annotation, LocationCoordinate2D oldPosition) {
  if (!annotation) return false;
  return removeByPoint(annotation, DZCoordinateToMapPoint(oldPosition));
}

void DZQuadTreeNode::removeAllObjects() {
  {
    std::lock_guard lock(setMutex_);
    ownClear();
  }
  children_.reset();
  occupiedChildren_ = 0;
}

bool DZQuadTreeNode::containsAnnotation(const DZAnnotationPtr& annotation) const {
  if (!annotation) return false;
  const DZMapPoint point = DZCoordinateToMapPoint(annotation->coordinate());
  const DZQuadTreeNode* node = this;
  while (const DZQuadTreeNode* child = node->childContaining(point)) node = child;
  std::lock_guard lock(node->setMutex_);
  return node->ownContains(annotation.get());
}

std::size_t DZQuadTreeNode::count() const {
  std::size_t n;
  {
    std::lock_guard lock(setMutex_);
    n = ownCount();
  }
  for (int i = 0; i < 4; ++i) {
    if (childOccupied(i)) n += (*children_)[i].count();
  }
  return n;
}

// ---- Range queries ----

void DZQuadTreeNode::addAnnotationsInBoundingBox(const DZMapRect& rect, DZAnnotationSet& result) const {
  if (const std::optional<Bounds> bounds = queryBounds(rect)) query(*bounds, result);
}

// A child's points all lie in its half-open box: a rect holding the whole
// box holds them all, untested.
void DZQuadTreeNode::query(const Bounds& rect, DZAnnotationSet& result) const {
  for (int i = 0; i < 4; ++i) {
    if (!childOccupied(i)) continue;
    const Bounds box = childBounds(i);
    if (!overlaps(box, rect)) continue;
    const DZQuadTreeNode& child = (*children_)[i];
    if (holdsBox(rect, box)) {
      child.addAll(result);
    } else {
      child.query(rect, result);
    }
  }
  std::lock_guard lock(setMutex_);
  ownForEach([&](const DZMapPoint& point, const DZAnnotationPtr& annotation) {
    if (holds(rect, point)) result.insert(annotation);
  });
}

void DZQuadTreeNode::addAll(DZAnnotationSet& result) const {
  for (int i = 0; i < 4; ++i) {
    if (childOccupied(i)) (*children_)[i].addAll(result);
  }
  std::lock_guard lock(setMutex_);
  ownForEach([&](const DZMapPoint&, const DZAnnotationPtr& annotation) { result.insert(annotation); });
}

void DZQuadTreeNode::gather(const Bounds& rect, std::vector<const DZAnnotationPtr*>& out) const {
  // The children to walk are fetched together before the first is walked.
  int walk[4];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (!childOccupied(i) || !overlaps(childBounds(i), rect)) continue;
    (*children_)[i].prefetchWalkedPart();
    walk[n++] = i;
  }
  for (int k = 0; k < n; ++k) {
    const DZQuadTreeNode& child = (*children_)[walk[k]];
    if (holdsBox(rect, childBounds(walk[k]))) {
      child.gatherAll(out);
    } else {
      child.gather(rect, out);
    }
  }
  ownForEach([&](const DZMapPoint& point, const DZAnnotationPtr& annotation) {
    if (holds(rect, point)) out.push_back(&annotation);
  });
}

void DZQuadTreeNode::gatherAll(std::vector<const DZAnnotationPtr*>& out) const {
  for (int i = 0; i < 4; ++i) {
    if (childOccupied(i)) (*children_)[i].prefetchWalkedPart();
  }
  for (int i = 0; i < 4; ++i) {
    if (childOccupied(i)) (*children_)[i].gatherAll(out);
  }
  ownForEach([&](const DZMapPoint&, const DZAnnotationPtr& annotation) { out.push_back(&annotation); });
}

std::vector<DZAnnotationPtr> DZQuadTreeNode::annotations() const {
  std::lock_guard lock(setMutex_);
  std::vector<DZAnnotationPtr> out;
  out.reserve(ownCount());
  ownForEach([&](const DZMapPoint&, const DZAnnotationPtr& annotation) { out.push_back(annotation); });
  return out;
}

std::string DZQuadTreeNode::description() const {
  const auto child = [](const DZQuadTreeNode* node) { return node ? node->description() : std::string("(null)"); };
  return setDescription(annotations()) + "\n northWest:[" + child(northWest()) + "] \n northEast:[" +
         child(northEast()) + "] \n southWest:[" + child(southWest()) + "] \n southEast:[" + child(southEast()) + "]";
}

namespace {
std::unique_ptr<DZQuadTreeNode> makeRoot() {
  return std::make_unique<DZQuadTreeNode>(DZMapRectWorld, 4, DZMapSize{200, 200});
}
}  // namespace

DZQuadTree::DZQuadTree() : root_(makeRoot()) {}

void DZQuadTree::addAnnotation(const DZAnnotationPtr& annotation) {
  std::lock_guard lock(mutex_);
  root_->addAnnotation(annotation);
}

void DZQuadTree::addAnnotations(const std::vector<DZAnnotationPtr>& annotations) {
  std::lock_guard lock(mutex_);
  for (const auto& annotation : annotations) root_->addAnnotation(annotation);
}

bool DZQuadTree::removeAnnotation(const DZAnnotationPtr& annotation) {
  std::lock_guard lock(mutex_);
  return root_->removeAnnotation(annotation);
}

void DZQuadTree::removeAllObjects() {
  std::lock_guard lock(mutex_);
  root_ = makeRoot();
}

bool DZQuadTree::containsAnnotation(const DZAnnotationPtr& annotation) const {
  std::lock_guard lock(mutex_);
  return root_->containsAnnotation(annotation);
}

std::size_t DZQuadTree::count() const {
  std::lock_guard lock(mutex_);
  return root_->count();
}

void DZQuadTree::updateAnnotation(const DZAnnotationPtr& annotation, LocationCoordinate2D oldPosition) {
  if (!annotation || !LocationCoordinate2DIsValid(oldPosition)) return;
  std::lock_guard lock(mutex_);
  if (root_->removeAnnotation(annotation, oldPosition)) root_->addAnnotation(annotation);
}

DZAnnotationSet DZQuadTree::annotationsInBoundingBox(const DZMapRect& rect) const {
  DZAnnotationSet result;
  addAnnotationsInBoundingBox(rect, result);
  return result;
}

void DZQuadTree::addAnnotationsInBoundingBox(const DZMapRect& rect, DZAnnotationSet& result) const {
  const std::optional<Bounds> bounds = queryBounds(rect);
  if (!bounds) return;
  // Gathered first so the set grows once; the buffer is kept per thread.
  thread_local std::vector<const DZAnnotationPtr*> found;
  found.clear();
  {
    std::lock_guard lock(mutex_);
    root_->gather(*bounds, found);
    result.reserve(result.size() + found.size());
    const std::size_t n = found.size();
    for (std::size_t i = 0; i < n; ++i) {
      // The entries and their annotations lie all over memory: fetch the
      // entry that the next prefetch reads, and the use count that a later
      // insertion bumps (address arithmetic on integers: no object is formed).
      if (i + 2 * kPrefetchAhead < n) __builtin_prefetch(found[i + 2 * kPrefetchAhead]);
      if (i + kPrefetchAhead < n) {
        if (const DZAnnotation* next = found[i + kPrefetchAhead]->get()) {
          __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(next) - kUseCountBefore));
        }
      }
      result.insert(*found[i]);
    }
  }
  found.clear();
  if (found.capacity() > kKeptGatherCapacity) found.shrink_to_fit();
}

std::string DZQuadTree::description() const {
  std::lock_guard lock(mutex_);
  return "count:" + std::to_string(count()) + " \n " + root_->description();
}

}  // namespace courier::map
