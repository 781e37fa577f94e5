#pragma once

// The engine's class-wide pool of kept-alive connections. One record stands
// for one open connection: the stream that last used it keeps its socket
// parked (the platform's read stream parks it under the stream's "NKStreamID"
// property), and the next request to the same scheme, host and port takes the
// record and opens its stream with the same id.
//
// Thread affinity: every operation takes the pool lock; any thread. Lock
// order: a request's cancelledLock before the pool lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/threads/clock.h"

namespace platform::net {
class ReadStream;
}

namespace platform::threads {
class Timer;
}

namespace courier::http {

class NKHTTPRequest;

// The request a connection's status timer serves now.
class NKStatusTarget {
 public:
  void set(std::weak_ptr<NKHTTPRequest> request) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
  }
  std::shared_ptr<NKHTTPRequest> get() const {
    std::lock_guard lock(mutex_);
    return request_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<NKHTTPRequest> request_;
};

struct NKConnectionRecord {
  NKConnectionRecord() = default;
  NKConnectionRecord(const NKConnectionRecord&) = delete;
  NKConnectionRecord& operator=(const NKConnectionRecord&) = delete;
  ~NKConnectionRecord();

  int id = 0;
  std::string host;
  int port = 0;  // 0 when the URL names none
  std::string scheme;
  std::optional<std::uint32_t> request;  // requestID of the user; absent while free
  std::shared_ptr<platform::net::ReadStream> stream;
  std::optional<platform::threads::ClockTime> expires;
  // The status timer of the requests that use the connection in turn, on
  // the loop `statusLoop` in `statusMode`: kept from one to the next rather
  // than made and dropped for each. Idle, it is set to the distant future.
  std::shared_ptr<platform::threads::Timer> statusTimer;
  std::shared_ptr<NKStatusTarget> statusTarget;
  const void* statusLoop = nullptr;
  std::string statusMode;
};

class NKConnectionPool {
 public:
  static NKConnectionPool& shared();

  // The pool lock (recursive: a request may re-enter while failing).
  std::recursive_mutex& lock() { return mutex_; }

  // Under lock(): the records in pool order.
  std::vector<std::shared_ptr<NKConnectionRecord>>& records() { return records_; }
  int nextConnectionNumber() { return ++connectionCounter_; }
  std::uint32_t nextRequestNumber() { return ++requestCounter_; }
  void remove(const std::shared_ptr<NKConnectionRecord>& record);

  // Closes and drops every free record whose expiry is now or past (a free
  // record without expiry counts as expired). Takes the lock.
  void expirePersistentConnections();

  // Running requests (streams attached to a run loop). Lock-free: a body
  // stream's throttling step detaches its stream while the read stream's
  // lock is held, which must not be followed by the pool lock.
  std::uint32_t runningRequestCount();
  void adjustRunningRequestCount(int delta);

  // Number of records (tests). Takes the lock.
  std::size_t size();

 private:
  NKConnectionPool() = default;
  std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<NKConnectionRecord>> records_;
  int connectionCounter_ = 0;
  std::uint32_t requestCounter_ = 0;
  std::atomic<std::uint32_t> runningRequests_{0};
};

}  // namespace courier::http
