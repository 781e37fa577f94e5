#include "map/annotations/dz_quad_tree.h"

#include <algorithm>
#include <cstdio>

namespace courier::map {

namespace detail {
struct Bounds {
  double minX, minY, maxX, maxY;
};
}  // namespace detail

namespace {

using detail::Bounds;

constexpr std::size_t kChildCapacity = 4;
constexpr DZMapSize kChildMinSize{200, 200};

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
    : boundingBox_(boundingBox), capacity_(capacity == 0 ? 1 : capacity), minSize_(minSize) {}

DZQuadTreeNode* DZQuadTreeNode::childContaining(const DZMapPoint& point) const {
  if (!hasChildren()) return nullptr;
  for (auto& child : *children_) {
    if (holds(boundsOf(child.boundingBox_), point)) return &child;
  }
  return nullptr;
}

void DZQuadTreeNode::addAnnotation(const DZAnnotationPtr& annotation) {
  if (!annotation) return;
  addEntry(Entry{annotation, DZCoordinateToMapPoint(annotation->coordinate())});
}

void DZQuadTreeNode::addEntryToOwnSet(Entry entry) {
  for (const Entry& e : own_) {
    if (e.annotation == entry.annotation) return;
  }
  own_.push_back(std::move(entry));
}

void DZQuadTreeNode::addEntry(Entry entry) {
  if (hasChildren()) {
    addToChildren(std::move(entry));
    return;
  }
  std::vector<Entry> split;
  {
    std::lock_guard lock(setMutex_);
    addEntryToOwnSet(std::move(entry));
    if (own_.size() > capacity_ && boundingBox_.size.width > 2 * minSize_.width &&
        boundingBox_.size.height > 2 * minSize_.height) {
      split.swap(own_);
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
  }
  if (DZQuadTreeNode* child = childContaining(entry.point)) {
    child->addEntry(std::move(entry));
    return;
  }
  // On the parent's right or bottom edge, or outside it: the parent keeps it.
  std::lock_guard lock(setMutex_);
  addEntryToOwnSet(std::move(entry));
}

bool DZQuadTreeNode::removeByPoint(const DZAnnotationPtr& annotation, const DZMapPoint& point) {
  if (DZQuadTreeNode* child = childContaining(point)) return child->removeByPoint(annotation, point);
  std::lock_guard lock(setMutex_);
  auto it = std::find_if(own_.begin(), own_.end(), [&](const Entry& e) { return e.annotation == annotation; });
  if (it == own_.end()) return false;
  own_.erase(it);
  return true;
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
    own_.clear();
  }
  children_.reset();
}

bool DZQuadTreeNode::containsAnnotation(const DZAnnotationPtr& annotation) const {
  if (!annotation) return false;
  const DZMapPoint point = DZCoordinateToMapPoint(annotation->coordinate());
  const DZQuadTreeNode* node = this;
  while (const DZQuadTreeNode* child = node->childContaining(point)) node = child;
  std::lock_guard lock(node->setMutex_);
  return std::any_of(node->own_.begin(), node->own_.end(), [&](const Entry& e) { return e.annotation == annotation; });
}

std::size_t DZQuadTreeNode::count() const {
  std::size_t n;
  {
    std::lock_guard lock(setMutex_);
    n = own_.size();
  }
  if (hasChildren()) {
    for (const auto& child : *children_) n += child.count();
  }
  return n;
}

void DZQuadTreeNode::addAnnotationsInBoundingBox(const DZMapRect& rect, DZAnnotationSet& result) const {
  // The platform's tests: a rect of negative size is taken standardised;
  // an empty or null rect holds and meets nothing.
  DZMapRect r = rect;
  if (r.size.width < 0) r = DZMapRectMake(r.origin.x + r.size.width, r.origin.y, -r.size.width, r.size.height);
  if (r.size.height < 0) r = DZMapRectMake(r.origin.x, r.origin.y + r.size.height, r.size.width, -r.size.height);
  if (!(r.size.width > 0 && r.size.height > 0) || DZMapRectIsNull(r)) return;
  query(boundsOf(r), result);
}

void DZQuadTreeNode::query(const detail::Bounds& rect, DZAnnotationSet& result) const {
  if (hasChildren()) {
    for (const auto& child : *children_) {
      const Bounds box = boundsOf(child.boundingBox_);
      if (!overlaps(box, rect)) continue;
      // A child's points all lie in its half-open box: a rect holding the
      // whole box holds them all.
      if (holdsBox(rect, box)) {
        child.addAll(result);
      } else {
        child.query(rect, result);
      }
    }
  }
  std::lock_guard lock(setMutex_);
  for (const Entry& e : own_) {
    if (holds(rect, e.point)) result.insert(e.annotation);
  }
}

void DZQuadTreeNode::addAll(DZAnnotationSet& result) const {
  if (hasChildren()) {
    for (const auto& child : *children_) child.addAll(result);
  }
  std::lock_guard lock(setMutex_);
  for (const Entry& e : own_) result.insert(e.annotation);
}

std::vector<DZAnnotationPtr> DZQuadTreeNode::annotations() const {
  std::lock_guard lock(setMutex_);
  std::vector<DZAnnotationPtr> out;
  out.reserve(own_.size());
  for (const Entry& e : own_) out.push_back(e.annotation);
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
  std::lock_guard lock(mutex_);
  root_->addAnnotationsInBoundingBox(rect, result);
}

std::string DZQuadTree::description() const {
  std::lock_guard lock(mutex_);
  return "count:" + std::to_string(count()) + " \n " + root_->description();
}

}  // namespace courier::map
