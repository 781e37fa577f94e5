#pragma once

// Negotiate's credentials from a user name and password, acquired once per
// user (with its realm) and password and shared by every exchange after,
// for the process: each acquisition costs a round to the KDC, and under
// gss-ntlmssp a few kilobytes that are never given back. Kept while
// GSSAPI says they are good and for at most an hour, so a Kerberos ticket
// got with them is renewed before it runs out. Internal to platform/net.

#include <gssapi/gssapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::net::detail {

// One set of acquired credentials. GSSAPI does not promise that two
// contexts may use one credential at once: hold `use` for each call that
// takes `handle`. Released when the last holder goes.
struct SharedGSSCredentials {
  explicit SharedGSSCredentials(gss_cred_id_t acquired) : handle(acquired) {}
  ~SharedGSSCredentials();
  SharedGSSCredentials(const SharedGSSCredentials&) = delete;
  SharedGSSCredentials& operator=(const SharedGSSCredentials&) = delete;

  gss_cred_id_t handle;
  std::mutex use;
};

// Credentials for `principal` ("name" or "name@REALM") with `password`, for
// SPNEGO to initiate with: the ones kept from an earlier call with the same
// two, or new ones. nullptr, with `error` set, when GSSAPI refuses. Any
// thread.
std::shared_ptr<SharedGSSCredentials> passwordCredentials(const std::string& principal, std::string_view password,
                                                          std::string* error);

// The GSSAPI status as text, for refusals.
std::string gssStatusText(OM_uint32 major, OM_uint32 minor);

// SPNEGO's OID, 1.3.6.1.5.5.2.
gss_OID spnegoMechanismOID();

}  // namespace platform::net::detail
