#include "platform/security/password_work_budget.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace platform::security::detail {
namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using PBEParameters = std::unique_ptr<PBEPARAM, Freer<PBEPARAM, PBEPARAM_free>>;
using PBES2Parameters = std::unique_ptr<PBE2PARAM, Freer<PBE2PARAM, PBE2PARAM_free>>;
using PBKDF2Parameters = std::unique_ptr<PBKDF2PARAM, Freer<PBKDF2PARAM, PBKDF2PARAM_free>>;

template <class T>
T* unpackParameters(const X509_ALGOR* algorithm, const ASN1_ITEM* item) {
  if (algorithm->parameter == nullptr) return nullptr;
  return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, algorithm->parameter));
}

int algorithmNID(const X509_ALGOR* algorithm) {
  return algorithm && algorithm->algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
}

}  // namespace

bool PasswordWorkBudget::charge(const ASN1_INTEGER* iterations) {
  // OpenSSL derives once for an absent or non-positive count.
  std::int64_t count = 1;
  if (iterations && ASN1_INTEGER_get_int64(&count, iterations) != 1) {
    ERR_clear_error();
    return false;
  }
  if (count < 1) count = 1;
  if (count > kMaxIterations || spent_ + count > kMaxTotalIterations) return false;
  spent_ += count;
  return true;
}

bool PasswordWorkBudget::chargeEncryption(const X509_ALGOR* algorithm) {
  if (!algorithm) return false;
  if (algorithmNID(algorithm) != NID_pbes2) {
    // Every other password-based scheme OpenSSL reads (PKCS#12's own and
    // PKCS#5 version 1) carries a salt and a count.
    PBEParameters parameters(unpackParameters<PBEPARAM>(algorithm, ASN1_ITEM_rptr(PBEPARAM)));
    return parameters && charge(parameters->iter);
  }
  PBES2Parameters scheme(unpackParameters<PBE2PARAM>(algorithm, ASN1_ITEM_rptr(PBE2PARAM)));
  // scrypt's cost is memory as much as time: no exporter of client
  // identities writes it, so only PBKDF2 is taken.
  if (!scheme || !scheme->keyfunc || algorithmNID(scheme->keyfunc) != NID_id_pbkdf2) return false;
  PBKDF2Parameters derivation(unpackParameters<PBKDF2PARAM>(scheme->keyfunc, ASN1_ITEM_rptr(PBKDF2PARAM)));
  return derivation && charge(derivation->iter);
}

bool PasswordWorkBudget::chargeMAC(const PKCS12* file) {
  if (PKCS12_mac_present(file) != 1) return true;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, file);
  return charge(iterations);
}

}  // namespace platform::security::detail
