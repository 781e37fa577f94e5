/*
 * Generates EC P-256 keys and X.509 certificates with OpenSSL for tests. makeCertificate fills the
 * serial, validity window, subject and issuer name, and issueLeaf adds leaf extensions, signs, and
 * writes the certificate and key as PEM files. TestCertificateAuthority keeps its key and
 * self-signed certificate in Impl and hands them to issueLeaf for each certificate it issues.
 * encryptedKeyPEM, pkcs12Of and pkcs12WithCount rebuild keys and PKCS#12 files from PEM or DER
 * bytes. Failures while making certificates abort through die, while the key and PKCS#12 helpers
 * return an empty string.
 */
#include "tests/support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace courier::testing {

namespace {

// Prints which step failed and aborts, so callers need no error path.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test CA: %s failed\n", what);
  std::abort();
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) die("key generation");
  return key;
}

// BIO_get_mem_data points into the BIO's own buffer, so the text is copied into a string before
// BIO_free.
std::string pemOfCertificate(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

std::string pemOfKey(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

// The stream state is checked after writing, so a failed open or write aborts the test program.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) die("writing a PEM file");
}

// The context ties the certificate to its issuer, which lets values like "hash" and "keyid:always"
// compute key identifiers. A self-signed certificate is passed as its own issuer. X509_add_ext
// stores a copy, so the extension is freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) die("certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

X509* makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                      int notBeforeDays, int notAfterDays) {
  X509* certificate = X509_new();
  // Version field 2 is X.509 v3, which extensions require.
  X509_set_version(certificate, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit random serial a positive DER INTEGER.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
  BN_free(number);
  // Offsets are in days from now, scaled to seconds; for example notBeforeDays -1 gives -86400, so
  // the certificate is valid from 24 hours ago.
  X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(notBeforeDays) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(notAfterDays) * 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Courier Tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Without an issuer, the issuer name is the certificate's own subject, which makes it
  // self-signed.
  X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuerKey;
  return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
  if (X509_sign(certificate, key, EVP_sha256()) <= 0) die("signing");
}

IssuedCertificate issueLeaf(const std::string& folder, const std::string& fileStem, const CertificateRequest& request,
                            X509* issuer, EVP_PKEY* issuerKey, const std::string& issuerPEM) {
  EVP_PKEY* key = newKey();
  X509* certificate = makeCertificate(key, request.commonName, issuer, issuerKey, request.notBeforeDays,
                                      request.notAfterDays);
  // Without an issuer, the certificate acts as its own signer for the extension context.
  X509* signer = issuer ? issuer : certificate;
  addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(certificate, signer, NID_ext_key_usage, request.clientAuth ? "clientAuth" : "serverAuth");
  addExtension(certificate, signer, NID_subject_key_identifier, "hash");
  // An authority key identifier is added only under a CA; it is taken from the CA's subject key
  // identifier.
  if (issuer) addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
  std::string altNames;
  for (const auto& entry : request.subjectAltNames) altNames += (altNames.empty() ? "" : ",") + entry;
  if (!altNames.empty()) addExtension(certificate, signer, NID_subject_alt_name, altNames);
  // Signing comes after every extension is added, because adding one later would not be covered by
  // the signature.
  sign(certificate, issuer ? issuerKey : key);

  IssuedCertificate issued;
  issued.certificatePEM = pemOfCertificate(certificate);
  issued.keyPEM = pemOfKey(key);
  issued.certificatePath = folder + "/" + fileStem + ".crt";
  issued.keyPath = folder + "/" + fileStem + ".key";
  // The certificate file holds the leaf followed by issuerPEM, so it carries the chain to the CA.
  // issuerPEM is empty for a self-signed certificate. The certificatePEM field keeps the leaf
  // alone.
  writeText(issued.certificatePath, issued.certificatePEM + issuerPEM);
  writeText(issued.keyPath, issued.keyPEM);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return issued;
}

}  // namespace

