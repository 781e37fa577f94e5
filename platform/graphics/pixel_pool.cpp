#include "platform/graphics/pixel_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define COURIER_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define COURIER_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define COURIER_POOL_POISON(p, n) ((void)(p), (void)(n))
#define COURIER_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace platform::graphics {

namespace {

constexpr std::size_t kPage = 4096;

// Pooled sizes come in classes about 3% apart, so that bitmaps a pixel or
// two wider or taller than one another (a tile resampled at another
// sub-pixel offset) share their blocks instead of each taking fresh memory.
std::size_t sizeClass(std::size_t bytes) {
  const std::size_t pages = (bytes + kPage - 1) / kPage;
  std::size_t granule = 1;
  while (granule * 64 <= pages) granule *= 2;
  return (pages + granule - 1) / granule * granule * kPage;
}

}  // namespace

PixelBlock::~PixelBlock() {
  if (data_) PixelPool::shared().release(data_, size_);
}

PixelBlock::PixelBlock(PixelBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
  if (this != &other) {
    if (data_) PixelPool::shared().release(data_, size_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

PixelPool& PixelPool::shared() {
  // Never destroyed: blocks may be freed by static destructors after main.
  static PixelPool* pool = new PixelPool;
  return *pool;
}

PixelBlock PixelPool::acquire(std::size_t bytes, bool zeroed) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kSmallestPooled) {
    const std::size_t wanted = sizeClass(bytes);
    void* reused = nullptr;
    std::size_t size = 0;
    {
      std::lock_guard lock(mutex_);
      // The smallest free block that fits without wasting more than a sixteenth:
      // a block kept for a size in steady use (a tile's resampled copy) is
      // not handed to a much smaller request, which would leave the next of
      // its own size to fresh memory.
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size >= wanted && it->size <= wanted + wanted / 16 && (best == free_.end() || it->size < best->size)) {
          best = it;
        }
      }
      if (best != free_.end()) {
        reused = best->data;
        size = best->size;
        freeBytes_ -= size;
        free_.erase(best);
      }
    }
    if (reused) {
      COURIER_POOL_UNPOISON(reused, size);
      if (zeroed) std::memset(reused, 0, bytes);
      return PixelBlock(reused, size);
    }
    bytes = wanted;
  }
  // Fresh memory from calloc is zero without a pass over it (new pages are).
  void* fresh = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!fresh) throw std::bad_alloc();
  return PixelBlock(fresh, bytes);
}

void PixelPool::release(void* data, std::size_t size) {
  if (size < kSmallestPooled) {
    std::free(data);
    return;
  }
  std::vector<Free> gone;
  {
    std::lock_guard lock(mutex_);
    if (size > capacity_ + reserved_) {
      gone.push_back(Free{data, size, 0});
    } else {
      COURIER_POOL_POISON(data, size);
      free_.push_back(Free{data, size, ++releases_});
      freeBytes_ += size;
      evictBeyond(capacity_ + reserved_, gone);
    }
  }
  freeBlocks(gone);
}

void PixelPool::freeBlocks(const std::vector<Free>& blocks) {
  for (const Free& f : blocks) {
    COURIER_POOL_UNPOISON(f.data, f.size);
    std::free(f.data);
  }
}

// Called with the mutex held; the blocks to free are handed back so that
// the allocator's work happens outside the lock.
void PixelPool::evictBeyond(std::size_t limit, std::vector<Free>& gone) {
  if (freeBytes_ <= limit) return;
  std::sort(free_.begin(), free_.end(), [](const Free& a, const Free& b) { return a.freedAt < b.freedAt; });
  auto keep = free_.begin();
  while (freeBytes_ > limit && keep != free_.end()) {
    freeBytes_ -= keep->size;
    gone.push_back(*keep);
    ++keep;
  }
  free_.erase(free_.begin(), keep);
}

void PixelPool::setCapacity(std::size_t bytes) {
  std::vector<Free> gone;
  {
    std::lock_guard lock(mutex_);
    capacity_ = bytes;
    evictBeyond(capacity_ + reserved_, gone);
  }
  freeBlocks(gone);
}

std::size_t PixelPool::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_ + reserved_;
}

void PixelPool::reserve(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  reserved_ += bytes;
}

void PixelPool::unreserve(std::size_t bytes) {
  std::vector<Free> gone;
  {
    std::lock_guard lock(mutex_);
    reserved_ -= std::min(bytes, reserved_);
    evictBeyond(capacity_ + reserved_, gone);
  }
  freeBlocks(gone);
}

std::size_t PixelPool::freeBytes() const {
  std::lock_guard lock(mutex_);
  return freeBytes_;
}

void PixelPool::trim() {
  std::vector<Free> gone;
  {
    std::lock_guard lock(mutex_);
    evictBeyond(0, gone);
  }
  freeBlocks(gone);
}

}  // namespace platform::graphics
