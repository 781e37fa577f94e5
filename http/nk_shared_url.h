#pragma once

// An optional URL that copies share: the request keeps its target, the
// original target and the origin its credentials belong to, mostly the same
// URL, and a Url is large. Reads like std::optional<Url>; a stored Url never
// changes (assigning replaces it). Same thread rules as the value it lives in.

#include <memory>
#include <optional>
#include <utility>

#include "platform/base/url.h"

namespace courier::http {

class NKSharedURL {
 public:
  using Url = platform::base::Url;

  NKSharedURL() = default;
  NKSharedURL(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): reads as an optional
  NKSharedURL(const std::optional<Url>& url)  // NOLINT(google-explicit-constructor)
      : url_(url ? share(*url) : nullptr) {}
  NKSharedURL(std::optional<Url>&& url)  // NOLINT(google-explicit-constructor)
      : url_(url ? share(std::move(*url)) : nullptr) {}
  NKSharedURL(const Url& url) : url_(share(url)) {}  // NOLINT(google-explicit-constructor)
  NKSharedURL(Url&& url) : url_(share(std::move(url))) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const noexcept { return url_ != nullptr; }
  bool has_value() const noexcept { return url_ != nullptr; }
  const Url& operator*() const noexcept { return *url_; }
  const Url* operator->() const noexcept { return url_.get(); }
  void reset() noexcept { url_.reset(); }

  operator std::optional<Url>() const {  // NOLINT(google-explicit-constructor)
    return url_ ? std::optional<Url>(*url_) : std::nullopt;
  }

  // Same URL text, or both absent.
  bool sameAs(const std::optional<Url>& other) const {
    return url_ ? other && *other == *url_ : !other;
  }

 private:
  // The stored copy of `url`: the one this thread stored last when it is
  // the same URL (callers often make many requests for one URL, and each
  // copy would be a few hundred bytes of fresh memory per request).
  static std::shared_ptr<const Url> share(const Url& url);
  static std::shared_ptr<const Url> share(Url&& url);

  std::shared_ptr<const Url> url_;
};

}  // namespace courier::http
