/*
 * Computes MD4, MD5, SHA-1, SHA-256 and SHA-512/256 digests through OpenSSL, in one call or piece
 * by piece through Digester. Both paths get the OpenSSL method from messageDigest, which first
 * keeps OpenSSL for the process and takes MD4 from the legacy provider's private context. Digester
 * keeps its EVP_MD_CTX in a heap State, and finish re-initialises that same context so the object
 * can be fed again at once.
 */
#include "platform/security/digest.h"

#include "platform/security/legacy_provider.h"
#include "platform/security/openssl_lifetime.h"

#include <openssl/evp.h>

#include <mutex>
#include <stdexcept>

namespace platform::security {
namespace {

// Throws std::runtime_error when the legacy context gave no MD4.
const EVP_MD* messageDigest(DigestAlgorithm algorithm) {
  keepOpenSSLForTheProcess();
  switch (algorithm) {
    case DigestAlgorithm::MD4: {
      const EVP_MD* md4 = detail::legacyMD4();
      if (md4 == nullptr) throw std::runtime_error("MD4 is not available from OpenSSL");
      return md4;
    }
    case DigestAlgorithm::MD5:
      return EVP_md5();
    case DigestAlgorithm::SHA1:
      return EVP_sha1();
    case DigestAlgorithm::SHA256:
      return EVP_sha256();
    case DigestAlgorithm::SHA512_256:
      return EVP_sha512_256();
  }
  // Reached only for a value outside the enum's named members, which then digests as SHA-256.
  return EVP_sha256();
}

// Views the text's chars as bytes without copying, so the span must not outlive the string.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::size_t digestLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD4:
    case DigestAlgorithm::MD5:
      return 16;
    case DigestAlgorithm::SHA1:
      return 20;
    case DigestAlgorithm::SHA256:
    case DigestAlgorithm::SHA512_256:
      return 32;
  }
  // Zero only for a value outside the enum's named members.
  return 0;
}

struct Digester::State {
  DigestAlgorithm algorithm;
  EVP_MD_CTX* context = nullptr;

  // A failed allocation or init frees the context and throws, so a State that exists holds a
  // started context.
  explicit State(DigestAlgorithm a) : algorithm(a), context(EVP_MD_CTX_new()) {
    if (context == nullptr || EVP_DigestInit_ex(context, messageDigest(a), nullptr) != 1) {
      EVP_MD_CTX_free(context);
      throw std::runtime_error("cannot start a digest");
    }
  }
  ~State() { EVP_MD_CTX_free(context); }
};

Digester::Digester(DigestAlgorithm algorithm) : state_(std::make_unique<State>(algorithm)) {}
Digester::Digester(Digester&&) noexcept = default;
Digester& Digester::operator=(Digester&&) noexcept = default;
Digester::~Digester() = default;

void Digester::update(std::span<const std::uint8_t> data) {
  // An empty span is skipped, so its possibly null data pointer never reaches OpenSSL.
  if (!data.empty()) EVP_DigestUpdate(state_->context, data.data(), data.size());
}

void Digester::update(std::string_view data) { update(bytesOf(data)); }

std::vector<std::uint8_t> Digester::finish() {
  // Sized for the largest digest OpenSSL makes, then cut to the length it reports, such as 32
  // bytes for SHA-256.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, out.data(), &length);
  out.resize(length);
  // Starts the same algorithm again so the next update begins a new digest.
  EVP_DigestInit_ex(state_->context, messageDigest(state_->algorithm), nullptr);
  return out;
}

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, messageDigest(algorithm), nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::string_view data) {
  return digest(algorithm, bytesOf(data));
}

}  // namespace platform::security
