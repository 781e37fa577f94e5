// Read streams across threads: events arrive on the loop the stream is
// scheduled on, a detached stream pauses and resumes, and close() from
// another thread while bytes flow.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/threads/perform.h"
#include "platform/threads/thread.h"
#include "tests/platform/net/stream_test_support.h"
#include "tests/support/scripted_server.h"

namespace platform::net {
namespace {

using courier::testing::rawHttpResponse;
using courier::testing::ScriptStep;
using testing::makeRequest;

class StreamThreads : public testing::ScriptedPeerTest {};

TEST_F(StreamThreads, EventsArriveOnTheScheduledLoopsThread) {
  std::string body(100 * 1024, 'b');
  server_->setRoute("/threaded", {ScriptStep::send(rawHttpResponse(200, {}, body))});
  threads::Thread network("test-network");
  auto stream = ReadStream::create(makeRequest(server_->url("/threaded")));

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool allOnLoopThread = true;
  std::string received;
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                    [&](ReadStream& s, StreamEvent event) {
                      std::lock_guard lock(mutex);
                      allOnLoopThread = allOnLoopThread && network.isCurrent();
                      std::uint8_t buffer[8192];
                      if (event == kStreamEventHasBytesAvailable) {
                        auto n = s.read(buffer, sizeof buffer);
                        if (n > 0) received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
                      } else {
                        finished = true;
                        done.notify_all();
                      }
                    });
  // Scheduled and opened from this thread; everything runs on the other.
  ASSERT_TRUE(stream->scheduleInRunLoop(network.runLoop(), threads::kDefaultRunLoopMode));
  ASSERT_TRUE(stream->open());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
    EXPECT_TRUE(allOnLoopThread);
    EXPECT_EQ(received.size(), body.size());
  }
  EXPECT_FALSE(stream->error());
  stream->close();
  // A second loop is refused while the first holds the stream.
  auto other = ReadStream::create(makeRequest(server_->url("/threaded")));
  EXPECT_TRUE(other->scheduleInRunLoop(network.runLoop(), threads::kDefaultRunLoopMode));
  EXPECT_FALSE(other->scheduleInRunLoop(threads::RunLoop::current(), threads::kDefaultRunLoopMode));
  other->close();
  network.stop();
  network.join();
}

TEST_F(StreamThreads, DetachedStreamPausesAndResumes) {
  std::string body(600 * 1024, 'p');
  server_->setRoute("/paused", {ScriptStep::send(rawHttpResponse(200, {}, body))});
  auto& loop = threads::RunLoop::current();
  auto stream = ReadStream::create(makeRequest(server_->url("/paused")));
  std::string received;
  int eventsWhileDetached = 0;
  bool detached = false;
  bool ended = false;
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                    [&](ReadStream& s, StreamEvent event) {
                      if (detached) ++eventsWhileDetached;
                      if (event == kStreamEventHasBytesAvailable) {
                        std::uint8_t buffer[16384];
                        auto n = s.read(buffer, sizeof buffer);
                        if (n > 0) received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
                      } else {
                        ended = true;
                      }
                    });
  stream->scheduleInRunLoop(loop, threads::kDefaultRunLoopMode);
  stream->open();
  ASSERT_TRUE(loop.runUntil([&] { return received.size() >= 64 * 1024; }));
  // As the engine's throttle does: take the stream off the loop for a while.
  stream->unscheduleFromRunLoop(loop, threads::kDefaultRunLoopMode);
  detached = true;
  std::size_t atDetach = received.size();
  loop.runUntil([] { return false; }, 0.1);
  EXPECT_EQ(eventsWhileDetached, 0);
  EXPECT_EQ(received.size(), atDetach);
  detached = false;
  stream->scheduleInRunLoop(loop, threads::kDefaultRunLoopMode);
  ASSERT_TRUE(loop.runUntil([&] { return ended; }));
  EXPECT_TRUE(received == body);
  EXPECT_FALSE(stream->error());
}

TEST_F(StreamThreads, CloseFromAnotherThreadWhileBytesFlow) {
  server_->setRoute("/drip", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"),
                              ScriptStep::drip(std::string(2000, 'd'), 0.001, 100)});
  for (int round = 0; round < 5; ++round) {
    threads::Thread network("test-network");
    auto stream = ReadStream::create(makeRequest(server_->url("/drip")));
    std::atomic<int> reads{0};
    std::atomic<bool> closed{false};
    std::atomic<int> eventsAfterClose{0};
    stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                      [&](ReadStream& s, StreamEvent) {
                        if (closed) ++eventsAfterClose;
                        std::uint8_t buffer[512];
                        if (s.read(buffer, sizeof buffer) > 0) ++reads;
                      });
    stream->scheduleInRunLoop(network.runLoop(), threads::kDefaultRunLoopMode);
    stream->open();
    while (reads < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stream->close();
    // Let the loop turn: a callback that was already under way may finish,
    // nothing new starts.
    threads::performOnRunLoop(network.runLoop(), [] {}, true);
    closed = true;
    threads::performOnRunLoop(network.runLoop(), [] {}, true);
    EXPECT_EQ(stream->status(), StreamStatus::kClosed);
    EXPECT_EQ(eventsAfterClose, 0);
    std::uint8_t byte;
    EXPECT_EQ(stream->read(&byte, 1), 0);
    network.stop();
    network.join();
  }
}

TEST_F(StreamThreads, StreamDroppedInsideItsOwnCallback) {
  server_->setRoute("/drop-self", {ScriptStep::send(rawHttpResponse(200, {}, "bye"))});
  auto& loop = threads::RunLoop::current();
  auto stream = ReadStream::create(makeRequest(server_->url("/drop-self")));
  bool called = false;
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered, [&](ReadStream&, StreamEvent) {
    called = true;
    stream.reset();  // the last reference goes while the callback runs
  });
  stream->scheduleInRunLoop(loop, threads::kDefaultRunLoopMode);
  stream->open();
  EXPECT_TRUE(loop.runUntil([&] { return called; }));
  loop.runUntil([] { return false; }, 0.05);
  EXPECT_FALSE(stream);
}

}  // namespace
}  // namespace platform::net
