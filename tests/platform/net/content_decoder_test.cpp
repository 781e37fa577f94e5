// The content decoder hands out inflated bytes in bounded pieces and stops at
// its cap (or when the reader has seen enough) without inflating further.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/net/content_decoder.h"
#include "tests/support/compressed.h"

namespace platform::net {
namespace {

TEST(ContentDecoder, InflatesInBoundedPiecesUpToItsCap) {
  constexpr std::size_t kInflated = 8 * 1024 * 1024;
  const std::string bomb = courier::testing::compressed(std::string(kInflated, 'z'), 15 + 16);
  const struct {
    const char* name;
    std::size_t cap;
    std::size_t stopAfter;  // pieces the reader takes before it says stop
    ContentDecoder::Status status;
    std::size_t received;
  } cases[] = {
      {"within the cap", kInflated, 1000, ContentDecoder::Status::kOk, kInflated},
      {"past the cap", 1024 * 1024, 1000, ContentDecoder::Status::kTooLarge, 1024 * 1024},
      {"past a cap between pieces", 1024 * 1024 + 10, 1000, ContentDecoder::Status::kTooLarge, 1024 * 1024},
      {"the reader stops", kInflated, 2, ContentDecoder::Status::kStopped, 2 * ContentDecoder::kPieceBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoder = ContentDecoder::forEncoding("gzip", c.cap);
    ASSERT_TRUE(decoder);
    std::size_t received = 0;
    std::size_t largest = 0;
    std::size_t pieces = 0;
    const auto status = decoder->decode(bomb, [&](std::string_view piece) {
      received += piece.size();
      largest = std::max(largest, piece.size());
      return ++pieces < c.stopAfter;
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(received, c.received);
    EXPECT_LE(largest, ContentDecoder::kPieceBytes);
    EXPECT_EQ(decoder->finished(), c.status == ContentDecoder::Status::kOk);
    // Once refused, nothing more comes out.
    if (c.status != ContentDecoder::Status::kOk) {
      EXPECT_FALSE(decoder->decode("more"));
    }
  }
}

}  // namespace
}  // namespace platform::net
