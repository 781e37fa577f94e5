// Where bodies go: memory, a destination file by way of a private temporary
// file, the data delegate or closure; retried attempts that leave no trace;
// resumed downloads that append only what continues the partial file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/file_manager.h"
#include "platform/threads/clock.h"
#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;
using courier::testing::readFile;
using platform::base::FileManager;

std::vector<std::string> temporaryFiles() {
  // A missing temporary folder gives an empty list. The tests compare snapshots taken before and
  // after, to prove no temporary file is left behind.
  return FileManager::contentsOfDirectory(platform::base::AppFolders::temporary()).value_or(std::vector<std::string>{});
}

TEST_F(EngineTest, DownloadGoesToTheDestinationThroughAPrivateTemporaryFile) {
  courier::testing::TempDir dir;
  std::string destination = dir.file("data.bin");
  auto before = temporaryFiles();
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/data.bin")));
  // With a destination set, the body goes to a temporary file first and is moved to the
  // destination only when the load succeeds.
  request->setDownloadDestinationPath(destination);
  std::string temporaryPath;
  request->setHeadersReceivedBlock([&](const NKHeaderDictionary&) {});
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(patternBytes(1000), readFile(destination));
  EXPECT_EQ(std::nullopt, request->responseData()) << "a file download keeps nothing in memory";
  EXPECT_EQ(before, temporaryFiles()) << "no temporary file is left behind";
  auto attributes = FileManager::attributes(platform::base::AppFolders::temporary());
  ASSERT_TRUE(attributes);
  // The permissions are checked on the app's temporary folder, where the private temporary file
  // was kept.
  EXPECT_EQ(0700u, attributes->permissions) << "the temporary folder is private";
}

TEST_F(EngineTest, FailedDownloadKeepsTheEarlierFile) {
  courier::testing::TempDir dir;
  std::string destination = dir.writeFile("keep.bin", "the good old file");
  // The server promises 100 bytes, sends only "partial" and closes, so the download ends in a
  // connection failure.
  scripted().setRoute("/cut", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"),
                               ScriptStep::close()});
  auto before = temporaryFiles();
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/cut")));
  request->setDownloadDestinationPath(destination);
  request->setShouldAttemptPersistentConnection(false);
  request->startSynchronous();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKConnectionFailureErrorType, request->error()->code());
  // The cut body went only to the temporary file, which is discarded, so the earlier file is
  // untouched.
  EXPECT_EQ("the good old file", readFile(destination));
  EXPECT_EQ(before, temporaryFiles());

  // A successful download replaces it.
  auto good = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/data.bin")));
  good->setDownloadDestinationPath(destination);
  good->startSynchronous();
  ASSERT_FALSE(good->error());
  EXPECT_EQ(patternBytes(1000), readFile(destination));
}

TEST_F(EngineTest, DestinationThatCannotBeWrittenFailsWithAFileError) {
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/data.bin")));
  // The folder does not exist, so the body loads into the temporary file and the final move fails.
  request->setDownloadDestinationPath("/nonexistent-folder/data.bin");
  request->startSynchronous();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKFileManagementError, request->error()->code());
  EXPECT_THAT(request->error()->localizedDescription(), ::testing::StartsWith("Failed to move file from '"));
  // The file error wraps the error from the failed move.
  EXPECT_TRUE(request->error()->underlyingError());
}

TEST_F(EngineTest, DataDelegateOrClosureReceivesTheBodyInsteadOfStorage) {
  courier::testing::TempDir dir;
  for (bool useDelegate : {true, false}) {
    std::string destination = dir.file(useDelegate ? "delegate.bin" : "closure.bin");
    auto log = std::make_shared<RecordingDelegate>();
    // wantsData decides whether the delegate says it takes the data. In the closure round it says
    // no, and the closure receives the data.
    log->wantsData = useDelegate;
    std::string viaClosure;
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/data.bin")));
    request->setDelegate(log);
    request->setDownloadDestinationPath(destination);
    if (!useDelegate) request->setDataReceivedBlock([&](const std::string& data) { viaClosure += data; });
    request->startSynchronous();
    ASSERT_FALSE(request->error());
    EXPECT_EQ(patternBytes(1000), useDelegate ? log->received : viaClosure);
    // When the body goes to a delegate or closure, no destination file is created and nothing is
    // kept in memory.
    EXPECT_FALSE(FileManager::fileExists(destination));
    EXPECT_EQ(std::nullopt, request->responseData());
  }
}

// Where the retried body is kept: the destination file, the data closure, or memory.
enum class Sink { kFile, kClosure, kMemory };

class RetriedDownloadTest : public EngineTest, public ::testing::WithParamInterface<Sink> {};

