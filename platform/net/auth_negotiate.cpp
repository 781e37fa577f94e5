#include "platform/net/auth_negotiate.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <algorithm>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::net {
namespace {

// SPNEGO, 1.3.6.1.5.5.2.
gss_OID_desc spnegoMechanism{6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// gss-ntlmssp 1.2 makes an OpenSSL library context for each NT hash it
// takes and never frees it (a few kilobytes an NTLM exchange), and the
// mechanism may do that work in whichever GSSAPI call first needs it. Those
// blocks are the library's; the leak checker is told to pass over what is
// allocated within every GSSAPI call here (nothing of ours is).
class LibraryLeaksIgnored {
 public:
  LibraryLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~LibraryLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  LibraryLeaksIgnored(const LibraryLeaksIgnored&) = delete;
  LibraryLeaksIgnored& operator=(const LibraryLeaksIgnored&) = delete;
};

std::string statusText(OM_uint32 major, OM_uint32 minor) {
  std::string text;
  for (auto [code, type] : {std::pair{major, GSS_C_GSS_CODE}, std::pair{minor, GSS_C_MECH_CODE}}) {
    if (code == 0) continue;
    OM_uint32 context = 0;
    do {
      OM_uint32 ignored = 0;
      gss_buffer_desc message{0, nullptr};
      LibraryLeaksIgnored libraryLeaks;
      if (GSS_ERROR(gss_display_status(&ignored, code, type, GSS_C_NO_OID, &context, &message))) break;
      if (!text.empty()) text += "; ";
      text.append(static_cast<const char*>(message.value), message.length);
      gss_release_buffer(&ignored, &message);
    } while (context != 0);
  }
  return text.empty() ? "the security layer refused" : text;
}

// gss-ntlmssp answers with NTLMv1 (or LM) when the process's LM_COMPAT_LEVEL
// asks it to: an answer that gives the password's hash to anyone who
// listens, and never sent. Its NT answer is 24 bytes or none; NTLMv2's
// carries at least a 16-byte proof and the client's blob.
bool carriesNtlmV1Answer(const std::vector<std::uint8_t>& token) {
  static constexpr std::uint8_t kAuthenticateMessage[] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 3, 0, 0, 0};
  const auto found = std::search(token.begin(), token.end(), std::begin(kAuthenticateMessage),
                                 std::end(kAuthenticateMessage));
  if (found == token.end()) return false;
  const std::size_t at = static_cast<std::size_t>(found - token.begin());
  constexpr std::size_t kNtAnswerLengthAt = 20;
  if (token.size() - at < kNtAnswerLengthAt + 2) return true;
  const std::size_t ntAnswerLength = token[at + kNtAnswerLengthAt] | (token[at + kNtAnswerLengthAt + 1] << 8);
  return ntAnswerLength <= 24;
}


}  // namespace

struct NegotiateContext::Handles {
  gss_name_t target = GSS_C_NO_NAME;
  gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  ~Handles() {
    LibraryLeaksIgnored libraryLeaks;
    OM_uint32 minor = 0;
    if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials);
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
  std::string service = "HTTP@" + std::string(host);
  gss_buffer_desc serviceName{service.size(), service.data()};
  OM_uint32 major = 0;
  {
    LibraryLeaksIgnored libraryLeaks;
    major = gss_import_name(&minor, &serviceName, GSS_C_NT_HOSTBASED_SERVICE, &out->handles_->target);
  }
  if (GSS_ERROR(major)) return fail(statusText(major, minor));

  if (!user.empty()) {
    std::string principal(user);
    if (principal.find('@') == std::string::npos && !accountDomain.empty()) {
      // Realms are upper case by convention; a Windows domain is typed either way.
      principal += '@';
      for (char c : accountDomain) principal += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    gss_buffer_desc userName{principal.size(), principal.data()};
    gss_name_t name = GSS_C_NO_NAME;
    {
      LibraryLeaksIgnored libraryLeaks;
      major = gss_import_name(&minor, &userName, GSS_C_NT_USER_NAME, &name);
    }
    if (GSS_ERROR(major)) return fail(statusText(major, minor));
    std::string secret(password);
    gss_buffer_desc passwordBuffer{secret.size(), secret.data()};
    // Acquired for SPNEGO, which takes its Kerberos and NTLM credentials from them.
    gss_OID_set_desc mechanisms{1, &spnegoMechanism};
    {
      LibraryLeaksIgnored libraryLeaks;
      major = gss_acquire_cred_with_password(&minor, name, &passwordBuffer, GSS_C_INDEFINITE, &mechanisms,
                                             GSS_C_INITIATE, &out->handles_->credentials, nullptr, nullptr);
      OM_uint32 ignored = 0;
      gss_release_name(&ignored, &name);
    }
    std::fill(secret.begin(), secret.end(), '\0');
    if (GSS_ERROR(major)) return fail(statusText(major, minor));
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
  OM_uint32 minor = 0;
  gss_buffer_desc input{serverToken.size(), const_cast<std::uint8_t*>(serverToken.data())};
  gss_buffer_desc output{0, nullptr};
  OM_uint32 flags = 0;
  OM_uint32 major = 0;
  {
    LibraryLeaksIgnored libraryLeaks;
    major = gss_init_sec_context(&minor, handles_->credentials, &handles_->context, handles_->target,
                                 &spnegoMechanism, GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG, GSS_C_INDEFINITE,
                                 GSS_C_NO_CHANNEL_BINDINGS, serverToken.empty() ? GSS_C_NO_BUFFER : &input,
                                 nullptr, &output, &flags, nullptr);
  }
  std::vector<std::uint8_t> token(static_cast<const std::uint8_t*>(output.value),
                                  static_cast<const std::uint8_t*>(output.value) + output.length);
  {
    LibraryLeaksIgnored libraryLeaks;
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);
  }
  if (GSS_ERROR(major)) {
    if (error) *error = statusText(major, minor);
    return std::nullopt;
  }
  if (carriesNtlmV1Answer(token)) {
    if (error) *error = "NTLMv1 is refused; only NTLMv2 answers are sent";
    return std::nullopt;
  }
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

bool NegotiateContext::haveCachedCredentials() {
  OM_uint32 minor = 0;
  gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
  gss_OID_set_desc mechanisms{1, gss_mech_krb5};
  OM_uint32 lifetime = 0;
  LibraryLeaksIgnored libraryLeaks;
  const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE,
                                           &credentials, nullptr, &lifetime);
  if (credentials != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials);
  return !GSS_ERROR(major) && lifetime > 0;
}

}  // namespace platform::net
