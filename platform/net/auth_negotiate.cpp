/*
 * Runs the client side of an HTTP Negotiate exchange through GSSAPI's SPNEGO mechanism, for the
 * service "HTTP@<host>". create imports the service name and gets credentials from a user name and
 * password or relies on the ticket cache. step then feeds each server token to
 * gss_init_sec_context: an empty token first, then the server's tokens, until isEstablished. step
 * refuses any token that carries an NTLMv1 answer and any context that completes without mutual
 * authentication. Handles owns the GSSAPI handles and frees them when the context goes;
 * credentials shared with other contexts are locked while a call uses them.
 */
#include "platform/net/auth_negotiate.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/net/gssapi_leak_exemption.h"
#include "platform/net/negotiate_credentials.h"

namespace platform::net {
namespace {

using detail::GSSAPILibraryLeaksIgnored;
using detail::gssStatusText;

// gss-ntlmssp answers with NTLMv1 (or LM) when the process's LM_COMPAT_LEVEL
// asks it to: an answer that gives the password's hash to anyone who
// listens, and never sent. Its NT answer is 24 bytes or none; NTLMv2's
// carries at least a 16-byte proof and the client's blob.
bool carriesNtlmV1Answer(const std::vector<std::uint8_t>& token) {
  static constexpr std::uint8_t kAuthenticateMessage[] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 3, 0, 0, 0};
  // The pattern is the NTLMSSP signature followed by the little-endian message type 3, so only an
  // authenticate message matches; negotiate and challenge messages pass through.
  const auto found = std::search(token.begin(), token.end(), std::begin(kAuthenticateMessage),
                                 std::end(kAuthenticateMessage));
  if (found == token.end()) return false;
  const std::size_t at = static_cast<std::size_t>(found - token.begin());
  constexpr std::size_t kNtAnswerLengthAt = 20;
  // A type-3 message cut off before its NT answer's length field cannot be checked, so it is
  // treated as NTLMv1 and refused.
  if (token.size() - at < kNtAnswerLengthAt + 2) return true;
  // Offset 20 from the signature holds the NtChallengeResponse length, little-endian. An NTLMv2
  // answer is a 16-byte proof plus a blob holding at least the version, timestamp and client
  // challenge, so it always exceeds 24.
  const std::size_t ntAnswerLength = token[at + kNtAnswerLengthAt] | (token[at + kNtAnswerLengthAt + 1] << 8);
  return ntAnswerLength <= 24;
}

}  // namespace

// The credentials are shared with other contexts made for the same user and password. The name and
// context are owned here alone.
struct NegotiateContext::Handles {
  gss_name_t target = GSS_C_NO_NAME;
  // None: the user's ticket cache.
  std::shared_ptr<detail::SharedGSSCredentials> credentials;
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  // The context is deleted before the name it was made for. Both are released only if the library
  // ever filled them in.
  ~Handles() {
    GSSAPILibraryLeaksIgnored libraryLeaks;
    OM_uint32 minor = 0;
    if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    if (target != GSS_C_NO_NAME) gss_release_name(&minor, &target);
  }
};

