/*
 * Keeps drawn surfaces for reuse: acquire returns a free surface of equal size and scale, or else
 * evicts and allocates a new one. Each acquire bumps a use count that stamps the entry, so
 * eviction drops the least recently used free surfaces first. Shared surfaces are never dropped.
 */
#include "platform/ui/layers/surface_pool.h"

#include <algorithm>

namespace platform::ui::detail {

namespace g = platform::graphics;

namespace {

// Four bytes per pixel: a 512 by 512 surface counts 1 MiB, so sixteen of them fill the limit.
std::size_t bytesOf(const g::Surface& s) {
  return static_cast<std::size_t>(s.pixelWidth()) * static_cast<std::size_t>(s.pixelHeight()) * 4;
}

}  // namespace

SurfacePool::Lease SurfacePool::acquire(g::Size size, double scale) {
  ++uses_;
  for (auto& entry : entries_) {
    g::Surface& s = *entry.surface;
    if (!s.isShared() && s.scale() == scale && s.size() == size) {
      entry.lastUse = uses_;
      return {&s, false};
    }
  }
  // Eviction runs before the new surface joins, so it can only drop surfaces already free.
  evictBeyondLimit();
  auto surface = std::make_unique<g::Surface>(size, scale);
  g::Surface* raw = surface.get();
  entries_.push_back(Entry{std::move(surface), uses_});
  return {raw, true};
}

void SurfacePool::evictBeyondLimit() {
  std::vector<Entry*> free;
  std::size_t freeBytes = 0;
  for (auto& entry : entries_) {
    if (entry.surface->isShared()) continue;
    free.push_back(&entry);
    freeBytes += bytesOf(*entry.surface);
  }
  if (freeBytes <= kMaxFreeBytes) return;
  std::sort(free.begin(), free.end(), [](const Entry* a, const Entry* b) { return a->lastUse < b->lastUse; });
  for (Entry* entry : free) {
    if (freeBytes <= kMaxFreeBytes) break;
    freeBytes -= bytesOf(*entry->surface);
    entry->surface.reset();
  }
  // Entries are only nulled in the loop and erased here; erasing earlier would move the vector
  // under the pointers held in free.
  std::erase_if(entries_, [](const Entry& e) { return !e.surface; });
}

void SurfacePool::trim() {
  std::erase_if(entries_, [](const Entry& e) { return !e.surface->isShared(); });
}

SurfacePool& contentsSurfaces() {
  static SurfacePool pool;
  return pool;
}

}  // namespace platform::ui::detail
