// A kept-alive socket keeps its run-loop source while parked between
// requests: what happens to that registration when the parked socket is
// closed, reports while parked, or is taken by a stream on the same or on
// another run loop.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/net/connection_pool.h"
#include "platform/net/stream_scheduling.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "tests/support/epoll_watch.h"

namespace platform::net {
namespace {

using courier::testing::epollWatches;
using threads::FdSource;
using threads::kDefaultRunLoopMode;
using threads::RunLoop;

// One end of a socket pair as a connection; on closing it notes whether any
// run loop still watched its descriptor.
class PairTransport final : public Transport {
 public:
  PairTransport(int fd, std::shared_ptr<std::atomic<bool>> watchedAtClose)
      : fd_(fd), watchedAtClose_(std::move(watchedAtClose)) {}
  ~PairTransport() override {
    watchedAtClose_->store(epollWatches(fd_));
    close(fd_);
  }
  int fd() const override { return fd_; }
  IoResult read(std::uint8_t*, std::size_t) override { return {IoStatus::kWantRead, 0, {}}; }
  IoResult write(const std::uint8_t*, std::size_t length) override { return {IoStatus::kOk, length, {}}; }

 private:
  int fd_;
  std::shared_ptr<std::atomic<bool>> watchedAtClose_;
};

class SocketWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    // A number no other test's loop watches.
    fd_ = fcntl(pair[0], F_DUPFD_CLOEXEC, 950);
    ASSERT_GE(fd_, 950);
    close(pair[0]);
    peer_ = pair[1];
    first_.setHandler([this] { ++firstCalls_; });
    ASSERT_TRUE(first_.schedule(loop_, kDefaultRunLoopMode));
    first_.setFd(fd_, FdSource::kReadable);
    loop_.runUntilIdle();
    ASSERT_TRUE(epollWatches(fd_));
    // The response is read: the socket is parked with its source.
    ConnectionPool::shared().park(key_, kOwner, {std::make_unique<PairTransport>(fd_, watchedAtClose_), first_.releaseFd()});
    loop_.runUntilIdle();
  }
  void TearDown() override {
    ConnectionPool::shared().dropOwnedBy(kOwner);
    if (peer_ >= 0) close(peer_);
  }
  void peerWrites() { ASSERT_EQ(::write(peer_, "x", 1), 1); }
  // What a stream does when its socket reports: reads what is there.
  void drain() const {
    char buffer[16];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

  static constexpr std::uint64_t kOwner = 0x50c4e7;
  const std::string key_ = "socket-watch-test:" + std::to_string(::getpid());
  RunLoop& loop_ = RunLoop::current();
  int fd_ = -1;
  int peer_ = -1;
  std::shared_ptr<std::atomic<bool>> watchedAtClose_ = std::make_shared<std::atomic<bool>>(true);
  StreamScheduling first_;
  int firstCalls_ = 0;
};

TEST_F(SocketWatchTest, ParkedSocketStaysRegisteredAndLetsGoBeforeItCloses) {
  EXPECT_TRUE(epollWatches(fd_)) << "the registration is kept while parked";
  ConnectionPool::shared().dropOwnedBy(kOwner);
  EXPECT_FALSE(watchedAtClose_->load()) << "still registered when the socket closed";
  EXPECT_EQ(firstCalls_, 0);
}

TEST_F(SocketWatchTest, ParkedSocketThatReportsLeavesTheLoopAndServesTheNextStream) {
  peerWrites();  // e.g. the server closing an idle connection
  loop_.runUntilIdle();
  EXPECT_EQ(firstCalls_, 0) << "a parked socket reported to the stream that parked it";
  EXPECT_FALSE(epollWatches(fd_)) << "a reporting parked socket would wake the loop on every turn";

  StreamScheduling next;
  int nextCalls = 0;
  next.setHandler([&] {
    ++nextCalls;
    drain();
  });
  ASSERT_TRUE(next.schedule(loop_, kDefaultRunLoopMode));
  auto parked = ConnectionPool::shared().take(key_);
  ASSERT_TRUE(parked.transport);
  next.adoptFd(parked.transport->fd(), std::move(parked.watch));
  next.setFd(fd_, FdSource::kReadable);
  loop_.runUntilIdle();
  EXPECT_GE(nextCalls, 1);
  EXPECT_TRUE(next.takeFdReady());
  EXPECT_EQ(firstCalls_, 0);
  next.setFd(-1, 0);
  parked.transport.reset();
  EXPECT_FALSE(watchedAtClose_->load());
}

// Synchronous requests run on their caller's loop: a socket parked by a
// stream of one loop may be taken by a stream of another.
TEST_F(SocketWatchTest, ParkedSocketServesAStreamOnAnotherLoop) {
  threads::Thread worker("socket-watch-test");
  auto parked = std::make_shared<ParkedConnection>(ConnectionPool::shared().take(key_));
  ASSERT_TRUE(parked->transport);
  auto next = std::make_shared<StreamScheduling>();
  std::atomic<int> nextCalls{0};
  std::atomic<bool> watchedAfterAdopting{true};
  threads::performOnRunLoop(
      worker.runLoop(),
      [&, next, parked] {
        next->setHandler([&] {
          ++nextCalls;
          drain();
        });
        next->schedule(worker.runLoop(), kDefaultRunLoopMode);
        next->adoptFd(parked->transport->fd(), std::move(parked->watch));
        watchedAfterAdopting = epollWatches(fd_);
        next->setFd(fd_, FdSource::kReadable);
      },
      true);
  EXPECT_FALSE(watchedAfterAdopting.load()) << "the first loop kept watching a socket another loop took";
  peerWrites();
  EXPECT_TRUE(loop_.runUntil([&] { return nextCalls.load() > 0; }));
  EXPECT_EQ(firstCalls_, 0);
  threads::performOnRunLoop(
      worker.runLoop(),
      [next, parked] {
        next->setFd(-1, 0);
        parked->transport.reset();
        next->invalidate();
      },
      true);
  EXPECT_FALSE(watchedAtClose_->load());
}

}  // namespace
}  // namespace platform::net
