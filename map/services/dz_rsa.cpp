/*
 * Wraps a certificate's RSA public key for single-block PKCS #1 encryption. The factories read the
 * DER certificate from a file or from bytes and check that its key is RSA within the platform's
 * size bounds before constructing. The constructor fixes the plaintext limit from the key's block
 * length. The encrypt methods chain string to bytes to cipher and, for encryptToString(), on to
 * Base64.
 */
#include "map/services/dz_rsa.h"

#include "platform/base/base64.h"
#include "platform/base/file_manager.h"
#include "platform/base/log.h"
#include "platform/security/certificate.h"

namespace courier::map {

using platform::base::Bytes;
using platform::base::log;
namespace security = platform::security;

DZRSA::DZRSA(security::PublicKey key) : key_(std::move(key)) {
  const std::size_t block = key_.blockLength();
  // PKCS #1 v1.5 padding takes at least 11 bytes of each block and 12 are reserved here: a
  // 128-byte block allows 116. A block of 12 bytes or fewer leaves 0, so any non-empty input is
  // then refused.
  maxPlainLen_ = block > 12 ? block - 12 : 0;
}

std::shared_ptr<DZRSA> DZRSA::initWithPublicKeyData(const Bytes* publicKeyData) {
  if (publicKeyData == nullptr || publicKeyData->empty()) {
    log("publicKeyData is nil");
    return nullptr;
  }
  auto certificate = security::Certificate::fromDER(*publicKeyData);
  if (!certificate) {
    log("Can not read certificate from pub.der");
    return nullptr;
  }
  security::PublicKey key = certificate->publicKey();
  // Non-RSA keys and keys outside the platform's minimum and maximum sizes are refused, so the
  // block length read by the constructor always comes from a usable key.
  if (key.type() != security::PublicKey::Type::RSA || key.bits() < security::PublicKey::kMinimumRSABits ||
      key.bits() > security::PublicKey::kMaximumRSABits) {
    log("SecTrustCopyPublicKey fail");
    return nullptr;
  }
  return std::shared_ptr<DZRSA>(new DZRSA(std::move(key)));
}

std::shared_ptr<DZRSA> DZRSA::initWithPublicKeyPath(std::string_view path) {
  if (path.empty() || !platform::base::FileManager::fileExists(path)) {
    log("Can not find pub.der");
    return nullptr;
  }
  auto data = platform::base::FileManager::readData(path);
  if (!data) {
    log("Can not read from pub.der");
    return nullptr;
  }
  // The file's bytes go through the same certificate and key checks as data handed in directly.
  return initWithPublicKeyData(&*data);
}

std::optional<Bytes> DZRSA::encryptWithData(const Bytes& data) const {
  // Input exactly at the limit is accepted; one byte more is logged and refused before the cipher
  // runs.
  if (data.size() > maxPlainLen_) {
    log("content(%ld) is too long, must < %ld", static_cast<long>(data.size()), static_cast<long>(maxPlainLen_));
    return std::nullopt;
  }
  auto encrypted = key_.encryptPKCS1(data);
  if (!encrypted) {
    log("SecKeyEncrypt fail. Error Code: %ld", static_cast<long>(encrypted.error()));
    return std::nullopt;
  }
  return Bytes(encrypted->begin(), encrypted->end());
}

std::optional<Bytes> DZRSA::encryptWithString(std::string_view text) const {
  // The string's bytes as they stand, with no terminator added.
  return encryptWithData(Bytes(text.begin(), text.end()));
}

std::optional<std::string> DZRSA::encryptToString(std::string_view text) const {
  auto encrypted = encryptWithString(text);
  if (!encrypted) return std::nullopt;
  return base64forData(*encrypted);
}

std::string DZRSA::base64forData(const Bytes& data) { return platform::base::base64Encode(data); }

}  // namespace courier::map
