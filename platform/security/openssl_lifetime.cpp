#include "platform/security/openssl_lifetime.h"

#include <openssl/crypto.h>

namespace platform::security {

void keepOpenSSLForTheProcess() {
  static const bool kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)kept;
}

namespace {

// Before main(), so that no library's first OpenSSL call comes sooner.
const bool keptBeforeMain = (keepOpenSSLForTheProcess(), true);

}  // namespace

}  // namespace platform::security
