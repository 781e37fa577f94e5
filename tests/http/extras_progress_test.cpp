// Progress reports of real transfers: one unit without accurate progress,
// byte counts through a rate-limited nginx with it, a resumed download, an
// upload, and listeners that do not answer or have gone.

#include <gtest/gtest.h>

#include "tests/http/extras_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

// Checks request progress reporting end to end. Each test builds an NKHTTPRequest against a
// scripted server or a rate-limited nginx and runs it through the fixture's run. It then compares
// what the ProgressRecorder delegates and the four block callbacks recorded with the body sizes
// sent or served. BlockRecord keeps every block report under one mutex, so the callbacks and the
// test's later reads do not race. The last tests check the global monitor and codec defaults, and
// the static updateProgressIndicator with a silent listener, a released listener and a live one.
struct BlockRecord {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> received, sent;
  std::vector<std::int64_t> downloadIncrements, uploadIncrements;
};

// Each lambda captures the shared_ptr by value, so the record lives as long as the request holds
// its blocks. Every append takes the record's mutex, which is why readers lock it too.
void attachBlocks(NKHTTPRequest& request, const std::shared_ptr<BlockRecord>& record) {
  request.setBytesReceivedBlock([record](std::uint64_t size, std::uint64_t total) {
    std::lock_guard lock(record->mutex);
    record->received.emplace_back(size, total);
  });
  request.setBytesSentBlock([record](std::uint64_t size, std::uint64_t total) {
    std::lock_guard lock(record->mutex);
    record->sent.emplace_back(size, total);
  });
  request.setDownloadSizeIncrementedBlock([record](std::int64_t size) {
    std::lock_guard lock(record->mutex);
    record->downloadIncrements.push_back(size);
  });
  request.setUploadSizeIncrementedBlock([record](std::int64_t size) {
    std::lock_guard lock(record->mutex);
    record->uploadIncrements.push_back(size);
  });
}

class ExtrasProgressTest : public ExtrasTest {
 protected:
  // Delegates and blocks must be installed before startAsynchronous, or the first step of the
  // attempt (the upload shown at 0) goes unheard.
  void run(const std::shared_ptr<NKHTTPRequest>& request) {
    request->setUploadProgressDelegate(upload_);
    request->setDownloadProgressDelegate(download_);
    attachBlocks(*request, blocks_);
    request->startAsynchronous();
    ASSERT_TRUE(runUntilFinished(request));
    // Runs whatever is still queued on the main loop after the finish, so delegate calls land
    // before the test reads the recorders.
    drainMain();
    // The streamed description is evaluated only when the assertion fails, that is when error() is
    // non-null.
    ASSERT_FALSE(request->error()) << request->error()->description();
  }

  std::shared_ptr<ProgressRecorder> upload_ = std::make_shared<ProgressRecorder>();
  std::shared_ptr<ProgressRecorder> download_ = std::make_shared<ProgressRecorder>();
  std::shared_ptr<BlockRecord> blocks_ = std::make_shared<BlockRecord>();
};

