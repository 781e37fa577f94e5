#include "platform/net/negotiate_credentials.h"

#include <gssapi/gssapi_ext.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "platform/net/gssapi_leak_exemption.h"
#include "platform/security/digest.h"

namespace platform::net::detail {
namespace {

// A few users at most sign in with a password in one run; past this the
// least recently used are let go.
constexpr std::size_t kMaxKeptCredentials = 8;
constexpr auto kMaxCredentialsAge = std::chrono::hours(1);
// A ticket about to run out would fail the exchange it starts.
constexpr OM_uint32 kMinimumLifetimeSeconds = 60;

struct KeptCredentials {
  std::shared_ptr<SharedGSSCredentials> credentials;
  std::chrono::steady_clock::time_point acquired;
  std::chrono::steady_clock::time_point lastUsed;
};

// Keyed by a digest of the principal and password, so no password is kept
// here beside the credentials it made.
struct CredentialsKeeper {
  std::mutex mutex;
  std::map<std::vector<std::uint8_t>, KeptCredentials> kept;
};

CredentialsKeeper& keeper() {
  static auto* shared = new CredentialsKeeper();  // outlives threads still authenticating at exit
  return *shared;
}

std::vector<std::uint8_t> keyOf(const std::string& principal, std::string_view password) {
  std::string material = principal;
  material += '\0';
  material.append(password);
  auto key = security::sha256(material);
  std::fill(material.begin(), material.end(), '\0');
  return key;
}

bool stillGood(const KeptCredentials& kept, std::chrono::steady_clock::time_point now) {
  if (now - kept.acquired > kMaxCredentialsAge) return false;
  std::lock_guard use(kept.credentials->use);
  OM_uint32 minor = 0;
  OM_uint32 lifetime = 0;
  GSSAPILibraryLeaksIgnored libraryLeaks;
  const OM_uint32 major =
      gss_inquire_cred(&minor, kept.credentials->handle, nullptr, &lifetime, nullptr, nullptr);
  // Some mechanisms cannot say; the age bound then stands alone.
  return GSS_ERROR(major) || lifetime >= kMinimumLifetimeSeconds;
}

std::shared_ptr<SharedGSSCredentials> acquire(const std::string& principal, std::string_view password,
                                              std::string* error) {
  std::string user = principal;
  gss_buffer_desc userName{user.size(), user.data()};
  gss_name_t name = GSS_C_NO_NAME;
  OM_uint32 minor = 0;
  OM_uint32 major = 0;
  {
    GSSAPILibraryLeaksIgnored libraryLeaks;
    major = gss_import_name(&minor, &userName, GSS_C_NT_USER_NAME, &name);
  }
  if (GSS_ERROR(major)) {
    if (error) *error = gssStatusText(major, minor);
    return nullptr;
  }
  std::string secret(password);
  gss_buffer_desc passwordBuffer{secret.size(), secret.data()};
  // Acquired for SPNEGO, which takes its Kerberos and NTLM credentials from them.
  gss_OID_set_desc mechanisms{1, spnegoMechanismOID()};
  gss_cred_id_t handle = GSS_C_NO_CREDENTIAL;
  {
    GSSAPILibraryLeaksIgnored libraryLeaks;
    major = gss_acquire_cred_with_password(&minor, name, &passwordBuffer, GSS_C_INDEFINITE, &mechanisms,
                                           GSS_C_INITIATE, &handle, nullptr, nullptr);
    OM_uint32 ignored = 0;
    gss_release_name(&ignored, &name);
  }
  std::fill(secret.begin(), secret.end(), '\0');
  if (GSS_ERROR(major)) {
    if (error) *error = gssStatusText(major, minor);
    return nullptr;
  }
  return std::make_shared<SharedGSSCredentials>(handle);
}

}  // namespace

SharedGSSCredentials::~SharedGSSCredentials() {
  if (handle == GSS_C_NO_CREDENTIAL) return;
  GSSAPILibraryLeaksIgnored libraryLeaks;
  OM_uint32 minor = 0;
  gss_release_cred(&minor, &handle);
}

std::shared_ptr<SharedGSSCredentials> passwordCredentials(const std::string& principal, std::string_view password,
                                                          std::string* error) {
  auto& shared = keeper();
  const auto key = keyOf(principal, password);
  // Held across the acquisition: a burst of requests for one user makes one
  // set of credentials, not one each.
  std::lock_guard lock(shared.mutex);
  const auto now = std::chrono::steady_clock::now();
  if (auto found = shared.kept.find(key); found != shared.kept.end()) {
    if (stillGood(found->second, now)) {
      found->second.lastUsed = now;
      return found->second.credentials;
    }
    shared.kept.erase(found);
  }
  auto credentials = acquire(principal, password, error);
  if (!credentials) return nullptr;
  if (shared.kept.size() >= kMaxKeptCredentials) {
    shared.kept.erase(std::min_element(shared.kept.begin(), shared.kept.end(), [](const auto& a, const auto& b) {
      return a.second.lastUsed < b.second.lastUsed;
    }));
  }
  shared.kept.emplace(key, KeptCredentials{credentials, now, now});
  return credentials;
}

std::string gssStatusText(OM_uint32 major, OM_uint32 minor) {
  std::string text;
  for (auto [code, type] : {std::pair{major, GSS_C_GSS_CODE}, std::pair{minor, GSS_C_MECH_CODE}}) {
    if (code == 0) continue;
    OM_uint32 context = 0;
    do {
      OM_uint32 ignored = 0;
      gss_buffer_desc message{0, nullptr};
      GSSAPILibraryLeaksIgnored libraryLeaks;
      if (GSS_ERROR(gss_display_status(&ignored, code, type, GSS_C_NO_OID, &context, &message))) break;
      if (!text.empty()) text += "; ";
      text.append(static_cast<const char*>(message.value), message.length);
      gss_release_buffer(&ignored, &message);
    } while (context != 0);
  }
  return text.empty() ? "the security layer refused" : text;
}

gss_OID spnegoMechanismOID() {
  static gss_OID_desc spnego{6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
  return &spnego;
}

}  // namespace platform::net::detail
