#pragma once

// The closures a request holds, kept together so that they can be released
// in one piece on the main thread. Internal to the engine.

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
};

// The class-wide progress lock (download finishing and progress updates).
std::recursive_mutex& nkProgressLock();

}  // namespace courier::http
