/*
 * A mutex-guarded list of parked sockets, each tagged with a lookup key and the id of the stream
 * that parked it. park appends, take removes the newest entry under a key, and dropOwnedBy removes
 * all of one owner's entries.
 */
#include "platform/net/connection_pool.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::net {

struct ConnectionPool::Impl {
  struct Entry {
    std::string key;
    std::uint64_t owner;
    ParkedConnection connection;
  };
  mutable std::mutex mutex;
  std::vector<Entry> entries;
};

ConnectionPool::ConnectionPool() : impl_(std::make_unique<Impl>()) {}

ConnectionPool& ConnectionPool::shared() {
  static auto* pool = new ConnectionPool();  // never destroyed: streams may outlive statics
  return *pool;
}

void ConnectionPool::park(std::string key, std::uint64_t owner, ParkedConnection connection) {
  std::lock_guard lock(impl_->mutex);
  impl_->entries.push_back({std::move(key), owner, std::move(connection)});
}

ParkedConnection ConnectionPool::take(const std::string& key) {
  std::lock_guard lock(impl_->mutex);
  // Searching from the back finds the most recently parked entry; std::next(it).base() is the
  // forward iterator to that same entry.
  for (auto it = impl_->entries.rbegin(); it != impl_->entries.rend(); ++it) {
    if (it->key != key) continue;
    auto connection = std::move(it->connection);
    impl_->entries.erase(std::next(it).base());
    return connection;
  }
  // No match gives a default ParkedConnection, whose transport is nullptr.
  return {};
}

bool ConnectionPool::holdsOwnedBy(std::uint64_t owner) const {
  std::lock_guard lock(impl_->mutex);
  return std::any_of(impl_->entries.begin(), impl_->entries.end(), [owner](const Impl::Entry& entry) { return entry.owner == owner; });
}

void ConnectionPool::dropOwnedBy(std::uint64_t owner) {
  // Connections move here under the lock and are destroyed, closing them, when this vector goes
  // out of scope after the lock is released.
  std::vector<ParkedConnection> closing;  // closed outside the lock (TLS may write)
  {
    std::lock_guard lock(impl_->mutex);
    for (auto it = impl_->entries.begin(); it != impl_->entries.end();) {
      if (it->owner == owner) {
        closing.push_back(std::move(it->connection));
        it = impl_->entries.erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::size_t ConnectionPool::parkedCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->entries.size();
}

}  // namespace platform::net