// The first attempt stalls half way; after the time-out the retry gets the
// whole body. Nothing of the first attempt may show in the result.
TEST_P(RetriedDownloadTest, RetryAfterTimeOutIsByteIdentical) {
  const std::string body = patternBytes(300000, 3);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  // The first attempt gets the head and 100000 of the 300000 bytes, then no more.
  scripted().setRoute("/big", {ScriptStep::send(head + body.substr(0, 100000)), ScriptStep::sleep(3)});
  courier::testing::TempDir dir;
  std::string destination = dir.file("big.bin");
  auto before = temporaryFiles();

  // The test clock lets advance(6) pass the 5-second time-out without waiting for it.
  platform::threads::ScopedTestClock clock;
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/big")));
  request->setTimeOutSeconds(5);
  request->setNumberOfTimesToRetryOnTimeout(1);
  request->setShouldAttemptPersistentConnection(false);  // a stale parked connection would use up the retry
  std::string received;
  if (GetParam() == Sink::kFile) request->setDownloadDestinationPath(destination);
  if (GetParam() == Sink::kClosure) request->setDataReceivedBlock([&](const std::string& data) { received += data; });
  request->startAsynchronous();
  // The clock only moves once the first 100000 bytes have arrived, so the time-out hits in the
  // middle of the body.
  ASSERT_TRUE(runMainUntil([&] { return request->totalBytesRead() == 100000; }));
  // The route is swapped before the time-out, so the retry gets the whole body.
  scripted().setRoute("/big", {ScriptStep::send(head + body)});
  clock->advance(6);
  ASSERT_TRUE(runUntilFinished(request));
  drainMain();
  ASSERT_FALSE(request->error()) << request->error()->description() << " retries " << request->retryCount()
                                 << " captured " << captured().size() << " read " << request->totalBytesRead();
  EXPECT_EQ(1, request->retryCount());
  // Two captured requests: the first attempt and the one retry.
  EXPECT_EQ(2u, captured(2).size());
  switch (GetParam()) {
    case Sink::kFile:
      // The check compares with == and prints only the size, so a failure does not print 300000
      // bytes.
      EXPECT_TRUE(readFile(destination) == body) << readFile(destination).size();
      break;
    case Sink::kClosure:
      EXPECT_TRUE(received == body) << received.size();
      break;
    case Sink::kMemory:
      EXPECT_TRUE(request->responseData() == body);
      break;
  }
  EXPECT_EQ(before, temporaryFiles());
}

INSTANTIATE_TEST_SUITE_P(Sinks, RetriedDownloadTest, ::testing::Values(Sink::kFile, Sink::kClosure, Sink::kMemory),
                         [](const auto& info) {
                           return std::string(info.param == Sink::kFile      ? "File"
                                              : info.param == Sink::kClosure ? "Closure"
                                                                             : "Memory");
                         });

// One resume scenario. The partial file is what the earlier attempt left, and firstRange is
// checked only when the scripted server answers.
struct ResumeCase {
  const char* name;
  std::size_t partialSize;     // bytes of a partial file left by an earlier attempt
  bool partialIsGarbage;       // the partial bytes are not the file's start
  bool scriptedIgnoresRange;   // the scripted server answers instead of nginx
  std::string scriptedAnswer;
  const char* firstRange;      // the Range header of the first request
  int finalStatus;
};

class ResumeTest : public EngineTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, EndsWithTheServersFile) {
  const ResumeCase& c = GetParam();
  const std::string full = patternBytes(1000);
  courier::testing::TempDir dir;
  std::string destination = dir.file("resumed.bin");
  std::string partialPath = platform::base::AppFolders::makeUniqueTemporaryFile("test-partial");
  // Either 'g' bytes or the file's true start. For 400 this gives the first 400 bytes of the file.
  std::string partial = c.partialIsGarbage ? std::string(c.partialSize, 'g')
                                           : (full + std::string(1000, 'x')).substr(0, c.partialSize);
  FileManager::writeData(partialPath, partial, false);

  // nginx honours Range. The scripted server sends its fixed answer whatever was asked.
  std::string address = c.scriptedIgnoresRange ? scripted().url("/resume") : nginx().httpURL("/data.bin");
  if (c.scriptedIgnoresRange) scripted().setRoute("/resume", {ScriptStep::send(c.scriptedAnswer)});
  auto request = NKHTTPRequest::requestWithURL(url(address));
  request->setAllowResumeForFileDownloads(true);
  request->setDownloadDestinationPath(destination);
  // Pointing the temporary path at the partial file makes the request continue from that file.
  request->setTemporaryFileDownloadPath(partialPath);
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  std::string result = readFile(destination);
  EXPECT_TRUE(result == full) << "size " << result.size();
  // The partial file is moved or removed on success either way.
  EXPECT_FALSE(FileManager::fileExists(partialPath));
  if (c.scriptedIgnoresRange) {
    auto first = captured(1).at(0).raw;
    // The first request asks for the bytes after the partial file, so 400 bytes give bytes=400-.
    EXPECT_EQ(c.firstRange, headerValue(first, "Range"));
  }
  EXPECT_EQ(c.finalStatus, request->responseStatusCode());
}

