#pragma once

// A certificate authority made at test time (EC P-256 keys, OpenSSL), and
// server or client certificates issued by it, written as PEM files into a
// folder. Not copyable.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace courier::testing {

struct IssuedCertificate {
  std::string certificatePath;  // PEM: the certificate followed by the CA's
  std::string keyPath;          // PEM private key
  std::string certificatePEM;   // the certificate alone
  std::string keyPEM;
};

struct CertificateRequest {
  std::string commonName = "localhost";
  // Subject alternative names: "DNS:localhost", "IP:127.0.0.1"...
  std::vector<std::string> subjectAltNames = {"DNS:localhost", "IP:127.0.0.1"};
  // Validity relative to now, in days: the default is valid; {-10, -1} is
  // expired; {1, 10} is not yet valid.
  int notBeforeDays = -1;
  int notAfterDays = 30;
  bool clientAuth = false;  // extended key usage client instead of server
};

// `keyPEM` (an unencrypted private key) encrypted with AES-256 under
// `passphrase`, as an "ENCRYPTED PRIVATE KEY" block.
std::string encryptedKeyPEM(const std::string& keyPEM, const std::string& passphrase);

// How a PKCS#12 file is made: OpenSSL's current defaults, or as its
// command's `-export -legacy` makes one (certificates under RC2-40, the key
// under triple DES), with the iteration counts given (0: the defaults).
struct PKCS12Making {
  bool legacyCiphers = false;
  int iterations = 0;     // of the certificates' and the key's encryption
  int macIterations = 0;
};

// A PKCS#12 file (DER bytes) holding the certificate and key of `issued`
// and the further certificates, protected by `passphrase` (none: a file
// made without one).
std::string pkcs12Of(const IssuedCertificate& issued, const std::vector<std::string>& otherCertificatesPEM,
                     const std::optional<std::string>& passphrase, const PKCS12Making& making = {});

// `file` with one iteration count rewritten: its MAC's, or that of its first
// encrypted part (of a legacy file, whose parameters are a salt and a
// count), whose MAC is then made again under `passphrase` so that only the
// count is out of the ordinary. Cheap to make, however large the count.
enum class PKCS12Count { MAC, FirstEncryptedPart };
std::string pkcs12WithCount(const std::string& file, PKCS12Count which, int count, const std::string& passphrase);

class TestCertificateAuthority {
 public:
  // Makes the CA's key and self-signed certificate in `folder`.
  explicit TestCertificateAuthority(const std::string& folder, const std::string& name = "Courier Test CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::string& certificatePath() const { return certificatePath_; }
  const std::string& certificatePEM() const { return certificatePEM_; }

  // Issues a certificate signed by this CA; files are named after `fileStem`.
  IssuedCertificate issue(const std::string& fileStem, const CertificateRequest& request = {});
  // A self-signed certificate that no CA vouches for.
  static IssuedCertificate selfSigned(const std::string& folder, const std::string& fileStem,
                                      const CertificateRequest& request = {});

  struct Impl;

 private:
  std::string folder_;
  std::string certificatePath_;
  std::string certificatePEM_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace courier::testing