std::unique_ptr<NegotiateContext> NegotiateContext::create(std::string_view host, std::string_view user,
                                                           std::string_view password, std::string_view accountDomain,
                                                           std::string* error) {
  auto fail = [error](std::string text) -> std::unique_ptr<NegotiateContext> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (host.empty()) return fail("No host to authenticate to");
  std::unique_ptr<NegotiateContext> out(new NegotiateContext());
  out->handles_ = std::make_unique<Handles>();
  OM_uint32 minor = 0;
  // For example, host "intranet" gives "HTTP@intranet", imported as a host-based service name.
  // `service` must outlive the import, because the buffer points into it.
  std::string service = "HTTP@" + std::string(host);
  gss_buffer_desc serviceName{service.size(), service.data()};
  OM_uint32 major = 0;
  {
    GSSAPILibraryLeaksIgnored libraryLeaks;
    major = gss_import_name(&minor, &serviceName, GSS_C_NT_HOSTBASED_SERVICE, &out->handles_->target);
  }
  if (GSS_ERROR(major)) return fail(gssStatusText(major, minor));

  if (!user.empty()) {
    std::string principal(user);
    if (principal.find('@') == std::string::npos && !accountDomain.empty()) {
      // Realms are upper case by convention; a Windows domain is typed either way.
      principal += '@';
      for (char c : accountDomain) principal += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // passwordCredentials writes `error` itself, so the failure returns directly instead of
    // through fail.
    out->handles_->credentials = detail::passwordCredentials(principal, password, error);
    if (!out->handles_->credentials) return nullptr;
  } else if (!haveCachedCredentials()) {
    return fail("No Kerberos ticket and no user name");
  }
  return out;
}

NegotiateContext::~NegotiateContext() = default;

std::optional<std::vector<std::uint8_t>> NegotiateContext::step(const std::vector<std::uint8_t>& serverToken,
                                                                std::string* error) {
  if (established_) {
    if (error) *error = "The exchange is already complete";
    return std::nullopt;
  }
  // GSSAPI takes no token as the start of a context, and one already
  // started does not survive being started again.
  if (serverToken.empty() && handles_->context != GSS_C_NO_CONTEXT) {
    if (error) *error = "The server sent no token to continue the exchange with";
    return std::nullopt;
  }
  OM_uint32 minor = 0;
  // gss_buffer_desc takes a non-const pointer; the input token is only read.
  gss_buffer_desc input{serverToken.size(), const_cast<std::uint8_t*>(serverToken.data())};
  gss_buffer_desc output{0, nullptr};
  OM_uint32 flags = 0;
  OM_uint32 major = 0;
  {
    std::unique_lock<std::mutex> credentialsInUse;
    // Credentials shared between contexts are held under their own mutex for the whole call. The
    // ticket cache needs no lock.
    if (handles_->credentials) credentialsInUse = std::unique_lock(handles_->credentials->use);
    GSSAPILibraryLeaksIgnored libraryLeaks;
    major = gss_init_sec_context(&minor, handles_->credentials ? handles_->credentials->handle : GSS_C_NO_CREDENTIAL,
                                 &handles_->context, handles_->target,
                                 detail::spnegoMechanismOID(), GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG, GSS_C_INDEFINITE,
                                 GSS_C_NO_CHANNEL_BINDINGS, serverToken.empty() ? GSS_C_NO_BUFFER : &input,
                                 nullptr, &output, &flags, nullptr);
  }
  // The output is copied before the library's buffer is released. The release happens before the
  // error check, so a failed call leaks no buffer; an empty output gives an empty vector.
  std::vector<std::uint8_t> token(static_cast<const std::uint8_t*>(output.value),
                                  static_cast<const std::uint8_t*>(output.value) + output.length);
  {
    GSSAPILibraryLeaksIgnored libraryLeaks;
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
  }
  if (GSS_ERROR(major)) {
    if (error) *error = gssStatusText(major, minor);
    return std::nullopt;
  }
  // The token is checked even on success, so an NTLMv1 answer is never handed to the caller.
  if (carriesNtlmV1Answer(token)) {
    if (error) *error = "NTLMv1 is refused; only NTLMv2 answers are sent";
    return std::nullopt;
  }
  // GSS_S_CONTINUE_NEEDED returns the token without establishing; only GSS_S_COMPLETE can set
  // established_.
  if (major == GSS_S_COMPLETE) {
    // A context that completes without the server's proof is no proof.
    if (!(flags & GSS_C_MUTUAL_FLAG)) {
      if (error) *error = "The server did not authenticate itself";
      return std::nullopt;
    }
    established_ = true;
  }
  return token;
}

// Acquires the default Kerberos initiator credential only to test it, and releases it at once.
bool NegotiateContext::haveCachedCredentials() {
  OM_uint32 minor = 0;
  gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
  gss_OID_set_desc mechanisms{1, gss_mech_krb5};
  OM_uint32 lifetime = 0;
  GSSAPILibraryLeaksIgnored libraryLeaks;
  const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE,
                                           &credentials, nullptr, &lifetime);
  if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials);
  // A cache whose tickets have all expired reports a lifetime of 0 and counts as no credentials.
  return !GSS_ERROR(major) && lifetime > 0;
}

}  // namespace platform::net
