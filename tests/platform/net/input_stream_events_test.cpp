// Input streams driven by events: a delegate scheduled on a run loop hears
// open, bytes available, end and errors on that loop's thread, only while
// the stream is scheduled in the mode the loop runs in; a pipe says "bytes
// available" only once it has some.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include "platform/net/input_stream.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

using threads::RunLoop;

// Reads `chunk` bytes per "bytes available" and records what it heard.
class Reader : public InputStreamDelegate {
 public:
  explicit Reader(std::size_t chunk = 4) : chunk_(chunk) {}
  void streamHandleEvent(InputStream& stream, StreamEvent event) override {
    events.push_back(event);
    onLoopThread = onLoopThread && loop_ == &RunLoop::current();
    if (event == kStreamEventHasBytesAvailable) {
      std::string buffer(chunk_, '\0');
      auto count = stream.read(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
      if (count > 0) bytes.append(buffer, 0, static_cast<std::size_t>(count));
    }
  }
  bool ended() const {
    return !events.empty() && (events.back() == kStreamEventEndEncountered || events.back() == kStreamEventErrorOccurred);
  }
  int count(StreamEvent event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

  std::vector<StreamEvent> events;
  std::string bytes;
  bool onLoopThread = true;

 private:
  std::size_t chunk_;
  RunLoop* loop_ = &RunLoop::current();
};

TEST(InputStreamEvents, MemoryAndFileStreamsAreReadThroughTheirEvents) {
  courier::testing::TempDir dir("courier-input-events");
  const std::string text = "function FindProxyForURL(url, host) { return \"DIRECT\"; }";
  struct Case {
    const char* name;
    std::shared_ptr<InputStream> stream;
  } cases[] = {
      {"memory", InputStream::withData(text)},
      {"file", InputStream::withFile(dir.writeFile("script.pac", text))},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<Reader>();
    c.stream->setDelegate(reader);
    EXPECT_EQ(c.stream->delegate(), reader);
    EXPECT_EQ(c.stream->streamStatus(), StreamStatus::kNotOpen);
    ASSERT_TRUE(c.stream->scheduleInRunLoop(RunLoop::current(), threads::kDefaultRunLoopMode));
    ASSERT_TRUE(c.stream->open());
    EXPECT_TRUE(reader->events.empty()) << "events come from the loop, not from open()";
    ASSERT_TRUE(RunLoop::current().runUntil([&] { return reader->ended(); }));
    EXPECT_EQ(reader->bytes, text);
    EXPECT_EQ(reader->events.front(), kStreamEventOpenCompleted);
    EXPECT_EQ(reader->count(kStreamEventOpenCompleted), 1);
    EXPECT_EQ(reader->count(kStreamEventEndEncountered), 1);
    EXPECT_EQ(reader->count(kStreamEventErrorOccurred), 0);
    EXPECT_GE(reader->count(kStreamEventHasBytesAvailable), static_cast<int>(text.size() / 4));
    EXPECT_TRUE(reader->onLoopThread);
    EXPECT_EQ(c.stream->streamStatus(), StreamStatus::kAtEnd);
    // The read position is a property: back to 9 and the rest comes again.
    ASSERT_TRUE(c.stream->setProperty(base::Value(9), kStreamPropertyFileCurrentOffset));
    EXPECT_EQ(c.stream->propertyForKey(kStreamPropertyFileCurrentOffset).integerValue(), 9);
    reader->bytes.clear();
    reader->events.clear();
    ASSERT_TRUE(RunLoop::current().runUntil([&] { return reader->ended(); }));
    EXPECT_EQ(reader->bytes, text.substr(9));
    EXPECT_TRUE(c.stream->propertyForKey("NoSuchKey").isNull());
    EXPECT_FALSE(c.stream->setProperty(base::Value(1), "NoSuchKey"));
    const std::uint8_t* buffer = nullptr;
    std::size_t length = 0;
    EXPECT_FALSE(c.stream->getBuffer(&buffer, &length));
    c.stream->close();
    EXPECT_EQ(c.stream->streamStatus(), StreamStatus::kClosed);
  }
}

TEST(InputStreamEvents, EventsWaitForTheLoopAndModeTheStreamIsScheduledIn) {
  auto stream = InputStream::withData("abcdefgh");
  auto reader = std::make_shared<Reader>(8);
  stream->setDelegate(reader);
  ASSERT_TRUE(stream->open());
  RunLoop::current().runUntilIdle();
  EXPECT_TRUE(reader->events.empty()) << "not scheduled: nothing is delivered";

  ASSERT_TRUE(stream->scheduleInRunLoop(RunLoop::current(), "PrivateMode"));
  RunLoop::current().runUntilIdle(threads::kDefaultRunLoopMode);
  EXPECT_TRUE(reader->events.empty()) << "the loop runs in another mode";

  // Another loop is refused while the stream is on this one.
  threads::Thread other("courier.input-events");
  EXPECT_FALSE(stream->scheduleInRunLoop(other.runLoop(), threads::kDefaultRunLoopMode));

  RunLoop::current().runUntilIdle("PrivateMode");
  EXPECT_EQ(reader->events, (std::vector<StreamEvent>{kStreamEventOpenCompleted, kStreamEventHasBytesAvailable,
                                                      kStreamEventEndEncountered}));
  EXPECT_EQ(reader->bytes, "abcdefgh");
  stream->removeFromRunLoop(RunLoop::current(), "PrivateMode");
}

TEST(InputStreamEvents, AnUnopenableFileReportsAnError) {
  auto stream = InputStream::withFile("/nonexistent/courier/script.pac");
  auto reader = std::make_shared<Reader>();
  stream->setDelegate(reader);
  stream->scheduleInRunLoop(RunLoop::current(), threads::kDefaultRunLoopMode);
  EXPECT_FALSE(stream->open());
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return reader->ended(); }));
  EXPECT_EQ(reader->events, std::vector<StreamEvent>{kStreamEventErrorOccurred});
  EXPECT_EQ(stream->streamStatus(), StreamStatus::kError);
  ASSERT_TRUE(stream->error());
  EXPECT_EQ(stream->error()->code(), ENOENT);
}

// A FIFO's reader is told of bytes only once the writer sent some, and of
// the end once the writer closed; meanwhile the loop's thread never blocks.
TEST(InputStreamEvents, APipeSaysBytesAvailableOnlyWhenItHasSome) {
  courier::testing::TempDir dir("courier-input-fifo");
  const std::string path = dir.file("script.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto stream = InputStream::withFile(path);
  auto reader = std::make_shared<Reader>(64);
  stream->setDelegate(reader);
  stream->scheduleInRunLoop(RunLoop::current(), threads::kDefaultRunLoopMode);
  ASSERT_TRUE(stream->open());
  int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return reader->count(kStreamEventOpenCompleted) == 1; }));
  RunLoop::current().runUntilIdle();
  EXPECT_EQ(reader->count(kStreamEventHasBytesAvailable), 0) << "nothing written yet";
  EXPECT_FALSE(stream->hasBytesAvailable());

  ASSERT_EQ(::write(writer, "first ", 6), 6);
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return reader->bytes == "first "; }));
  ASSERT_EQ(::write(writer, "second", 6), 6);
  ::close(writer);
  ASSERT_TRUE(RunLoop::current().runUntil([&] { return reader->ended(); }));
  EXPECT_EQ(reader->bytes, "first second");
  EXPECT_EQ(reader->events.back(), kStreamEventEndEncountered);
  stream->close();
}

}  // namespace
}  // namespace platform::net
