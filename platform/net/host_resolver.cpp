/*
 * Turns a host and port into stream socket addresses without blocking the caller. resolve() strips
 * IPv6 brackets and first tries a numeric-only lookup inline; if that yields addresses the
 * completion runs at once on the calling thread. Otherwise the job joins a queue shared by up to
 * four detached worker threads, which run the full getaddrinfo lookup and call the completion
 * there. The queue, the thread count and the idle count are all guarded by one mutex.
 */
#include "platform/net/host_resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/net/stream_error.h"

namespace platform::net {

namespace {

// The port goes in as decimal text with AI_NUMERICSERV, so no service-name lookup happens. A
// getaddrinfo failure keeps gai_strerror's text as ResolverReason; an answer with no usable entry
// fails with the same error but no reason.
ResolveResult lookUp(const std::string& host, int port, bool numericOnly) {
  ResolveResult result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    base::Error error(kNetworkErrorDomain, kNetworkErrorCannotFindHost,
                      "A server with the specified hostname could not be found.");
    error.setUserInfoValue("ResolverReason", std::string(gai_strerror(rc)));
    result.error = error;
    return result;
  }
  for (addrinfo* entry = list; entry; entry = entry->ai_next) {
    // An entry too long for sockaddr_storage is skipped, never copied past it.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    result.addresses.push_back(address);
  }
  freeaddrinfo(list);
  if (result.addresses.empty()) {
    result.error = base::Error(kNetworkErrorDomain, kNetworkErrorCannotFindHost,
                               "A server with the specified hostname could not be found.");
  }
  return result;
}

// A few detached threads that live as long as the process: a lookup that
// hangs for a long time then only holds one of them.
class ResolverPool {
 public:
  static ResolverPool& shared() {
    static auto* pool = new ResolverPool();  // never destroyed: threads outlive statics
    return *pool;
  }

  void submit(std::string host, int port, HostResolver::Completion completion) {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(host), port, std::move(completion)});
    // A thread is started only when none is waiting and fewer than four exist. Otherwise a waiting
    // thread is woken, or, with all four busy, the job stays queued until a worker loops back and
    // finds it.
    if (idle_ == 0 && threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  static constexpr int kMaxThreads = 4;
  struct Job {
    std::string host;
    int port;
    HostResolver::Completion completion;
  };

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      // idle_ counts threads inside wait(); submit() reads it under the same mutex.
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      --idle_;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released for the lookup and the completion, so submit() and the other workers
      // are not held up.
      lock.unlock();
      job.completion(lookUp(job.host, job.port, false));
      job.completion = nullptr;  // release what it holds before waiting again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  int threads_ = 0;
  int idle_ = 0;
};

}  // namespace

void HostResolver::resolve(const std::string& host, int port, Completion completion) {
  std::string name = host;
  // "[::1]" becomes "::1" before either lookup.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // A numeric-only lookup never queries DNS, so it runs inline. For a name it fails quickly, and
  // its result is dropped in favour of the pool.
  ResolveResult numeric = lookUp(name, port, true);
  if (!numeric.addresses.empty()) {
    completion(std::move(numeric));
    return;
  }
  ResolverPool::shared().submit(std::move(name), port, std::move(completion));
}

}  // namespace platform::net
