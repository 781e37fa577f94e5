#pragma once

// What a PKCS#12 file or an encrypted private key may make us spend deriving
// keys from its pass phrase. The file names its own iteration counts (for
// its MAC and for each encrypted part) or scrypt parameters, and either is
// work done before any check can fail: a one-kilobyte file asking for
// 2^31-1 iterations costs minutes per read. Counts are read and charged here
// before the derivation they ask for runs. Internal to platform/security;
// one budget per read, one thread.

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
  // scrypt's memory, 128·r·(N+p) bytes, for one derivation: OpenSSL's own
  // ceiling, which its pkcs8 command's defaults (N 16384, r 8, p 1) keep
  // well under. Its work, N·r·p block mixes, is charged as iterations.
  static constexpr std::int64_t kMaxScryptMemory = 32 * 1024 * 1024;

  enum class Charge {
    Charged,     // within the budget, now spent
    TooCostly,   // readable, but past a bound: nothing charged
    Unreadable,  // parameters that cannot be read, or a derivation not known
  };

  // Charges the derivation an encryption algorithm (a PKCS#12 or PKCS#5
  // password-based scheme: PBKDF2 or scrypt under PBES2) would run.
  Charge chargeEncryption(const X509_ALGOR* algorithm);
  // Charges one check of the file's MAC; Charged for a file without one.
  Charge chargeMAC(const PKCS12* file);

 private:
  Charge charge(const ASN1_INTEGER* iterations);
  Charge chargeWork(std::int64_t work);
  std::int64_t spent_ = 0;
};

}  // namespace platform::security::detail
