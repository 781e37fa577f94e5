#pragma once

// The closures a request holds, kept together so that they can be released
// in one piece on the main thread. Internal to the engine.

#include <cstdint>
#include <tuple>

#include "http/nk_http_request.h"

namespace courier::http {

struct NKHTTPRequest::Closures {
  Closure completion;
  Closure failure;
  Closure started;
  HeadersClosure headersReceived;
  ProgressClosure bytesReceived;
  ProgressClosure bytesSent;
  SizeClosure downloadSizeIncremented;
  SizeClosure uploadSizeIncremented;
  DataClosure dataReceived;
  Closure proxyAuthenticationNeeded;
  Closure authenticationNeeded;
  Closure requestRedirected;

  // The field's bit in NKHTTPRequest::closuresEverSet_ (a constant where
  // the field is one).
  template <class Block>
  static constexpr std::uint32_t bit(Block Closures::*field) {
    constexpr auto fields = std::make_tuple(
        &Closures::completion, &Closures::failure, &Closures::started, &Closures::headersReceived,
        &Closures::bytesReceived, &Closures::bytesSent, &Closures::downloadSizeIncremented,
        &Closures::uploadSizeIncremented, &Closures::dataReceived, &Closures::proxyAuthenticationNeeded,
        &Closures::authenticationNeeded, &Closures::requestRedirected);
    std::uint32_t found = 0;
    std::uint32_t index = 0;
    std::apply([&](auto... candidate) { ((found |= same(candidate, field) ? 1u << index : 0u, ++index), ...); },
               fields);
    return found;
  }

 private:
  template <class A, class B>
  static constexpr bool same(A, B) { return false; }
  template <class A>
  static constexpr bool same(A a, A b) { return a == b; }
};

// The class-wide progress lock (download finishing and progress updates).
std::recursive_mutex& nkProgressLock();

}  // namespace courier::http
