#pragma once

// RSA encryption with the public key of a certificate (PKCS #1 v1.5
// padding), as the statistics header wraps its AES key. Failures log the
// map services' messages and give nullptr / nullopt.
//
// Ownership: shared_ptr; immutable after creation, usable from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/security/public_key.h"

namespace courier::map {

class DZRSA {
 public:
  // From DER certificate bytes (nullptr for no data, data that is not a
  // certificate, or a key that is not a usable RSA key).
  static std::shared_ptr<DZRSA> initWithPublicKeyData(const platform::base::Bytes* publicKeyData);
  // From a file holding the DER certificate.
  static std::shared_ptr<DZRSA> initWithPublicKeyPath(std::string_view path);

  // The key's block size minus 12: 116 bytes for a 1024-bit key.
  std::size_t maxPlainLen() const { return maxPlainLen_; }

  // One block of the key's size; nullopt (logged) for data longer than
  // maxPlainLen() or a cipher failure.
  std::optional<platform::base::Bytes> encryptWithData(const platform::base::Bytes& data) const;
  std::optional<platform::base::Bytes> encryptWithString(std::string_view text) const;
  // Base64 of encryptWithString().
  std::optional<std::string> encryptToString(std::string_view text) const;

  // Standard Base64 with "=" padding, no line breaks.
  static std::string base64forData(const platform::base::Bytes& data);

 private:
  explicit DZRSA(platform::security::PublicKey key);
  platform::security::PublicKey key_;
  std::size_t maxPlainLen_ = 0;
};

}  // namespace courier::map
