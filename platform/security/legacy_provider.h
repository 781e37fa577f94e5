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

}  // namespace platform::security::detail
