#pragma once

// Incremental parsing of what an HTTP/1.x server sends: the response head
// (status line and header fields, size-capped) and the body framing
// (Content-Length, chunked, or until the connection closes). Outside input:
// every malformation is an error code of kHttpStreamErrorDomain, never a
// crash. Plain objects: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_message.h"

namespace platform::net {

// Largest response head accepted (status line, fields, empty line).
inline constexpr std::size_t kMaxResponseHeadBytes = 64 * 1024;
// Most header fields accepted in one head.
inline constexpr std::size_t kMaxResponseHeaderFields = 256;

class ResponseHeadParser {
 public:
  enum class Status { kNeedMore, kComplete, kError };
  struct Result {
    std::size_t consumed = 0;  // bytes of the input that belong to the head
    Status status = Status::kNeedMore;
  };

  ResponseHeadParser() : ResponseHeadParser(kMaxResponseHeadBytes) {}
  explicit ResponseHeadParser(std::size_t maxHeadBytes);

  // Feeds bytes into `response` (a message made by
  // HttpMessage::createEmptyResponse, or made empty again), whose fields
  // grow as lines arrive. After kComplete the rest of the input
  // is body; after kError, errorCode() names the fault and nothing more is
  // parsed until reset().
  Result feed(std::string_view bytes, HttpMessage& response);
  std::int64_t errorCode() const { return errorCode_; }
  // For a head over a size limit, a text naming the limit that was passed
  // ("The response head is larger than 65536 bytes"); otherwise empty.
  const std::string& limitDescription() const { return limitDescription_; }
  void reset();

 private:
  bool takeLine(std::string_view line, HttpMessage& response);

  std::size_t maxHeadBytes_;
  std::size_t headBytes_ = 0;
  std::string line_;  // the unfinished line so far
  std::size_t fieldCount_ = 0;  // fields this head added to the message
  bool sawStatusLine_ = false;
  bool failed_ = false;
  std::int64_t errorCode_ = 0;
  std::string limitDescription_;
};

// How the body after a head is delimited.
enum class BodyFraming { kNone, kContentLength, kChunked, kUntilClose };

struct BodyFramingDecision {
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t contentLength = 0;   // for kContentLength
  std::int64_t errorCode = 0;        // non-zero: the head is unusable
};

// The framing of a final response to a request made with `requestMethod`:
// none for HEAD, 1xx, 204 and 304; chunked when the last transfer coding is
// chunked; close-delimited for any other transfer coding; else the
// Content-Length (repeated values must agree; anything but digits is an
// error); else until the connection closes.
BodyFramingDecision decideBodyFraming(const HttpMessage& response, std::string_view requestMethod);

// Whether the connection may carry another request after this response:
// HTTP/1.1 without "Connection: close", HTTP/1.0 with "Connection:
// keep-alive", and a body that is not close-delimited.
bool responseAllowsConnectionReuse(const HttpMessage& response, BodyFraming framing);

class BodyDecoder {
 public:
  enum class Status { kNeedMore, kComplete, kError };
  struct Result {
    std::size_t consumed = 0;
    Status status = Status::kNeedMore;
  };

  explicit BodyDecoder(BodyFramingDecision decision);

  // Decodes `input`, appending body bytes to `out`. After kComplete the rest
  // of the input is not part of this response.
  Result decode(std::string_view input, std::string& out);
  // The connection ended: kComplete for a close-delimited body (or one that
  // was complete), else kError with kHttpErrorTruncatedBody.
  Status finishAtClose();
  bool isComplete() const { return state_ == State::kDone; }
  std::int64_t errorCode() const { return errorCode_; }
  BodyFraming framing() const { return framing_; }

 private:
  enum class State { kBody, kChunkSize, kChunkData, kChunkDataEnd, kTrailer, kDone, kFailed };
  Result fail(std::size_t consumed, std::int64_t code);

  BodyFraming framing_;
  State state_;
  std::uint64_t remaining_ = 0;
  std::string line_;
  std::size_t trailerBytes_ = 0;
  std::int64_t errorCode_ = 0;
};

}  // namespace platform::net
