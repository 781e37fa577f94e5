// Pixel memory kept from one frame or decode to the next. A page this
// process has never touched costs tens of microseconds the first time it is
// written, so a drawing context's bitmap, a transparency layer's group, an
// image's pixels and a decoded picture take their memory from this pool and
// give it back when they go; the next one of about the same size reuses it
// without a page fault. The pool keeps at most capacity() free bytes (the
// display sets it from the screen's size), letting the least recently freed
// block go first, so idle memory stays bounded.
//
// One process-wide pool; every operation may be called on any thread (a
// block made on one thread may be freed on another).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace platform::graphics {

class PixelPool;

// Memory from the pool, returned to it when destroyed. Move-only.
class PixelBlock {
 public:
  PixelBlock() = default;
  ~PixelBlock();
  PixelBlock(PixelBlock&& other) noexcept;
  PixelBlock& operator=(PixelBlock&& other) noexcept;
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }  // at least what was asked for
  explicit operator bool() const { return data_ != nullptr; }

 private:
  friend class PixelPool;
  PixelBlock(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

class PixelPool {
 public:
  // Free bytes kept when no display has said otherwise.
  static constexpr std::size_t kDefaultCapacity = 8u << 20;
  // Smaller requests go straight to the allocator, whose heap reuses them well.
  static constexpr std::size_t kSmallestPooled = 32u << 10;

  static PixelPool& shared();

  // At least `bytes` of memory. When `zeroed` every byte is 0; otherwise the
  // contents are whatever a previous user left, and the caller writes every
  // byte it reads. Throws std::bad_alloc when memory runs out.
  PixelBlock acquire(std::size_t bytes, bool zeroed);

  // Free bytes kept for reuse; lowering it lets blocks go at once.
  void setCapacity(std::size_t bytes);
  std::size_t capacity() const;  // with what is reserved
  // Raises the capacity by `bytes` for memory its owner will soon want again
  // (a tiled layer's tiles: one dropped is drawn anew), until unreserved by
  // the same amount.
  void reserve(std::size_t bytes);
  void unreserve(std::size_t bytes);
  std::size_t freeBytes() const;
  // Lets go of every free block.
  void trim();

 private:
  friend class PixelBlock;
  struct Free {
    void* data;
    std::size_t size;
    unsigned long freedAt;
  };
  void release(void* data, std::size_t size);
  void evictBeyond(std::size_t limit, std::vector<Free>& gone);
  static void freeBlocks(const std::vector<Free>& blocks);

  mutable std::mutex mutex_;
  std::vector<Free> free_;
  std::size_t freeBytes_ = 0;
  std::size_t capacity_ = kDefaultCapacity;
  std::size_t reserved_ = 0;
  unsigned long releases_ = 0;
};

}  // namespace platform::graphics
