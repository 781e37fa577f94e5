// Compressed responses from real peers: nginx's gzip inflated while reading
// or on demand, into memory or a file; corrupt and truncated bodies fail
// with the compression error.

#include <gtest/gtest.h>

#include "http/nk_data_compressor.h"
#include "tests/http/extras_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

std::string text(std::size_t size) {
  std::string out;
  for (int line = 0; out.size() < size; ++line) out += "parcel " + std::to_string(line) + " waits in cabinet 7\n";
  out.resize(size);
  return out;
}

class ExtrasGzipResponseTest : public ExtrasTest {};

TEST_F(ExtrasGzipResponseTest, NginxGzipIsInflated) {
  const std::string body = text(400000);
  limitedNginx().writeDocument("manifest.txt", body);
  courier::testing::TempDir dir("courier-gzip-response");
  struct Case {
    const char* name;
    bool waitToInflate;
    bool toFile;
  } cases[] = {
      {"while reading", false, false},
      {"on demand", true, false},
      {"file while reading", false, true},
      {"file after reading", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/manifest.txt")));
    request->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
    std::string destination = dir.file(std::string(c.name) + ".txt");
    if (c.toFile) request->setDownloadDestinationPath(destination);
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_TRUE(request->isResponseCompressed());
    EXPECT_LT(request->totalBytesRead(), body.size() / 4);
    if (c.toFile) {
      EXPECT_EQ(body, courier::testing::readFile(destination));
    } else {
      EXPECT_TRUE(request->responseData() == body);
    }
  }
}

// A bad body fails the request in every mode: inflated while reading, kept
// compressed in memory (checked when the request completes), and inflated
// into a downloaded file, where the file already at the destination stays.
TEST_F(ExtrasGzipResponseTest, BadCompressedBodiesAreNeverComplete) {
  const std::string good = *NKDataCompressor::compressData(text(20000), nullptr);
  courier::testing::TempDir dir("courier-gzip-response");
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"not gzip", "plain text pretending to be gzip"},
      {"corrupt", good.substr(0, 10) + std::string(200, '\x55') + good.substr(210)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"trailer missing", good.substr(0, good.size() - 8)},
  };
  enum Mode { kWhileReading, kOnDemand, kFileAfterReading };
  for (const auto& c : cases) {
    for (Mode mode : {kWhileReading, kOnDemand, kFileAfterReading}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      scripted().setRoute("/bad.gz", {ScriptStep::send(rawHttpResponse(200, {{"Content-Encoding", "gzip"}}, c.body))});
      auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/bad.gz")));
      request->setShouldWaitToInflateCompressedResponses(mode != kWhileReading);
      const std::string destination = dir.file("bad.txt");
      if (mode == kFileAfterReading) {
        dir.writeFile("bad.txt", "the earlier download");
        request->setDownloadDestinationPath(destination);
      }
      request->startSynchronous();
      ASSERT_TRUE(request->error()) << "reported complete";
      EXPECT_EQ(NKCompressionError, request->error()->code()) << request->error()->description();
      if (mode == kFileAfterReading) {
        EXPECT_EQ("the earlier download", courier::testing::readFile(destination));
      }
    }
  }
}

// Inflated while reading, a body cut short is only seen at its end: the
// request asks its inflater then whether the compressed stream was whole,
// and a download leaves nothing at its destination.
TEST_F(ExtrasGzipResponseTest, TruncatedBodyInflatedWhileReadingFails) {
  const std::string good = *NKDataCompressor::compressData(text(20000), nullptr);
  courier::testing::TempDir dir("courier-gzip-cut");
  for (bool toFile : {false, true}) {
    for (std::size_t keep : {good.size() / 2, good.size() - 8, good.size() - 1}) {
      SCOPED_TRACE(std::string(toFile ? "file " : "memory ") + std::to_string(keep));
      scripted().setRoute(
          "/cut.gz", {ScriptStep::send(rawHttpResponse(200, {{"Content-Encoding", "gzip"}}, good.substr(0, keep)))});
      auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/cut.gz")));
      request->setShouldWaitToInflateCompressedResponses(false);
      const std::string destination = dir.file("cut.txt");
      if (toFile) request->setDownloadDestinationPath(destination);
      request->startSynchronous();
      ASSERT_TRUE(request->error()) << "reported complete";
      EXPECT_EQ(NKCompressionError, request->error()->code());
      EXPECT_FALSE(platform::base::FileManager::fileExists(destination));
    }
  }
}

}  // namespace
}  // namespace courier::http::testing
