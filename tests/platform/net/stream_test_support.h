#pragma once

// Drives a ReadStream on the test thread's run loop until it ends or fails,
// collecting what a client of it would see; and the suite fixture that
// shares one scripted peer among a suite's cases.

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/net/http_message.h"
#include "platform/net/read_stream.h"
#include "platform/net/stream_error.h"
#include "platform/threads/run_loop.h"
#include "tests/support/scripted_server.h"

namespace platform::net::testing {

// One scripted peer for all the cases of a suite: started before the first,
// stopped after the last. A suite that needs routes for every case adds
// them in its own SetUpTestSuite after calling this one.
class ScriptedPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = courier::testing::ScriptedServer::start(&error).release();
    ASSERT_TRUE(server_) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline courier::testing::ScriptedServer* server_ = nullptr;
};

struct StreamRun {
  std::shared_ptr<const HttpMessage> response;
  std::string body;
  std::optional<base::Error> error;
  bool ended = false;
  bool reused = false;
  std::int64_t bytesWritten = 0;
  std::vector<unsigned> events;
  bool finished() const { return ended || error.has_value(); }
};

inline std::shared_ptr<HttpMessage> makeRequest(const std::string& url, const std::string& method = "GET",
                                                std::string_view version = kHTTPVersion1_1) {
  auto parsed = base::Url::parse(url);
  EXPECT_TRUE(parsed) << url;
  auto request = parsed ? HttpMessage::createRequest(method, *parsed, version) : nullptr;
  EXPECT_TRUE(request) << url;
  return request;
}

// Registers a client that reads at most `readSize` bytes per
// bytes-available event (as the engine does), schedules the stream on the
// current loop, opens it and runs the loop until the stream ends or fails.
// `afterOpen` runs once the stream is open, before the loop turns (the
// engine closes the previous stream on a kept connection there). With
// `staysScheduled` the stream is left on the loop, as the engine leaves a
// kept connection's stream for its next request.
inline StreamRun runStream(const std::shared_ptr<ReadStream>& stream, std::size_t readSize = 1 << 20,
                           double seconds = 60.0,  // generous: the run ends at its event
                           const std::function<void()>& afterOpen = {}, bool staysScheduled = false) {
  auto run = std::make_shared<StreamRun>();
  stream->setClient(kStreamEventHasBytesAvailable | kStreamEventErrorOccurred | kStreamEventEndEncountered,
                    [run, readSize](ReadStream& s, StreamEvent event) {
                      run->events.push_back(event);
                      if (!run->response) run->response = s.responseHeader();
                      if (event == kStreamEventHasBytesAvailable) {
                        std::string chunk(readSize, '\0');
                        auto n = s.read(reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size());
                        if (n > 0) run->body.append(chunk.data(), static_cast<std::size_t>(n));
                      } else if (event == kStreamEventEndEncountered) {
                        run->ended = true;
                      } else if (event == kStreamEventErrorOccurred) {
                        run->error = s.error();
                      }
                    });
  auto& loop = threads::RunLoop::current();
  stream->scheduleInRunLoop(loop, threads::kDefaultRunLoopMode);
  EXPECT_TRUE(stream->open());
  if (afterOpen) afterOpen();
  loop.runUntil([&] { return run->finished(); }, seconds);
  EXPECT_TRUE(run->finished()) << "the stream neither ended nor failed";
  stream->setClient(0, nullptr);
  if (!staysScheduled) stream->unscheduleFromRunLoop(loop, threads::kDefaultRunLoopMode);
  run->reused = stream->reusedConnection();
  run->bytesWritten = stream->bytesWritten();
  return *run;
}

inline std::string describe(const std::optional<base::Error>& error) {
  return error ? error->description() : std::string("no error");
}

}  // namespace platform::net::testing