// Owns the CA's key and certificate and frees both when the authority goes.
struct TestCertificateAuthority::Impl {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Impl() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& folder, const std::string& name)
    : folder_(folder), impl_(std::make_unique<Impl>()) {
  impl_->key = newKey();
  // The CA is valid from two days ago for a year, which covers leaves with the default validity of
  // one day back and thirty days ahead.
  impl_->certificate = makeCertificate(impl_->key, name, nullptr, nullptr, -2, 365);
  addExtension(impl_->certificate, impl_->certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(impl_->certificate, impl_->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(impl_->certificate, impl_->certificate, NID_subject_key_identifier, "hash");
  sign(impl_->certificate, impl_->key);
  certificatePEM_ = pemOfCertificate(impl_->certificate);
  // The CA certificate is written to ca.crt in the folder, where issued files also go.
  certificatePath_ = folder + "/ca.crt";
  writeText(certificatePath_, certificatePEM_);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

// Passes the CA's certificate, key and PEM, so each leaf is signed by the CA and its file ends
// with the CA certificate.
IssuedCertificate TestCertificateAuthority::issue(const std::string& fileStem, const CertificateRequest& request) {
  return issueLeaf(folder_, fileStem, request, impl_->certificate, impl_->key, certificatePEM_);
}

IssuedCertificate TestCertificateAuthority::selfSigned(const std::string& folder, const std::string& fileStem,
                                                       const CertificateRequest& request) {
  // With no issuer and an empty chain, the leaf signs itself and its file holds only its own
  // certificate.
  return issueLeaf(folder, fileStem, request, nullptr, nullptr, "");
}

// Parses an unencrypted PEM key, returning empty when it does not parse, and writes it back as
// PKCS#8 encrypted with AES-256-CBC under the passphrase bytes.
std::string encryptedKeyPEM(const std::string& keyPEM, const std::string& passphrase) {
  BIO* in = BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  if (!key) return {};
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_256_cbc(), passphrase.data(), static_cast<int>(passphrase.size()),
                                nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(out, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(out);
  EVP_PKEY_free(key);
  return pem;
}

std::string pkcs12Of(const IssuedCertificate& issued, const std::vector<std::string>& otherCertificatesPEM,
                     const std::optional<std::string>& passphrase, const PKCS12Making& making) {
  // Parses one PEM certificate; the caller owns the result.
  auto readCertificate = [](const std::string& pem) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    return certificate;
  };
  BIO* in = BIO_new_mem_buf(issued.keyPEM.data(), static_cast<int>(issued.keyPEM.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  X509* certificate = readCertificate(issued.certificatePEM);
  STACK_OF(X509)* others = sk_X509_new_null();
  // The stack owns the pushed certificates, which sk_X509_pop_free releases at the end.
  for (const auto& pem : otherCertificatesPEM) sk_X509_push(others, readCertificate(pem));
  // RC2 and single-key ciphers live in OpenSSL 3's legacy provider, loaded
  // into a context of the file's own as its command does.
  OSSL_LIB_CTX* context = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* base = nullptr;
  // The legacy ciphers come from a separate library context with both the legacy and default
  // providers. If either provider fails to load, no file is made and the result is empty.
  if (making.legacyCiphers) {
    context = OSSL_LIB_CTX_new();
    legacy = OSSL_PROVIDER_load(context, "legacy");
    base = OSSL_PROVIDER_load(context, "default");
  }
  // In legacy mode the key is encrypted with triple DES and the certificates with 40-bit RC2. Zero
  // cipher NIDs, like zero iteration counts, leave OpenSSL's defaults.
  PKCS12* file = (!making.legacyCiphers || (legacy && base))
                     ? PKCS12_create_ex(passphrase ? passphrase->c_str() : nullptr, "courier client", key, certificate,
                                        others, making.legacyCiphers ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0,
                                        making.legacyCiphers ? NID_pbe_WithSHA1And40BitRC2_CBC : 0,
                                        making.iterations, making.macIterations, 0, context, nullptr)
                     : nullptr;
  std::string out;
  unsigned char* der = nullptr;
  // i2d_PKCS12 allocates der itself. OPENSSL_free accepts the null pointer left when no file was
  // made.
  const int length = file ? i2d_PKCS12(file, &der) : 0;
  if (length > 0) out.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  PKCS12_free(file);
  // Providers are unloaded before their context is freed.
  if (legacy) OSSL_PROVIDER_unload(legacy);
  if (base) OSSL_PROVIDER_unload(base);
  OSSL_LIB_CTX_free(context);
  sk_X509_pop_free(others, X509_free);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return out;
}

std::string pkcs12WithCount(const std::string& file, PKCS12Count which, int count, const std::string& passphrase) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(file.data());
  // d2i_PKCS12 parses the DER bytes; when they do not parse, the result is empty.
  PKCS12* p12 = d2i_PKCS12(nullptr, &cursor, static_cast<long>(file.size()));
  if (!p12) return {};
  if (which == PKCS12Count::MAC) {
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
    // Overwrites the stored MAC iteration count in place through the const pointer PKCS12_get0_mac
    // gives; the MAC value itself is left as it was.
    ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(iterations), count);
  } else {
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
      PKCS7* safe = sk_PKCS7_value(safes, i);
      // Only password-encrypted parts carry PBE parameters, so unencrypted parts are skipped.
      if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted) continue;
      X509_ALGOR* algorithm = safe->d.encrypted->enc_data->algorithm;
      auto* parameters = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
      // Parameters that do not unpack as a salt and count leave the file's counts unchanged.
      if (!parameters) break;
      ASN1_INTEGER_set(parameters->iter, count);
      ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), parameters, &algorithm->parameter);
      PBEPARAM_free(parameters);
      // Only the first encrypted part is rewritten.
      break;
    }
    PKCS12_pack_authsafes(p12, safes);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    // Repacking changes the authenticated contents, so the MAC is recomputed under the passphrase
    // with one iteration, a fresh salt and the default digest. Only the rewritten count stands
    // out, and making it stays cheap.
    PKCS12_set_mac(p12, passphrase.c_str(), -1, nullptr, 0, 1, nullptr);
  }
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(p12, &der);
  std::string out;
  if (length > 0) out.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  PKCS12_free(p12);
  return out;
}

}  // namespace courier::testing
