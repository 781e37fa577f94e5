#pragma once

// How large a private key's numbers may be. Reading a key runs arithmetic on
// them (a DSA or DH key's public value is computed from its private one),
// whose cost grows with the modulus: a 65,536-bit DSA modulus in a 16 KB
// file costs minutes. The sizes are read from the key's encoding before
// OpenSSL makes a key of it. Internal to platform/security.

#include <openssl/types.h>

namespace platform::security::detail {

// OpenSSL's own bounds on the keys it signs with.
inline constexpr int kMaxRSAModulusBits = 16384;
inline constexpr int kMaxDSAModulusBits = 10000;
inline constexpr int kMaxDHModulusBits = 10000;

// False when the key's modulus (RSA), or its domain's prime (DSA, DH), is
// past the bound, or cannot be read where the type needs it. Keys of other
// types (elliptic curves, Edwards curves) are bounded by their curves.
bool privateKeySizeWithinBounds(const PKCS8_PRIV_KEY_INFO* info);

// The same for a key in an older per-type encoding: the second INTEGER of
// an "RSA PRIVATE KEY" (the modulus) or a "DSA PRIVATE KEY" (the prime).
bool legacyPrivateKeySizeWithinBounds(int type, const unsigned char* der, long length);

}  // namespace platform::security::detail
