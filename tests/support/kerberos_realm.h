#pragma once

// A Kerberos realm, "COURIER.TEST", made in a temporary folder for a test:
// its KDC (krb5kdc) on loopback, the user "courier" with the password
// "s3cret", the service HTTP/localhost in a keytab, and the Negotiate
// stand-in (tests/fixtures/negotiate_server.py, Debian's python3-gssapi)
// serving with that keytab. The stand-in also takes NTLM inside Negotiate
// (Debian's gss-ntlmssp) for one user the KDC does not know: kNtlmUser of
// the Windows domain kNtlmDomain. While the object lives the process's
// KRB5_CONFIG names the realm and KRB5CCNAME a credential cache of its own,
// empty until kinit(); both are put back when it goes. Start it before the
// code under test starts threads of its own. Not copyable.

#include <memory>
#include <string>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

class KerberosRealm {
 public:
  static constexpr const char* kNtlmDomain = "COURIER";
  static constexpr const char* kNtlmUser = "clerk";
  static constexpr const char* kNtlmPassword = "n7lm-pass";

  // nullptr (with `error`) when the Kerberos programs are missing or the
  // KDC or the stand-in does not come up.
  static std::unique_ptr<KerberosRealm> start(std::string* error = nullptr);
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  // Puts a ticket for "courier" into the cache, as a logged-in user has;
  // false when the KDC refuses. forgetTickets() empties the cache again.
  bool kinit();
  void forgetTickets();

  // How many requests of `kind` ("AS_REQ": a password or key turned into a
  // ticket; "TGS_REQ": a service ticket) the KDC has answered so far.
  int kdcRequestsLogged(const std::string& kind) const;

  // "http://localhost:<port><path>": the service's name is the URL's host.
  std::string url(const std::string& path) const;
  int port() const { return port_; }

 private:
  KerberosRealm() = default;
  TempDir dir_{"courier-kerberos"};
  std::unique_ptr<Subprocess> kdc_;
  std::unique_ptr<Subprocess> server_;
  int port_ = 0;
  std::string savedConfig_, savedCache_;
  bool hadConfig_ = false, hadCache_ = false;
};

}  // namespace courier::testing
