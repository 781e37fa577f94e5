/*
 * Implements the source container. Every list change and every read of the list or box runs under
 * the recursive mutex, while count, zoom range and tile side are kept in atomics so the header's
 * unlocked accessors can read them. Adding folds a source into the shared state (zoom range, tile
 * side, overlap box) before inserting it. Removing rebuilds the box from the sources that remain,
 * or resets everything once the list is empty. setDataSource and setDataSources call
 * removeAllDataSources and addDataSource while already holding the lock, which the recursive mutex
 * permits.
 */
#include "map/tiles/dz_data_source_container.h"

#include <algorithm>

namespace courier::map {

using Lock = std::lock_guard<std::recursive_mutex>;

std::vector<std::shared_ptr<DZDataSource>> DZDataSourceContainer::dataSources() const {
  Lock lock(mutex_);
  return sources_;
}

// A null key finds nothing. Otherwise the first source in list order whose uniqueCacheKey equals
// the key is returned, so with duplicate keys the earlier source shadows later ones.
std::shared_ptr<DZDataSource> DZDataSourceContainer::dataSourceForUniqueCacheKey(const std::string* key) const {
  if (!key) return nullptr;
  Lock lock(mutex_);
  for (const auto& source : sources_) {
    if (source->uniqueCacheKey() == *key) return source;
  }
  return nullptr;
}

bool DZDataSourceContainer::setDataSource(std::shared_ptr<DZDataSource> source) {
  Lock lock(mutex_);
  removeAllDataSources();
  return addDataSource(std::move(source));
}

bool DZDataSourceContainer::setDataSources(const std::vector<std::shared_ptr<DZDataSource>>& sources) {
  Lock lock(mutex_);
  removeAllDataSources();
  bool all = true;
  // addDataSource is evaluated before `&& all`, so a refused source does not stop the remaining
  // ones from being tried.
  for (const auto& source : sources) all = addDataSource(source) && all;
  return all;
}

bool DZDataSourceContainer::addDataSource(std::shared_ptr<DZDataSource> source) {
  return addDataSourceAtIndex(std::move(source), kAppend);
}

bool DZDataSourceContainer::addDataSourceAtIndex(std::shared_ptr<DZDataSource> source, std::size_t index) {
  if (!source) return false;
  Lock lock(mutex_);
  minZoom_.store(std::min(minZoom_.load(), source->minZoom()));
  maxZoom_.store(std::max(maxZoom_.load(), source->maxZoom()));
  // The first source after a reset (tile side 0) fixes the tile side; every later source must
  // match it exactly.
  if (tileSideLength_.load() == 0) {
    tileSideLength_.store(source->tileSideLength());
  } else if (tileSideLength_.load() != source->tileSideLength()) {
    return false;
  }
  const DZLatitudeLongitudeBoundingBox other = source->latitudeLongitudeBoundingBox();
  const double N = box_.northEast.latitude, E = box_.northEast.longitude;
  const double S = box_.southWest.latitude, W = box_.southWest.longitude;
  const double n = other.northEast.latitude, e = other.northEast.longitude;
  const double s = other.southWest.latitude, w = other.southWest.longitude;
  // Two ranges overlap when either one's lower edge lies inside the other. With the box at W -180,
  // E 180 and a source at w 10, e 20, the first test holds. With E 180 and a source at w 190, e
  // 200, both tests fail.
  const bool longitudes = (W <= w && w <= E) || (w <= W && W <= e);
  const bool latitudes = (S <= s && s <= N) || (s <= S && S <= n);
  if (!longitudes || !latitudes) return false;
  // The new box is the intersection: the lower north-east corner and the higher south-west corner.
  // For example, latitudes 60..10 and 50..-20 give 50..10.
  box_ = {{std::min(N, n), std::min(E, e)}, {std::max(S, s), std::max(W, w)}};
  sources_.insert(index < sources_.size() ? sources_.begin() + static_cast<std::ptrdiff_t>(index) : sources_.end(),
                  std::move(source));
  // count_ mirrors the size so countOfDataSources can read it without the lock.
  count_.store(sources_.size());
  return true;
}

void DZDataSourceContainer::recomputeAfterRemovalLocked() {
  count_.store(sources_.size());
  if (sources_.empty()) {
    // An empty list returns to the reset state (whole-world box, tile side 0, zoom 255..0), so the
    // next source added sets these afresh.
    removeAllDataSources();
  } else {
    // Otherwise the box is rebuilt from the remaining sources, since an intersection cannot be
    // widened back by removing one source; the zoom range and tile side are left as they were.
    setBoundingBoxFromTilesources();
  }
}

void DZDataSourceContainer::removeDataSource(const std::shared_ptr<DZDataSource>& source) {
  if (!source) return;
  // Downloads are cancelled before the lock is taken, and even if the source turns out not to be
  // in the list.
  source->cancelAllDownloads();
  Lock lock(mutex_);
  const auto it = std::find(sources_.begin(), sources_.end(), source);
  if (it == sources_.end()) return;
  sources_.erase(it);
  recomputeAfterRemovalLocked();
}

void DZDataSourceContainer::removeDataSourceAtIndex(std::size_t index) {
  Lock lock(mutex_);
  if (index >= sources_.size()) return;
  sources_[index]->cancelAllDownloads();
  sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(index));
  recomputeAfterRemovalLocked();
}

void DZDataSourceContainer::moveDataSourceAtIndex(std::size_t from, std::size_t to) {
  if (from == to) return;
  Lock lock(mutex_);
  // `to` is measured against the list after the removal, so a `to` at or past the new end appends.
  // For example, with three sources, moving 0 to 2 puts it last.
  if (from >= sources_.size()) return;
  auto source = sources_[from];
  sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(from));
  sources_.insert(to < sources_.size() ? sources_.begin() + static_cast<std::ptrdiff_t>(to) : sources_.end(),
                  std::move(source));
}

void DZDataSourceContainer::removeAllDataSources() {
  Lock lock(mutex_);
  for (const auto& source : sources_) source->cancelAllDownloads();
  sources_.clear();
  count_.store(0);
  box_ = kDZWholeWorldBoundingBox;
  // A minimum of 255 and a maximum of 0 is an empty range, so the min/max folding in
  // addDataSourceAtIndex yields exactly the union of the sources added next.
  minZoom_.store(255);
  maxZoom_.store(0);
  tileSideLength_.store(0);
}

// Starts from the whole world and intersects each source's box in list order; an empty list leaves
// the whole-world box.
void DZDataSourceContainer::setBoundingBoxFromTilesources() {
  Lock lock(mutex_);
  box_ = kDZWholeWorldBoundingBox;
  for (const auto& source : sources_) {
    const auto other = source->latitudeLongitudeBoundingBox();
    box_ = {{std::min(box_.northEast.latitude, other.northEast.latitude),
             std::min(box_.northEast.longitude, other.northEast.longitude)},
            {std::max(box_.southWest.latitude, other.southWest.latitude),
             std::max(box_.southWest.longitude, other.southWest.longitude)}};
  }
}

void DZDataSourceContainer::cancelAllDownloads() {
  Lock lock(mutex_);
  for (const auto& source : sources_) source->cancelAllDownloads();
}

void DZDataSourceContainer::didReceiveMemoryWarning() {
  Lock lock(mutex_);
  for (const auto& source : sources_) source->didReceiveMemoryWarning();
}

DZLatitudeLongitudeBoundingBox DZDataSourceContainer::latitudeLongitudeBoundingBox() const {
  Lock lock(mutex_);
  return box_;
}

}  // namespace courier::map
