/*
 * Makes one private OpenSSL library context on first use, with the legacy and default providers
 * loaded, and fetches MD4, DES-CBC and DES-ECB from it once. The function-local static in shared()
 * runs that construction once even under concurrent first calls. LegacyContextScope makes that
 * context the thread's default and restores the previous one on destruction.
 */
#include "platform/security/legacy_provider.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace platform::security::detail {
namespace {

struct LegacyContext {
  OSSL_LIB_CTX* context = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* base = nullptr;
  EVP_MD* md4 = nullptr;
  EVP_CIPHER* desCBC = nullptr;
  EVP_CIPHER* desECB = nullptr;

  LegacyContext() {
    context = OSSL_LIB_CTX_new();
    // With no context every member stays null, so each getter returns nullptr.
    if (context == nullptr) return;
    legacy = OSSL_PROVIDER_load(context, "legacy");
    base = OSSL_PROVIDER_load(context, "default");
    md4 = EVP_MD_fetch(context, "MD4", nullptr);
    desCBC = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
    desECB = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
  }
  ~LegacyContext() {
    EVP_MD_free(md4);
    EVP_CIPHER_free(desCBC);
    EVP_CIPHER_free(desECB);
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (base) OSSL_PROVIDER_unload(base);
    OSSL_LIB_CTX_free(context);
  }
};

const LegacyContext& shared() {
  static const LegacyContext context;
  return context;
}

}  // namespace

const EVP_MD* legacyMD4() { return shared().md4; }
const EVP_CIPHER* legacyDESCBC() { return shared().desCBC; }
const EVP_CIPHER* legacyDESECB() { return shared().desECB; }
// Gives the context only when the legacy provider loaded, so a scope never switches to a context
// without it.
OSSL_LIB_CTX* legacyLibraryContext() { return shared().legacy ? shared().context : nullptr; }

LegacyContextScope::LegacyContextScope() {
  if (OSSL_LIB_CTX* context = legacyLibraryContext()) {
    previous_ = OSSL_LIB_CTX_set0_default(context);
    switched_ = previous_ != nullptr;
  }
}

LegacyContextScope::~LegacyContextScope() {
  if (switched_) OSSL_LIB_CTX_set0_default(previous_);
}

}  // namespace platform::security::detail