// In unit mode the 3000-byte upload and the 5000-byte download each count as one: one size
// increment of 1, one sent report of 1, one received report of 1.
TEST_F(ExtrasProgressTest, WithoutAccurateProgressEachDirectionMovesOneUnit) {
  scripted().setRoute("POST /unit", {ScriptStep::send(rawHttpResponse(200, {}, std::string(5000, 'x')))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/unit")));
  request->setShowAccurateProgress(false);
  request->appendPostData(std::string(3000, 'b'));
  run(request);
  EXPECT_EQ((std::vector<std::int64_t>{1}), upload_->sent);
  EXPECT_EQ((std::vector<std::int64_t>{1}), download_->received);
  EXPECT_EQ((std::vector<std::int64_t>{1}), upload_->uploadIncrements);
  ASSERT_FALSE(upload_->fractions.empty());
  EXPECT_FLOAT_EQ(0.0f, upload_->fractions.front());
  EXPECT_FLOAT_EQ(1.0f, upload_->fractions.back());
  ASSERT_FALSE(download_->fractions.empty());
  EXPECT_FLOAT_EQ(1.0f, download_->fractions.back());
  std::lock_guard lock(blocks_->mutex);
  EXPECT_EQ(1u, blocks_->received.size());
  EXPECT_EQ(1u, blocks_->sent.size());
  // The sent block gets the unit 1 as its size but the real body length 3000 as its total.
  EXPECT_EQ((std::pair<std::uint64_t, std::uint64_t>{1, 3000}), blocks_->sent.front());
}

// A response without a length turns a download measured in bytes into one
// unit; one measured in units from the start announces no size at all.
TEST_F(ExtrasProgressTest, DownloadSizeFollowsTheLengthAndTheUnit) {
  const std::string body(5000, 'x');
  const std::string withLength = rawHttpResponse(200, {}, body);
  const std::string withoutLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
  // response refers to withLength or withoutLength, both of which outlive the table. In byte mode
  // a known length announces 5000 and counts 5000. Without a length the download falls back to one
  // unit (increment 1, received 1). Unit mode announces no size either way.
  struct Case {
    const char* name;
    const std::string& response;
    bool accurate;
    std::vector<std::int64_t> sizeIncrements;
    std::int64_t received;
  } cases[] = {
      {"length, bytes", withLength, true, {5000}, 5000},
      {"length, units", withLength, false, {}, 1},
      {"no length, bytes", withoutLength, true, {1}, 1},
      {"no length, units", withoutLength, false, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder per case keeps each case's reports apart. upload_ and blocks_ keep
    // accumulating, but nothing reads them here.
    download_ = std::make_shared<ProgressRecorder>();
    // The close step is what ends the length-less body, since nothing else tells the client where
    // it stops.
    scripted().setRoute("/sized", {ScriptStep::send(c.response), ScriptStep::close()});
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/sized")));
    request->setShowAccurateProgress(c.accurate);
    run(request);
    EXPECT_EQ(body, request->responseData());
    EXPECT_EQ(c.sizeIncrements, download_->downloadIncrements);
    EXPECT_EQ(c.received, ProgressRecorder::sum(download_->received));
    ASSERT_FALSE(download_->fractions.empty());
    EXPECT_FLOAT_EQ(1.0f, download_->fractions.back());
  }
}

TEST_F(ExtrasProgressTest, AccurateDownloadCountsEveryByte) {
  // Download progress is measured on the status ticks (every 0.25 s) and
  // at the end; the rate limit makes the transfer last several ticks.
  const std::string body = patternBytes(400000);
  limitedNginx().writeDocument("slow/big.bin", body);
  auto request = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/slow/big.bin")));
  run(request);  // accurate progress is the default
  EXPECT_EQ(body, request->responseData());
  // At least two received reports show that progress moved during the transfer and not only at its
  // end.
  EXPECT_GE(download_->received.size(), 2u);
  EXPECT_EQ(400000, ProgressRecorder::sum(download_->received));
  EXPECT_EQ((std::vector<std::int64_t>{400000}), download_->downloadIncrements);
  ASSERT_FALSE(download_->fractions.empty());
  // Fractions never go backwards, and at least one falls strictly between 0 and 1.
  EXPECT_TRUE(std::is_sorted(download_->fractions.begin(), download_->fractions.end()));
  EXPECT_TRUE(std::any_of(download_->fractions.begin(), download_->fractions.end(),
                          [](float f) { return f > 0.0f && f < 1.0f; }));
  EXPECT_FLOAT_EQ(1.0f, download_->fractions.back());
  std::lock_guard lock(blocks_->mutex);
  std::uint64_t total = 0;
  // Every bytes-received report carries the full 400000 as its total, and the sizes add up to the
  // body.
  for (const auto& [size, of] : blocks_->received) {
    total += size;
    EXPECT_EQ(400000u, of);
  }
  EXPECT_EQ(400000u, total);
  EXPECT_EQ((std::vector<std::int64_t>{400000}), blocks_->downloadIncrements);
}

TEST_F(ExtrasProgressTest, ResumedDownloadReachesTheWhole) {
  courier::testing::TempDir dir("courier-progress");
  const std::string body = patternBytes(1000);
  limitedNginx().writeDocument("resume.bin", body);
  // The temporary file already holds the first 400 of 1000 bytes, so the resumed request only
  // needs the remaining 600.
  std::string partial = dir.writeFile("partial", body.substr(0, 400));
  auto request = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/resume.bin")));
  request->setShowAccurateProgress(true);
  request->setAllowResumeForFileDownloads(true);
  request->setTemporaryFileDownloadPath(partial);
  request->setDownloadDestinationPath(dir.file("done.bin"));
  run(request);
  EXPECT_EQ(body, courier::testing::readFile(dir.file("done.bin")));
  // contentLength is the 600 the server sent. Progress still announces 1000 and counts 1000
  // received, so the 400 bytes already on disk count as received.
  EXPECT_EQ(600u, request->contentLength());
  EXPECT_EQ((std::vector<std::int64_t>{1000}), download_->downloadIncrements);
  EXPECT_EQ(1000, ProgressRecorder::sum(download_->received));
  ASSERT_FALSE(download_->fractions.empty());
  EXPECT_FLOAT_EQ(1.0f, download_->fractions.back());
}

TEST_F(ExtrasProgressTest, AccurateUploadReachesTheWhole) {
  // 4 << 20 is 4194304 bytes. The inflating endpoint answers with as many bytes as it was sent,
  // which the next check relies on.
  const std::size_t size = 4 << 20;
  auto request = NKHTTPRequest::requestWithURL(url(inflatingURL("/upload")));
  request->setShowAccurateProgress(true);
  request->appendPostData(patternBytes(size));
  run(request);
  EXPECT_EQ(size, request->responseData().value_or("").size());
  const auto buffered = static_cast<std::int64_t>(request->uploadBufferSize());
  // Sent reports and upload increments both total the body length less uploadBufferSize. For a
  // buffer of B bytes that is 4194304 − B.
  EXPECT_EQ(static_cast<std::int64_t>(size) - buffered, ProgressRecorder::sum(upload_->sent));
  EXPECT_EQ(static_cast<std::int64_t>(size) - buffered, ProgressRecorder::sum(upload_->uploadIncrements));
  ASSERT_FALSE(upload_->fractions.empty());
  EXPECT_FLOAT_EQ(1.0f, upload_->fractions.back());
}

// Progress is reported and truncated bodies are caught without anyone
// installing anything; installing nothing brings the engine's own back.
TEST_F(ExtrasProgressTest, TheEnginesMonitorAndCodecAreTheDefaults) {
  // With nothing installed, the global monitor is an NKProgressMonitor and the codec an
  // NKGzipBodyCodec.
  EXPECT_NE(nullptr, dynamic_cast<NKProgressMonitor*>(NKHTTPRequest::transferMonitor().get()));
  EXPECT_NE(nullptr, dynamic_cast<NKGzipBodyCodec*>(NKHTTPRequest::bodyCodec().get()));
  auto silentMonitor = std::make_shared<NKTransferMonitor>();
  NKHTTPRequest::setTransferMonitor(silentMonitor);
  EXPECT_EQ(silentMonitor, NKHTTPRequest::transferMonitor());
  // Passing nullptr restores the engine's defaults instead of leaving no monitor or codec. This
  // also returns the global state to its defaults for later tests.
  NKHTTPRequest::setTransferMonitor(nullptr);
  NKHTTPRequest::setBodyCodec(nullptr);
  EXPECT_NE(nullptr, dynamic_cast<NKProgressMonitor*>(NKHTTPRequest::transferMonitor().get()));
  EXPECT_NE(nullptr, dynamic_cast<NKGzipBodyCodec*>(NKHTTPRequest::bodyCodec().get()));
}

// A synchronous request on the main thread runs the caller's closures
// inline, in the middle of a progress step: a listener one of them installs
// hears the rest of that step (the step reads its listeners again).
TEST_F(ExtrasProgressTest, AListenerInstalledByAnInlineClosureHearsTheRestOfTheStep) {
  scripted().setRoute("GET /late", {ScriptStep::send(rawHttpResponse(200, {}, "abc"))});
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/late")));
  // The closure holds only a weak reference to the request that stores it, and does nothing once
  // the request is gone.
  std::weak_ptr<NKHTTPRequest> weak = request;
  auto upload = upload_;
  request->setUploadSizeIncrementedBlock([weak, upload](std::int64_t) {
    if (auto me = weak.lock()) me->setUploadProgressDelegate(upload);
  });
  // Synchronous on the main thread, so the size-increment block runs inline. It installs the
  // upload delegate partway through the step that then reports 0.
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  // The attempt's start reports the upload size, then shows the upload at 0.
  ASSERT_FALSE(upload_->fractions.empty());
  EXPECT_FLOAT_EQ(0.0f, upload_->fractions.front());
}

// updateProgressIndicator takes a weak listener and a done/total pair.
TEST_F(ExtrasProgressTest, IndicatorsThatCannotOrNoLongerListenHearNothing) {
  auto silent = std::make_shared<ProgressRecorder>();
  // A listener that does not answer setProgress is skipped, so silent records nothing.
  silent->answersSetProgress = false;
  NKProgressMonitor::updateProgressIndicator(std::weak_ptr<platform::base::Object>(silent), 1, 2);
  auto gone = std::make_shared<ProgressRecorder>();
  std::weak_ptr<platform::base::Object> weakGone = gone;
  auto listening = std::make_shared<ProgressRecorder>();
  // Updates come from another thread. They only reach listeners when the main loop is drained.
  std::thread([&] {
    NKProgressMonitor::updateProgressIndicator(weakGone, 1, 2);
    NKProgressMonitor::updateProgressIndicator(std::weak_ptr<platform::base::Object>(listening), 1, 4);
    NKProgressMonitor::updateProgressIndicator(std::weak_ptr<platform::base::Object>(listening), 0, 0);
  }).join();
  // gone is released after its update was issued but before the main loop runs it. Delivery must
  // then find nothing to call.
  gone.reset();
  drainMain();
  EXPECT_TRUE(silent->fractions.empty());
  // 1 of 4 gives 0.25. A total of 0 is reported as complete, 1.0.
  EXPECT_EQ((std::vector<float>{0.25f, 1.0f}), listening->fractions);
}

}  // namespace
}  // namespace courier::http::testing
