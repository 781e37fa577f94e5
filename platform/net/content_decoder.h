#pragma once

// Inflates a response body sent with "Content-Encoding: gzip" or "deflate"
// as it arrives. "deflate" is read with its zlib wrapper or, as some servers
// send it, without. One thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

class ContentDecoder {
 public:
  // nullptr for an encoding that is not gzip, x-gzip or deflate (then the
  // body is taken as it is). Any thread.
  static std::unique_ptr<ContentDecoder> forEncoding(std::string_view contentEncoding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // The inflated bytes of `bytes`; nullopt once the data is found corrupt or
  // the inflated body passes `kMaximumInflatedBytes` (a compression bomb).
  std::optional<std::string> decode(std::string_view bytes);
  // Whether the compressed stream ended properly (an empty body counts).
  bool finished() const;

  static constexpr std::size_t kMaximumInflatedBytes = 512u * 1024u * 1024u;

 private:
  struct State;
  explicit ContentDecoder(bool deflate);
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
