#pragma once

// What a PKCS#12 file may make us spend deriving keys from its pass phrase.
// The file names its own iteration counts (for its MAC and for each
// encrypted part), and a count is work done before any check can fail: a
// one-kilobyte file asking for 2^31-1 iterations costs minutes per read.
// Counts are read and charged here before the derivation they ask for runs.
// Internal to platform/security; one budget per read, one thread.

#include <openssl/pkcs12.h>
#include <openssl/types.h>

#include <cstdint>

namespace platform::security::detail {

class PasswordWorkBudget {
 public:
  // OpenSSL writes 2,048; the most careful exporters write a few hundred
  // thousand.
  static constexpr std::int64_t kMaxIterations = 1'000'000;
  // Over the whole file: a file of many parts, each within the bound,
  // costs no more than a few of them.
  static constexpr std::int64_t kMaxTotalIterations = 4'000'000;

  // Charges the derivation an encryption algorithm (a PKCS#12 or PKCS#5
  // password-based scheme) would run. False, charging nothing, when its
  // parameters cannot be read, name a derivation other than the
  // iteration-counted ones, or go past either bound.
  bool chargeEncryption(const X509_ALGOR* algorithm);
  // Charges one check of the file's MAC; true for a file without one.
  bool chargeMAC(const PKCS12* file);

 private:
  bool charge(const ASN1_INTEGER* iterations);
  std::int64_t spent_ = 0;
};

}  // namespace platform::security::detail