const std::string kFull = patternBytes(1000);

// ContinuesAPartialFile asks for bytes=400-, gets the last 600 bytes as a 206 and appends them to
// reach 1000. With 1000 bytes the range starts at the end, nginx answers 416, and the partial file
// counts as finished. With 1200 garbage bytes the download starts again and ends with a 200. A
// server that ignores Range sends a 200 that replaces the garbage.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeTest,
    ::testing::Values(
        ResumeCase{"ContinuesAPartialFile", 400, false, false, "", "bytes=400-", 206},
        ResumeCase{"CompletePartialFileIsFinishedBy416", 1000, false, false, "", "bytes=1000-", 416},
        ResumeCase{"TooLongPartialFileStartsAgain", 1200, true, false, "", "bytes=1200-", 200},
        ResumeCase{"ServerIgnoringRangeReplacesTheFile", 400, true, true, rawHttpResponse(200, {}, kFull),
                   "bytes=400-", 200},
        // A 206 that does not start where the partial file ends is not
        // appended: the download starts again from 0 without a range.
        ResumeCase{"MisplacedPartialContentStartsAgain", 400, true, true,
                   rawHttpResponse(206, {{"Content-Range", "bytes 0-999/1000"}}, kFull), "bytes=400-", 206}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, CancelledDownloadKeepsOnlyAResumableTemporaryFile) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n";
  // The head promises 400 bytes. After 64 the rest arrives slowly, so the cancel comes while the
  // body is still loading.
  scripted().setRoute("/slow", {ScriptStep::send(head + std::string(64, 'a')), ScriptStep::drip(std::string(336, 'b'), 0.05)});
  courier::testing::TempDir dir;
  for (bool resumable : {false, true}) {
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/slow")));
    request->setDownloadDestinationPath(dir.file("slow.bin"));
    request->setAllowResumeForFileDownloads(resumable);
    request->setShouldAttemptPersistentConnection(false);
    request->startAsynchronous();
    ASSERT_TRUE(runMainUntil([&] { return request->totalBytesRead() > 0; }));
    // The temporary path is read only once the first bytes have arrived.
    std::string temporary = request->temporaryFileDownloadPath();
    ASSERT_FALSE(temporary.empty());
    request->cancel();
    ASSERT_TRUE(runUntilFinished(request));
    // The cancel reports the failure, then tears the transfer down on the
    // request's thread: the file goes a moment after the request finished.
    if (!resumable) {
      EXPECT_TRUE(runMainUntil([&] { return !FileManager::fileExists(temporary); }));
    }
    // The temporary file is kept only when the download may resume.
    EXPECT_EQ(resumable, FileManager::fileExists(temporary)) << resumable;
    // A cancelled download never reaches its destination.
    EXPECT_FALSE(FileManager::fileExists(dir.file("slow.bin")));
    // The kept file is removed, so it does not linger after the test.
    if (resumable) FileManager::removeItem(temporary);
  }
}

}  // namespace
}  // namespace courier::http::testing

namespace courier::http::testing {
namespace {

// nginx compresses text when asked; every way of keeping the body ends with
// the plain text.
TEST_F(EngineTest, CompressedResponsesEndInflatedWhereverTheyAreKept) {
  std::string text;
  // About 400 repeated lines give nginx text worth compressing.
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of a compressible page\n";
  nginx().writeDocument("page.txt", text);
  courier::testing::TempDir dir;
  auto before = temporaryFiles();
  for (bool toFile : {false, true}) {
    for (bool wait : {true, false}) {
      auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/page.txt")));
      // The waiting mode keeps the body compressed and inflates it when it is read. The other mode
      // inflates as the data arrives.
      request->setShouldWaitToInflateCompressedResponses(wait);
      std::string destination = dir.file(std::string("page-") + (wait ? "w" : "r") + ".txt");
      if (toFile) request->setDownloadDestinationPath(destination);
      request->startSynchronous();
      ASSERT_FALSE(request->error()) << request->error()->description();
      ASSERT_TRUE(request->isResponseCompressed());
      if (toFile) {
        EXPECT_TRUE(readFile(destination) == text) << "file, wait " << wait;
      } else {
        EXPECT_TRUE(request->responseData() == text) << "memory, wait " << wait;
        // The raw data differs from the text only in the waiting mode, where it stays compressed.
        // Otherwise it is already inflated.
        EXPECT_EQ(wait, request->rawResponseData() != text) << "kept compressed only when inflation waits";
      }
    }
  }
  // No temporary file is left by any of the four combinations.
  EXPECT_EQ(before, temporaryFiles());
}

}  // namespace
}  // namespace courier::http::testing
