#pragma once

// gss-ntlmssp 1.2 makes an OpenSSL library context for each NT hash it
// takes and never frees it (a few kilobytes each time password credentials
// are acquired), and the mechanism may do that work in whichever GSSAPI call
// first needs it. Those blocks are the library's: the leak checker is told
// to pass over what is allocated within a GSSAPI call made while one of
// these lives (nothing of ours is). The credentials are acquired once per
// user and password (negotiate_credentials.h), so the leak itself is
// bounded. Internal to platform/net; any thread, scoped to one call.

#if defined(__SANITIZE_ADDRESS__)
#define COURIER_GSSAPI_LEAK_EXEMPTION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COURIER_GSSAPI_LEAK_EXEMPTION 1
#endif
#endif

#if defined(COURIER_GSSAPI_LEAK_EXEMPTION)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::net::detail {

class GSSAPILibraryLeaksIgnored {
 public:
  GSSAPILibraryLeaksIgnored() {
#if defined(COURIER_GSSAPI_LEAK_EXEMPTION)
    __lsan_disable();
#endif
  }
  ~GSSAPILibraryLeaksIgnored() {
#if defined(COURIER_GSSAPI_LEAK_EXEMPTION)
    __lsan_enable();
#endif
  }
  GSSAPILibraryLeaksIgnored(const GSSAPILibraryLeaksIgnored&) = delete;
  GSSAPILibraryLeaksIgnored& operator=(const GSSAPILibraryLeaksIgnored&) = delete;
};

}  // namespace platform::net::detail
