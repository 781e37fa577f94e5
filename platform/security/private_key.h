#pragma once

// A client's private key from PEM text: PKCS#8 ("PRIVATE KEY", "ENCRYPTED
// PRIVATE KEY") or the older per-type forms ("RSA PRIVATE KEY" and the like,
// maybe encrypted under a Proc-Type header). Read as a PKCS#12 identity's
// key is: the pass phrase's key derivation charged to the same budget
// before it runs, the key's size bounded before any arithmetic on it, and
// never a pass phrase asked for at the terminal. Pure function: any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/security/security_error.h"

namespace platform::security {

// PKCS#8 DER, wiped from memory when the object goes. Movable only.
struct PrivateKeyDER {
  PrivateKeyDER() = default;
  PrivateKeyDER(PrivateKeyDER&&) noexcept = default;
  PrivateKeyDER& operator=(PrivateKeyDER&&) noexcept = default;
  PrivateKeyDER(const PrivateKeyDER&) = delete;
  PrivateKeyDER& operator=(const PrivateKeyDER&) = delete;
  ~PrivateKeyDER();

  std::vector<std::uint8_t> bytes;
};

// The first private key in `pem`. PassphraseRequired for an encrypted key
// and no pass phrase, WrongPassphrase when it does not open it,
// PassphraseWorkTooCostly past the derivation budget, KeySizeOutOfRange for
// a modulus past its type's bound, MalformedPrivateKey for anything else.
SecurityResult<PrivateKeyDER> readPrivateKeyPEM(std::string_view pem, std::optional<std::string_view> passphrase);

}  // namespace platform::security
