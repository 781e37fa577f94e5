#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "map/tiles/dz_downloader.h"
#include "platform/threads/operation_queue.h"
#include "tests/map/tiles/standin_fixture.h"
#include "tests/support/scripted_server.h"

namespace courier::map {
namespace {

// Holds the single call of a result block. The block captures this, so the Outcome must outlive
// any download it is handed to.
struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  bool called = false;
  std::optional<std::string> data;
  std::optional<platform::base::Error> error;

  DZDownloadOperation::ResultBlock block() {
    return [this](const std::optional<std::string>& d, const std::optional<platform::base::Error>& e) {
      std::lock_guard lock(mutex);
      called = true;
      data = d;
      error = e;
      changed.notify_all();
    };
  }
  // Returns false if no call came within the given seconds. The predicate form also covers a call
  // that landed before the wait began and any spurious wakeup.
  bool wait(double seconds = 20) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return called; });
  }
};

platform::base::Url url(const std::string& text) { return *platform::base::Url::parse(text); }

// Only the tile path yields data. Both failures share one domain and code -1, so a 404 and an
// empty body can be told apart only by their description text.
TEST(DZDownloader, ReportsDataAndNamedErrors) {
  auto& standin = testing::sharedStandin();
  struct Case {
    const char* name;
    std::string path;
    bool data;
    std::string description;
  } cases[] = {
      {"tile", "/appmaptile?x=1&y=2&z=3", true, ""},
      {"not found", "/nothing-here", false, "Invalid response :404"},
      {"empty body", "/packet/", false, "Downloaded image has 0 pixels"},
  };
  DZDownloader downloader;
  for (auto& c : cases) {
    Outcome outcome;
    downloader.downloadWithURL(url(standin.url(c.path)), outcome.block());
    ASSERT_TRUE(outcome.wait()) << c.name;
    EXPECT_EQ(outcome.data.has_value(), c.data) << c.name;
    if (!c.data) {
      ASSERT_TRUE(outcome.error) << c.name;
      EXPECT_EQ(outcome.error->domain(), kVIVurOzuErrorDomain) << c.name;
      EXPECT_EQ(outcome.error->code(), -1) << c.name;
      EXPECT_EQ(outcome.error->localizedDescription(), c.description) << c.name;
    }
  }
  // The journal's last entry is the last case's request, so this checks the user agent the
  // downloader sends.
  EXPECT_EQ(standin.journal().back().userAgent, "DIru SDK iOS v2.5.0");
}

// Each reply to /slow is delayed 30 s, so every request the downloader takes stays running and the
// rest stay waiting. With 130 requests and a cap of kMaxWaiting, at most the two oldest are pushed
// out.
TEST(DZDownloader, KeepsAtMost128WaitingAndCancelsTheOldest) {
  auto& standin = testing::sharedStandin();
  standin.addRule("/slow", 200, 30);
  DZDownloader downloader;
  std::atomic<int> results{0};
  std::vector<std::shared_ptr<DZDownloadOperation>> operations;
  for (int i = 0; i < 130; ++i) {
    operations.push_back(downloader.downloadWithURL(url(standin.url("/slow/" + std::to_string(i))),
                                                    [&](const auto&, const auto&) { ++results; }));
  }
  // This is read straight after the loop, while the slow replies keep any taken requests busy.
  EXPECT_LE(downloader.waitingCount(), DZDownloader::kMaxWaiting);
  // The two oldest were either taken to run already or cancelled; no newer one is cancelled.
  int cancelled = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i]->isCancelled()) {
      ++cancelled;
      EXPECT_LT(i, 2u);
    }
  }
  EXPECT_LE(cancelled, 2);
  // cancelAllDownload must empty the waiting queue and also cancel the operations already taken.
  // Every returned operation then reports cancelled, and no result block has run.
  downloader.cancelAllDownload();
  EXPECT_EQ(downloader.waitingCount(), 0u);
  for (const auto& operation : operations) EXPECT_TRUE(operation->isCancelled());
  EXPECT_EQ(results.load(), 0);  // no result block runs after cancel
}

// The server promises 4,000,000,000 bytes, sends three, then stalls for 30 s. This leaves the
// operation with its expected size known but its body unfinished, and the check is that the
// reservation stays within kDZDownloadMaxReservation instead of following the header.
TEST(DZDownloadOperation, ContentLengthDoesNotSizeTheBuffer) {
  std::string error;
  auto server = courier::testing::ScriptedServer::start(&error);
  ASSERT_TRUE(server) << error;
  using courier::testing::ScriptStep;
  server->setRoute("/huge", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\nabc"),
                             ScriptStep::sleep(30)});
  Outcome outcome;
  auto operation = std::make_shared<DZDownloadOperation>(platform::net::URLRequest(url(server->url("/huge")), 60),
                                                         outcome.block());
  auto queue = platform::threads::OperationQueue::create("download-test");
  queue->addOperation(operation);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 5 ms, for up to 20 s, until the headers are parsed and expectedSize leaves zero.
  while (operation->expectedSize() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(operation->expectedSize(), 4000000000u);
  EXPECT_LE(operation->reservedCapacity(), kDZDownloadMaxReservation);
  // Cancelling before the body completes must finish the operation without calling the result
  // block.
  operation->cancel();
  operation->waitUntilFinished();
  EXPECT_FALSE(outcome.called);
}

}  // namespace
}  // namespace courier::map
