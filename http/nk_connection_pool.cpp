/*
 * Keeps the process-wide list of kept-alive connection records under one recursive lock, sweeps
 * out free records whose expiry has passed, and counts running requests with an atomic that never
 * drops below zero.
 */
#include "http/nk_connection_pool.h"

#include <algorithm>

#include "platform/net/read_stream.h"
#include "platform/threads/timer.h"

namespace courier::http {

NKConnectionRecord::~NKConnectionRecord() {
  if (statusTimer) statusTimer->invalidate();
}

NKConnectionPool& NKConnectionPool::shared() {
  static NKConnectionPool* pool = new NKConnectionPool();  // lives with the process
  return *pool;
}

void NKConnectionPool::remove(const std::shared_ptr<NKConnectionRecord>& record) {
  std::lock_guard lock(mutex_);
  records_.erase(std::remove(records_.begin(), records_.end(), record), records_.end());
}

void NKConnectionPool::expirePersistentConnections() {
  std::vector<std::shared_ptr<platform::net::ReadStream>> toClose;
  {
    std::lock_guard lock(mutex_);
    auto now = platform::threads::Clock::now();
    for (auto it = records_.begin(); it != records_.end();) {
      const auto& record = *it;
      if (!record->request && (!record->expires || *record->expires <= now)) {
        if (record->stream) toClose.push_back(record->stream);
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Streams are closed only after the lock is released, so no stream's close runs while the pool
  // lock is held.
  for (auto& stream : toClose) stream->close();
}

std::uint32_t NKConnectionPool::runningRequestCount() { return runningRequests_.load(); }

void NKConnectionPool::adjustRunningRequestCount(int delta) {
  std::uint32_t count = runningRequests_.load();
  std::uint32_t next;
  do {
    // Clamps at zero: with count 1 and delta -3, next is 0 rather than wrapping; on a lost race
    // compare_exchange_weak reloads count and the step repeats.
    next = delta < 0 && count < static_cast<std::uint32_t>(-delta)
               ? 0
               : static_cast<std::uint32_t>(static_cast<std::int64_t>(count) + delta);
  } while (!runningRequests_.compare_exchange_weak(count, next));
}

std::size_t NKConnectionPool::size() {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace courier::http
