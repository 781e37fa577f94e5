#pragma once

// OpenSSL 3 keeps MD4 and single DES in its "legacy" provider. Loading that
// provider into the default library context would enable every other legacy
// algorithm for the whole process, so they come from one private context,
// made on first use and kept for the process. Internal to platform/security.

#include <openssl/types.h>

namespace platform::security::detail {

// nullptr when the legacy provider cannot be loaded. Thread-safe.
const EVP_MD* legacyMD4();
const EVP_CIPHER* legacyDESCBC();
const EVP_CIPHER* legacyDESECB();

// The private context itself, with the default provider beside the legacy
// one: for readers of older files (RC2-40 PKCS#12 bags) that fetch their
// algorithms through OpenSSL's current default context. nullptr when it
// cannot be made. Thread-safe; the context lives for the process.
OSSL_LIB_CTX* legacyLibraryContext();

// Makes the private context the current thread's default for its lifetime,
// so OpenSSL calls without a context argument fetch from it. Not copyable.
class LegacyContextScope {
 public:
  LegacyContextScope();
  ~LegacyContextScope();
  LegacyContextScope(const LegacyContextScope&) = delete;
  LegacyContextScope& operator=(const LegacyContextScope&) = delete;

 private:
  OSSL_LIB_CTX* previous_ = nullptr;
  bool switched_ = false;
};

}  // namespace platform::security::detail
