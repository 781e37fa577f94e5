// The body stream's stream side: scheduling, status and properties are the
// wrapped stream's, its events reach the low-level client (only those asked
// for) and the delegate with the wrapper as sender, and the client's
// context is retained and released in pairs.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "http/nk_input_stream.h"
#include "platform/threads/run_loop.h"

namespace courier::http {
namespace {

namespace net = platform::net;
using platform::threads::RunLoop;

struct ClientLog {
  std::vector<net::StreamEvent> events;
  std::vector<const net::InputStream*> senders;
  int retains = 0;
  int releases = 0;
  std::string bytes;
};

void* retainLog(void* info) {
  ++static_cast<ClientLog*>(info)->retains;
  return info;
}
void releaseLog(void* info) { ++static_cast<ClientLog*>(info)->releases; }

// Reads what each "bytes available" offers, as an HTTP stream would.
void clientCallback(NKInputStream& stream, net::StreamEvent event, void* info) {
  auto* log = static_cast<ClientLog*>(info);
  log->events.push_back(event);
  log->senders.push_back(&stream);
  if (event == net::kStreamEventHasBytesAvailable) {
    std::uint8_t buffer[3];
    auto count = stream.read(buffer, sizeof buffer);
    if (count > 0) log->bytes.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
  }
}

class DelegateLog : public net::InputStreamDelegate {
 public:
  void streamHandleEvent(net::InputStream& stream, net::StreamEvent event) override {
    events.push_back(event);
    senders.push_back(&stream);
  }
  std::vector<net::StreamEvent> events;
  std::vector<const net::InputStream*> senders;
};

TEST(NKInputStreamEvents, WrappedStreamEventsReachTheClientAndTheDelegate) {
  auto wrapped = net::InputStream::withData("parcel");
  auto stream = NKInputStream::initWithInputStream(wrapped);
  // Until setDelegate is called, the wrapper answers itself as its own delegate.
  EXPECT_EQ(stream->delegate().get(), static_cast<net::InputStreamDelegate*>(stream.get()))
      << "its own delegate until one is set";
  auto delegate = std::make_shared<DelegateLog>();
  stream->setDelegate(delegate);
  EXPECT_EQ(stream->delegate(), delegate);

  ClientLog log;
  // The log is the context's info, and retainLog and releaseLog count how the stream holds it. The
  // first field stays 0 and the last hook is left null.
  NKStreamClientContext context{0, &log, retainLog, releaseLog, nullptr};
  // Not asked for: the open. Never given: "can accept bytes".
  const unsigned asked = net::kStreamEventHasBytesAvailable | net::kStreamEventEndEncountered |
                         net::kStreamEventErrorOccurred | net::kStreamEventCanAcceptBytes;
  // Registering retains the context once. That single retain is matched at the end against the one
  // release from clearing the flags.
  ASSERT_TRUE(stream->setCFClientFlags(asked, clientCallback, &context));
  stream->scheduleInCFRunLoop(RunLoop::current(), platform::threads::kDefaultRunLoopMode);
  ASSERT_TRUE(stream->open());
  // Opening the wrapper opens the wrapped stream as well.
  EXPECT_EQ(wrapped->streamStatus(), net::StreamStatus::kOpen);
  // Runs the current loop until the client has seen the end, the last event it asked for.
  ASSERT_TRUE(RunLoop::current().runUntil(
      [&] { return !log.events.empty() && log.events.back() == net::kStreamEventEndEncountered; }));
  EXPECT_EQ(log.bytes, "parcel");
  // The open completed but was not among the flags, so the client never hears of it, while the
  // delegate does.
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), net::kStreamEventOpenCompleted), 0);
  // Six bytes read through a three-byte buffer take two reads, "par" then "cel", so there are two
  // bytes-available events.
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), net::kStreamEventHasBytesAvailable), 2);
  // Every callback hands the client the wrapper, not the wrapped data stream.
  EXPECT_TRUE(std::all_of(log.senders.begin(), log.senders.end(), [&](auto* s) { return s == stream.get(); }));
  EXPECT_EQ(delegate->events.front(), net::kStreamEventOpenCompleted);
  EXPECT_EQ(delegate->events.back(), net::kStreamEventEndEncountered);
  EXPECT_TRUE(std::all_of(delegate->senders.begin(), delegate->senders.end(),
                          [&](auto* s) { return s == stream.get(); }));
  // Status reads through to the wrapped stream, which has reached its end.
  EXPECT_EQ(stream->streamStatus(), net::StreamStatus::kAtEnd);

  // Status, properties and scheduling are the wrapped stream's.
  ASSERT_TRUE(stream->setProperty(platform::base::Value(4), net::kStreamPropertyFileCurrentOffset));
  // Offset 4 rewinds the wrapped "parcel" so that only "el" is left to read after rescheduling.
  EXPECT_EQ(wrapped->propertyForKey(net::kStreamPropertyFileCurrentOffset).integerValue(), 4);
  const std::uint8_t* buffer = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(stream->getBuffer(&buffer, &length)) << "every read passes the meter";
  stream->unscheduleFromCFRunLoop(RunLoop::current(), platform::threads::kDefaultRunLoopMode);
  log.events.clear();
  // Work already queued runs here, but with the stream off the loop no event may reach the client.
  RunLoop::current().runUntilIdle();
  EXPECT_TRUE(log.events.empty()) << "unscheduled: the rewound bytes wait";
  // The other scheduling call puts the stream back on the same loop, and the waiting bytes are
  // then delivered.
  stream->scheduleInRunLoop(RunLoop::current(), platform::threads::kDefaultRunLoopMode);
  ASSERT_TRUE(RunLoop::current().runUntil(
      [&] { return !log.events.empty() && log.events.back() == net::kStreamEventEndEncountered; }));
  // The two-byte remainder fits in one three-byte read, which adds "el" after the first pass.
  EXPECT_EQ(log.bytes, "parcel" "el");

  // Clearing the flags releases the context retained at registration.
  stream->setCFClientFlags(0, nullptr, nullptr);
  EXPECT_EQ(log.retains, 1);
  EXPECT_EQ(log.releases, 1);
}

// Each registration retains its context once, and each clear, replacement or destruction of the
// stream releases it once.
TEST(NKInputStreamEvents, TheClientContextIsRetainedAndReleasedInPairs) {
  ClientLog first;
  ClientLog second;
  NKStreamClientContext firstContext{0, &first, retainLog, releaseLog, nullptr};
  NKStreamClientContext secondContext{0, &second, retainLog, releaseLog, nullptr};
  {
    auto stream = NKInputStream::inputStreamWithData("x");
    stream->setCFClientFlags(net::kStreamEventEndEncountered, clientCallback, &firstContext);
    stream->setCFClientFlags(0, nullptr, nullptr);
    stream->setCFClientFlags(0, nullptr, nullptr);  // cleared twice: released once
    EXPECT_EQ(first.retains, 1);
    EXPECT_EQ(first.releases, 1);

    stream->setCFClientFlags(net::kStreamEventEndEncountered, clientCallback, &firstContext);
    stream->setCFClientFlags(net::kStreamEventEndEncountered, clientCallback, &secondContext);  // replaces it
    // First was registered twice and released twice: once at the clear, once when second replaced
    // it.
    EXPECT_EQ(first.retains, 2);
    EXPECT_EQ(first.releases, 2);
    EXPECT_EQ(second.retains, 1);
    EXPECT_EQ(second.releases, 0);
  }
  // Destroying the stream at the closing brace released second's context.
  EXPECT_EQ(second.releases, 1) << "a stream that goes lets go of its client";
}

}  // namespace
}  // namespace courier::http
