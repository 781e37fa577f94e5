#pragma once

// Feeds arbitrary bytes through everything that reads a server's response:
// the head parser (in pieces whose sizes the input picks), the framing
// decision and the body decoder. Shared by the libFuzzer target and the
// corpus replay test, so CI exercises the same path without clang.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/http_message.h"
#include "platform/net/response_parser.h"

namespace courier::fuzz {

inline void exerciseResponseParser(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // The first byte steers: piece size and request method.
  const std::uint8_t control = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t piece = 1 + (control & 0x3f);
  const char* method = (control & 0x40) ? "HEAD" : "GET";

  using platform::net::BodyDecoder;
  using platform::net::ResponseHeadParser;
  ResponseHeadParser parser(4096);
  auto response = platform::net::HttpMessage::createEmptyResponse();
  std::size_t at = 0;
  bool complete = false;
  while (at < input.size() && !complete) {
    auto chunk = input.substr(at, piece);
    auto result = parser.feed(chunk, *response);
    if (result.consumed > chunk.size()) __builtin_trap();
    at += result.consumed;
    if (result.status == ResponseHeadParser::Status::kError) return;
    complete = result.status == ResponseHeadParser::Status::kComplete;
  }
  if (!complete) return;
  (void)response->allHeaderFields();
  (void)response->headerFieldValues("Set-Cookie");
  (void)response->responseReasonPhrase();

  auto decision = platform::net::decideBodyFraming(*response, method);
  if (decision.errorCode != 0) return;
  (void)platform::net::responseAllowsConnectionReuse(*response, decision.framing);
  BodyDecoder decoder(decision);
  std::string body;
  while (at < input.size()) {
    auto chunk = input.substr(at, piece);
    auto result = decoder.decode(chunk, body);
    if (result.consumed > chunk.size()) __builtin_trap();
    at += result.consumed;
    if (result.status != BodyDecoder::Status::kNeedMore) break;
    if (result.consumed < chunk.size()) __builtin_trap();
  }
  decoder.finishAtClose();
  if (decision.framing == platform::net::BodyFraming::kContentLength && body.size() > decision.contentLength) {
    __builtin_trap();
  }

  // The message's own incremental path must agree with the parser's.
  auto again = platform::net::HttpMessage::createEmptyResponse();
  again->appendBytes(input);
  if (!again->isHeaderComplete() || again->responseStatusCode() != response->responseStatusCode()) {
    // A head longer than appendBytes' larger cap may differ only by size.
    if (again->isHeaderComplete()) __builtin_trap();
  }
}

}  // namespace courier::fuzz
