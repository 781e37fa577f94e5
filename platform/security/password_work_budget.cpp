/*
 * Reads the work a password-based key derivation asks for from its ASN.1 parameters and charges it
 * against the header's bounds before OpenSSL runs it. chargeEncryption tells PBES2 from the older
 * PBE schemes, unpacks the nested parameters into owning unique_ptrs, and turns an iteration count
 * or scrypt's N·r·p into a work figure; chargeMAC reads the MAC's count. Both end in chargeWork,
 * which adds to spent_ only when the single and running totals stay within bound, so a refused
 * charge leaves the budget as it was.
 */
#include "platform/security/password_work_budget.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace platform::security::detail {
namespace {

// Adapts an OpenSSL free function to a unique_ptr deleter, so each unpacked parameter block is
// freed on every return path.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using PBEParameters = std::unique_ptr<PBEPARAM, Freer<PBEPARAM, PBEPARAM_free>>;
using PBES2Parameters = std::unique_ptr<PBE2PARAM, Freer<PBE2PARAM, PBE2PARAM_free>>;
using PBKDF2Parameters = std::unique_ptr<PBKDF2PARAM, Freer<PBKDF2PARAM, PBKDF2PARAM_free>>;
using ScryptParameters = std::unique_ptr<SCRYPT_PARAMS, Freer<SCRYPT_PARAMS, SCRYPT_PARAMS_free>>;

template <class T>
T* unpackParameters(const X509_ALGOR* algorithm, const ASN1_ITEM* item) {
  // An absent parameter field gives nullptr, which every caller reports as Unreadable.
  if (algorithm->parameter == nullptr) return nullptr;
  return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, algorithm->parameter));
}

// NID_undef for a null algorithm or OID, which matches no scheme the callers know.
int algorithmNID(const X509_ALGOR* algorithm) {
  return algorithm && algorithm->algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
}

}  // namespace

PasswordWorkBudget::Charge PasswordWorkBudget::chargeWork(std::int64_t work) {
  // spent_ + work is evaluated only once work is at most 1,000,000, so it cannot overflow.
  // Example: with 3,500,000 spent, a charge of 600,000 is refused (4,100,000 > 4,000,000) and
  // spent_ stays 3,500,000.
  if (work > kMaxIterations || spent_ + work > kMaxTotalIterations) return Charge::TooCostly;
  spent_ += work;
  return Charge::Charged;
}

PasswordWorkBudget::Charge PasswordWorkBudget::charge(const ASN1_INTEGER* iterations) {
  // OpenSSL derives once for an absent or non-positive count.
  std::int64_t count = 1;
  // The read fails for a value past 64 bits or a field whose type is not V_ASN1_INTEGER; only the
  // latter maps to Unreadable.
  if (iterations && ASN1_INTEGER_get_int64(&count, iterations) != 1) {
    ERR_clear_error();
    // Too large for 64 bits is past the bound all the same.
    return iterations->type == V_ASN1_INTEGER ? Charge::TooCostly : Charge::Unreadable;
  }
  // A count of 0 or -5 is charged as one derivation.
  if (count < 1) count = 1;
  return chargeWork(count);
}

PasswordWorkBudget::Charge PasswordWorkBudget::chargeEncryption(const X509_ALGOR* algorithm) {
  if (!algorithm) return Charge::Unreadable;
  // Anything not PBES2, an unknown OID included, is unpacked as a PBEPARAM; a failed unpack gives
  // Unreadable.
  if (algorithmNID(algorithm) != NID_pbes2) {
    // Every other password-based scheme OpenSSL reads (PKCS#12's own and
    // PKCS#5 version 1) carries a salt and a count.
    PBEParameters parameters(unpackParameters<PBEPARAM>(algorithm, ASN1_ITEM_rptr(PBEPARAM)));
    return parameters ? charge(parameters->iter) : Charge::Unreadable;
  }
  PBES2Parameters scheme(unpackParameters<PBE2PARAM>(algorithm, ASN1_ITEM_rptr(PBE2PARAM)));
  if (!scheme || !scheme->keyfunc) return Charge::Unreadable;
  switch (algorithmNID(scheme->keyfunc)) {
    case NID_id_pbkdf2: {
      PBKDF2Parameters derivation(unpackParameters<PBKDF2PARAM>(scheme->keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM)));
      return derivation ? charge(derivation->iter) : Charge::Unreadable;
    }
    case NID_id_scrypt: {
      ScryptParameters derivation(unpackParameters<SCRYPT_PARAMS>(scheme->keyfunc, ASN1_ITEM_rptr(SCRYPT_PARAMS)));
      if (!derivation) return Charge::Unreadable;
      std::uint64_t n = 0, r = 0, p = 0;
      if (ASN1_INTEGER_get_uint64(&n, derivation->costParameter) != 1 ||
          ASN1_INTEGER_get_uint64(&r, derivation->blockSize) != 1 ||
          ASN1_INTEGER_get_uint64(&p, derivation->parallelizationParameter) != 1) {
        ERR_clear_error();
        return Charge::TooCostly;  // negative values aside, only past 64 bits
      }
      // OpenSSL refuses these itself; they cost nothing.
      if (n < 2 || r == 0 || p == 0) return Charge::Unreadable;
      // Each factor bounded first, so that the products cannot overflow.
      constexpr std::uint64_t kMax = static_cast<std::uint64_t>(kMaxScryptMemory);
      if (n > kMax || r > kMax || p > kMax) return Charge::TooCostly;
      // Each factor is at most 2^25, so this product stays under 2^58. Example: N 16384, r 8, p 1
      // needs 128·8·16385 = 16,778,240 bytes, under the 33,554,432 bound, and charges 131,072
      // work.
      if (128 * r * (n + p) > kMax) return Charge::TooCostly;
      // n·r is checked first: under 2^50 by the bounds above, and once at most 1,000,000 its
      // product with p stays far inside 64 bits.
      if (n * r > static_cast<std::uint64_t>(kMaxIterations) ||
          n * r * p > static_cast<std::uint64_t>(kMaxIterations)) {
        return Charge::TooCostly;
      }
      return chargeWork(static_cast<std::int64_t>(n * r * p));
    }
    default:
      return Charge::Unreadable;
  }
}

PasswordWorkBudget::Charge PasswordWorkBudget::chargeMAC(const PKCS12* file) {
  // A file without a MAC costs nothing.
  if (PKCS12_mac_present(file) != 1) return Charge::Charged;
  const ASN1_INTEGER* iterations = nullptr;
  // Only the iteration count is wanted, so the other outputs are null; a null count is charged by
  // charge as one derivation.
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, file);
  return charge(iterations);
}

}  // namespace platform::security::detail
