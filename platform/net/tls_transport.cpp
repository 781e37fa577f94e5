/*
 * Wraps a connected socket in an OpenSSL client connection. create() picks a shared SSL_CTX for
 * the current set of process and per-stream trust anchors, then builds one SSL per transport. That
 * SSL talks to the socket through a custom BIO, verifies the peer through a callback that applies
 * the settings' allowances, and may carry a client identity read from PEM or PKCS#12. handshake(),
 * read() and write() clear the OpenSSL error queue first, then pass any failure to failure(),
 * which turns OpenSSL results into IoStatus values and kTLSErrorDomain errors.
 */
#include "platform/net/tls_transport.h"

#include "platform/security/openssl_lifetime.h"
#include "platform/security/pkcs12.h"
#include "platform/security/private_key.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/net/stream_error.h"

namespace platform::net {

// Reached from verifyCallback through the SSL's ex data slot, and read back by failure() after a
// handshake fails; the transport owns it for as long as its SSL lives.
struct TLSTransport::VerifyState {
  TLSSettings settings;
  // Only the first rejection is kept, so a later error in the same chain walk does not replace the
  // one that failed the handshake.
  int firstRejectedError = 0;  // X509_V_ERR_* that failed the handshake
};

namespace {

// ---- process-wide trust anchors ------------------------------------------------

std::mutex& anchorsMutex() {
  static std::mutex mutex;
  return mutex;
}
// Allocated and never freed, so it stays usable for calls made during process exit. Guarded by
// anchorsMutex().
std::vector<std::string>& addedAnchors() {
  static auto& anchors = *new std::vector<std::string>();
  return anchors;
}

// Reads every PEM certificate in the text until none is left, so empty text gives an empty vector.
// The caller owns each X509 and must free it.
std::vector<X509*> readCertificates(const std::string& pem) {
  std::vector<X509*> certificates;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return certificates;
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certificates.push_back(certificate);
  BIO_free(bio);
  // The read that stops the loop leaves a parse error queued, which would otherwise show up as the
  // detail of a later, unrelated TLS failure.
  ERR_clear_error();
  return certificates;
}

// ---- contexts --------------------------------------------------------------------

// Loading the system roots costs milliseconds, so one context is kept per
// distinct set of extra anchors.
SSL_CTX* contextForAnchors(const std::vector<std::string>& extra) {
  static std::mutex mutex;
  // Never destroyed: contexts live as long as the process (and stay
  // reachable, so leak checkers see them as kept, not lost).
  static auto& contexts = *new std::map<std::string, SSL_CTX*>();
  // The process-wide anchors are copied under their own lock, and that lock is released before the
  // cache lock is taken, so the two mutexes are never held together.
  std::vector<std::string> anchors;
  {
    std::lock_guard lock(anchorsMutex());
    anchors = addedAnchors();
  }
  anchors.insert(anchors.end(), extra.begin(), extra.end());
  std::string key;
  // The key is every anchor's text in order, each followed by a separator. With added anchor A and
  // extra anchor B the key is "A\n--\nB\n--\n". The same anchors in another order give a new key
  // and a second context.
  for (const auto& pem : anchors) key += pem + "\n--\n";
  std::lock_guard lock(mutex);
  auto found = contexts.find(key);
  if (found != contexts.end()) return found->second;
  security::keepOpenSSLForTheProcess();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return nullptr;
  // The floor is TLS 1.2 for every stream; create() can only raise it, per connection.
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(context);
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  for (const auto& pem : anchors) {
    for (X509* certificate : readCertificates(pem)) {
      X509_STORE_add_cert(store, certificate);
      X509_free(certificate);
    }
  }
  ERR_clear_error();
  // Partial writes let SSL_write_ex report a short count rather than hold back data. The
  // moving-buffer mode lets a retried write pass a different pointer to the same bytes.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Many servers close without close_notify; the HTTP framing, not TLS,
  // decides whether anything was cut off.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // A handful of settings combinations exist per process; drop the cache if
  // something keeps inventing new ones rather than grow without bound.
  if (contexts.size() >= 32) {
    // SSL_new takes its own reference on the context, so connections already made keep working
    // after the cache is emptied.
    for (auto& [_, old] : contexts) SSL_CTX_free(old);  // SSL objects hold their own reference
    contexts.clear();
  }
  contexts.emplace(key, context);
  return context;
}

int verifyStateIndex() {
  // Allocated once on first use; static initialisation makes the allocation happen once even with
  // several threads.
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool isRootProblem(int error) {
  return error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE || error == X509_V_ERR_CERT_UNTRUSTED;
}

bool isDateProblem(int error) {
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

// A check that failed is let through only when the settings allow that class of error. Returning 1
// lets OpenSSL keep walking the chain, so an expired leaf allowed by allowsExpiredCertificates can
// still be followed by an unknown-root error that fails the handshake.
int verifyCallback(int preverifyOk, X509_STORE_CTX* context) {
  if (preverifyOk) return 1;
  // OpenSSL files the SSL in the store context under its own index; the VerifyState then comes
  // from the slot create() filled.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* state = ssl ? static_cast<TLSTransport::VerifyState*>(SSL_get_ex_data(ssl, verifyStateIndex())) : nullptr;
  int error = X509_STORE_CTX_get_error(context);
  if (state) {
    if (state->settings.allowsExpiredCertificates && isDateProblem(error)) return 1;
    if (state->settings.allowsAnyRoot && isRootProblem(error)) return 1;
    if (state->firstRejectedError == 0) state->firstRejectedError = error;
  }
  return 0;
}

// ---- a socket BIO that never raises SIGPIPE ------------------------------------

int bioWrite(BIO* bio, const char* data, int length) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // The retry flag is what makes OpenSSL report SSL_ERROR_WANT_WRITE rather than a hard failure.
  // For other errors, -1 comes back with errno untouched, and failure() reads it.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// A recv result of 0 reaches OpenSSL as end of stream. EAGAIN becomes SSL_ERROR_WANT_READ through
// the retry flag.
int bioRead(BIO* bio, char* data, int length) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::recv(fd, data, static_cast<std::size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// Nothing is buffered in this BIO, so a flush always succeeds. Every other control command answers
// 0.
long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Marks the BIO initialised at once, since no open step follows; the descriptor is set later by
// create().
int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* socketMethod() {
  // Built once and shared by every transport for the life of the process.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "courier socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioControl);
    BIO_meth_set_create(m, bioCreate);
    return m;
  }();
  return method;
}

std::string openSSLErrorText() {
  // Uses the most recent queued error, not the first. The text is cut to 255 characters, and the
  // result is empty when the queue is empty.
  unsigned long code = ERR_peek_last_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Every level below TLS 1.3 maps to the context's 1.2 floor. For example, kSSLv3 gives
// TLS1_2_VERSION and only kTLSv1_3 raises it.
int minimumVersionFor(TLSProtocolLevel level) {
  return level == TLSProtocolLevel::kTLSv1_3 ? TLS1_3_VERSION : TLS1_2_VERSION;
}

bool isIPLiteral(const std::string& host) {
  // Takes bare IPv4 or IPv6 text only; the buffer fits the larger address form, and bracketed text
  // is not accepted.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::int64_t codeForVerifyError(int error) {
  if (error == X509_V_ERR_CERT_HAS_EXPIRED) return kTLSErrorCertificateExpired;
  if (error == X509_V_ERR_CERT_NOT_YET_VALID) return kTLSErrorCertificateNotYetValid;
  if (error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH) return kTLSErrorHostNameMismatch;
  // An issuer missing from the local store counts as an unknown root. An issuer missing entirely,
  // or a leaf that cannot be verified, counts as having no root.
  if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
      error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || error == X509_V_ERR_CERT_UNTRUSTED) {
    return kTLSErrorUnknownRoot;
  }
  if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT || error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE) {
    return kTLSErrorNoRootCertificate;
  }
  if (error == X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY || error == X509_V_ERR_CERT_SIGNATURE_FAILURE) {
    return kTLSErrorBadCertificate;
  }
  // Any other verification error is reported as a generic invalid certificate.
  return kTLSErrorCertificateInvalid;
}

// The certificate and key from PEM text, or from a PKCS#12 file with its
// further certificates: what goes before the identity's own chain.
struct IdentityParts {
  // A failed DER decode leaves a null entry here; useClientIdentity rejects it. Freeing null
  // entries or a null key does nothing.
  std::vector<X509*> certificates;  // the identity's first, then its chain
  EVP_PKEY* key = nullptr;
  ~IdentityParts() {
    for (X509* certificate : certificates) X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

// Both identity forms map their refusals onto these same texts, so a PEM and a PKCS#12 identity
// fail alike.
constexpr const char* kWrongPassphrase = "The client key's pass phrase is wrong";
constexpr const char* kNoPassphrase = "The client key is encrypted and no pass phrase was given";
constexpr const char* kTooCostly = "The client key's pass-phrase protection would cost too much to open";
constexpr const char* kUnusableIdentity = "The client certificate or its key cannot be used";

// nullptr when the parts were read (or are simply unusable: the caller
// tells), else the refusal's text.
const char* readPKCS12Parts(const TLSClientIdentity& identity, IdentityParts& parts) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(identity.pkcs12Data.data());
  std::optional<std::string_view> passphrase;
  if (identity.privateKeyPassphrase) passphrase = *identity.privateKeyPassphrase;
  // The pass phrase is passed only when the settings carry one; an absent one lets the reader tell
  // a protected file from an unprotected one.
  auto file = security::readPKCS12({bytes, identity.pkcs12Data.size()}, passphrase);
  if (!file) {
    switch (file.error()) {
      case security::SecurityError::WrongPassphrase: return kWrongPassphrase;
      case security::SecurityError::PassphraseRequired: return kNoPassphrase;
      case security::SecurityError::PassphraseWorkTooCostly: return kTooCostly;
      default: return kUnusableIdentity;
    }
  }
  auto certificateFrom = [](const std::vector<std::uint8_t>& der) {
    const unsigned char* cursor = der.data();
    return d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  };
  // The file's own certificate goes first so that useClientIdentity uses it as the leaf; the
  // file's other certificates follow as its chain.
  parts.certificates.push_back(certificateFrom(file->certificateDER));
  for (const auto& der : file->otherCertificatesDER) parts.certificates.push_back(certificateFrom(der));
  const unsigned char* cursor = file->privateKeyDER.data();
  parts.key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(file->privateKeyDER.size()));
  return nullptr;
}

// The key is read as a PKCS#12 identity's is (security::readPrivateKeyPEM):
// its pass phrase from the identity, never from a terminal prompt, which
// would stall the thread driving the stream.
const char* readPEMParts(const TLSClientIdentity& identity, IdentityParts& parts) {
  // Every certificate in certificatePEM is kept: the first is the leaf, and any more are sent as
  // chain before chainCertificatesPEM.
  parts.certificates = readCertificates(identity.certificatePEM);
  std::optional<std::string_view> passphrase;
  if (identity.privateKeyPassphrase) passphrase = *identity.privateKeyPassphrase;
  auto key = security::readPrivateKeyPEM(identity.privateKeyPEM, passphrase);
  if (!key) {
    switch (key.error()) {
      case security::SecurityError::WrongPassphrase: return kWrongPassphrase;
      case security::SecurityError::PassphraseRequired: return kNoPassphrase;
      case security::SecurityError::PassphraseWorkTooCostly: return kTooCostly;
      default: return kUnusableIdentity;
    }
  }
  // The key reader hands back DER bytes, and d2i_AutoPrivateKey works out the key type from them.
  const unsigned char* cursor = key->bytes.data();
  parts.key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(key->bytes.size()));
  return nullptr;
}

bool useClientIdentity(SSL* ssl, const TLSClientIdentity& identity, base::Error& error) {
  IdentityParts parts;
  // A non-empty pkcs12Data selects the PKCS#12 form, and then the PEM fields are never read.
  const char* refusal = identity.pkcs12Data.empty() ? readPEMParts(identity, parts) : readPKCS12Parts(identity, parts);
  // The checks short-circuit, so a refusal or a null part stops before OpenSSL is touched.
  // SSL_check_private_key confirms the key matches the certificate.
  bool ok = !refusal && !parts.certificates.empty() && parts.certificates.front() && parts.key &&
            SSL_use_certificate(ssl, parts.certificates.front()) == 1 && SSL_use_PrivateKey(ssl, parts.key) == 1 &&
            SSL_check_private_key(ssl) == 1;
  for (std::size_t i = 1; ok && i < parts.certificates.size(); ++i) {
    // SSL_add1_chain_cert takes its own reference, so the parts can still free theirs on return.
    if (!parts.certificates[i] || SSL_add1_chain_cert(ssl, parts.certificates[i]) != 1) ok = false;
  }
  for (const auto& pem : identity.chainCertificatesPEM) {
    // Every extra certificate is freed even after a failure; ok only stops further additions.
    for (X509* extra : readCertificates(pem)) {
      if (ok && SSL_add1_chain_cert(ssl, extra) != 1) ok = false;
      X509_free(extra);
    }
  }
  // Clears the queue so these errors do not become the detail text of a later handshake failure.
  ERR_clear_error();
  if (ok) return true;
  // A specific refusal, such as a wrong pass phrase, keeps its text; any other failure gets the
  // generic unusable-identity text.
  error = makeStreamError(kTLSErrorDomain, kTLSErrorClientIdentity, refusal ? refusal : kUnusableIdentity);
  return false;
}

}  // namespace

bool addTrustedRootCertificate(const std::string& pem) {
  // The certificates are parsed only to check that at least one is present; the text itself is
  // stored. Later calls to contextForAnchors see the new text, build a new key and so make a new
  // context, while existing connections keep theirs.
  auto certificates = readCertificates(pem);
  if (certificates.empty()) return false;
  for (X509* certificate : certificates) X509_free(certificate);
  std::lock_guard lock(anchorsMutex());
  addedAnchors().push_back(pem);
  return true;
}

void removeAddedTrustedRootCertificates() {
  std::lock_guard lock(anchorsMutex());
  // Contexts built with the removed anchors stay cached, but later lookups build other keys and no
  // longer pick them.
  addedAnchors().clear();
}

std::unique_ptr<TLSTransport> TLSTransport::create(std::unique_ptr<Transport> socket, const TLSSettings& settings,
                                                   const std::string& host, base::Error& error) {
  SSL_CTX* context = contextForAnchors(settings.additionalRootCertificatesPEM);
  if (!context) {
    error = makeStreamError(kTLSErrorDomain, kTLSErrorInternal, "Cannot set up TLS: " + openSSLErrorText());
    return nullptr;
  }
  std::unique_ptr<TLSTransport> transport(new TLSTransport());
  // From here on the transport owns the socket, so every early return below closes it along with
  // the transport.
  transport->socket_ = std::move(socket);
  transport->verify_ = std::make_unique<VerifyState>();
  transport->verify_->settings = settings;
  SSL* ssl = SSL_new(context);
  if (!ssl) {
    error = makeStreamError(kTLSErrorDomain, kTLSErrorInternal, "Cannot set up TLS: " + openSSLErrorText());
    return nullptr;
  }
  // Stored before any later step can fail, so the destructor frees the SSL on every return path.
  transport->ssl_ = ssl;
  // Points at the VerifyState the transport owns, which lives exactly as long as this SSL.
  SSL_set_ex_data(ssl, verifyStateIndex(), transport->verify_.get());
  SSL_set_min_proto_version(ssl, minimumVersionFor(settings.minimumLevel));
  BIO* bio = BIO_new(socketMethod());
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(transport->socket_->fd())));
  // One BIO serves both directions with a single reference owned by the SSL, and SSL_free releases
  // it.
  SSL_set_bio(ssl, bio, bio);
  SSL_set_connect_state(ssl);

  std::string name = settings.peerName.empty() ? host : settings.peerName;
  // A bracketed IPv6 host loses its brackets: "[::1]" becomes "::1", which isIPLiteral then
  // accepts.
  if (!name.empty() && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // SNI carries host names only, so nothing is sent for an address literal.
  if (!name.empty() && !isIPLiteral(name)) SSL_set_tlsext_host_name(ssl, name.c_str());
  if (!settings.validatesCertificateChain) {
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
  } else {
    SSL_set_verify(ssl, SSL_VERIFY_PEER, verifyCallback);
    if (settings.checksPeerName && !name.empty()) {
      X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
      // An address is checked against the certificate's IP entries; a name is checked as a DNS
      // name, with wildcards accepted only as a whole left-most label.
      if (isIPLiteral(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(parameters, name.c_str());
      } else {
        X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(parameters, name.c_str(), 0);
      }
    }
  }

  // useClientIdentity fills `error`; the transport made so far is destroyed on return.
  if (settings.hasClientIdentity && !useClientIdentity(ssl, settings.clientIdentity, error)) return nullptr;
  ERR_clear_error();
  return transport;
}

// The SSL, and with it the BIO, goes before the socket_ member, which is destroyed after this body
// ends, so the descriptor is still open for the shutdown write.
TLSTransport::~TLSTransport() {
  if (ssl_) {
    // Best effort close_notify; the socket is non-blocking and may be gone.
    if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  ERR_clear_error();
}

IoResult TLSTransport::failure(int sslResult, bool inHandshake) {
  IoResult result;
  // SSL_get_error reads the per-thread error queue, so every caller clears it before its OpenSSL
  // call.
  int code = SSL_get_error(ssl_, sslResult);
  if (code == SSL_ERROR_WANT_READ) {
    result.status = IoStatus::kWantRead;
  } else if (code == SSL_ERROR_WANT_WRITE) {
    result.status = IoStatus::kWantWrite;
  } else if (code == SSL_ERROR_ZERO_RETURN && !inHandshake) {
    result.status = IoStatus::kEnd;
  } else if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    // Captured at once, before later calls can overwrite errno.
    int savedErrno = errno;
    if (!inHandshake && savedErrno == 0) {
      // The peer closed without close_notify: for HTTP the framing decides
      // whether anything was lost.
      result.status = IoStatus::kEnd;
    } else if (!inHandshake) {
      result.status = IoStatus::kError;
      result.error = makePOSIXError(savedErrno);
    } else {
      result.status = IoStatus::kError;
      base::Error underlying = savedErrno ? makePOSIXError(savedErrno) : base::Error();
      result.error = makeStreamError(kTLSErrorDomain, kTLSErrorClosedAbort,
                                     "The server closed the connection during the TLS handshake", &underlying);
    }
  } else {
    result.status = IoStatus::kError;
    std::string detail = openSSLErrorText();
    long verifyResult = SSL_get_verify_result(ssl_);
    // The callback's first rejection comes before SSL_get_verify_result, which holds only the last
    // error seen.
    int rejected = verify_->firstRejectedError ? verify_->firstRejectedError : static_cast<int>(verifyResult);
    if (inHandshake && rejected != X509_V_OK) {
      result.error = makeStreamError(kTLSErrorDomain, codeForVerifyError(rejected),
                                     std::string("The server certificate was not accepted: ") +
                                         X509_verify_cert_error_string(rejected));
    } else {
      unsigned long reason = ERR_GET_REASON(ERR_peek_last_error());
      std::int64_t tlsCode = kTLSErrorProtocol;
      // A reason at or above SSL_AD_REASON_OFFSET is an alert the peer sent. For example, a
      // handshake_failure alert (40) gives 1040 and a fatal-alert code. A protocol_version alert
      // is tested earlier, so it is reported as a negotiation failure.
      if (inHandshake && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        tlsCode = kTLSErrorClosedAbort;
      } else if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_NO_SHARED_CIPHER ||
          reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION) {
        tlsCode = kTLSErrorNegotiation;
      } else if (reason >= SSL_AD_REASON_OFFSET) {
        tlsCode = kTLSErrorFatalAlert;
      }
      result.error = makeStreamError(kTLSErrorDomain, tlsCode, "TLS failure: " + (detail.empty() ? "unknown" : detail));
    }
  }
  ERR_clear_error();
  return result;
}

IoResult TLSTransport::handshake() {
  ERR_clear_error();
  int rc = SSL_do_handshake(ssl_);
  // The default IoResult is the success result.
  if (rc == 1) return {};
  return failure(rc, true);
}

std::string TLSTransport::protocolName() const {
  return SSL_is_init_finished(ssl_) ? SSL_get_version(ssl_) : "";
}

IoResult TLSTransport::read(std::uint8_t* buffer, std::size_t length) {
  ERR_clear_error();
  std::size_t count = 0;
  // A success may return fewer bytes than asked for. Bytes left decrypted inside OpenSSL show up
  // in hasBufferedBytes().
  int rc = SSL_read_ex(ssl_, buffer, length, &count);
  if (rc == 1) {
    IoResult result;
    result.count = count;
    return result;
  }
  return failure(rc, false);
}

IoResult TLSTransport::write(const std::uint8_t* buffer, std::size_t length) {
  ERR_clear_error();
  std::size_t count = 0;
  // Partial-write mode is on, so the count may be short of `length`; the caller sends the rest
  // later.
  int rc = SSL_write_ex(ssl_, buffer, length, &count);
  if (rc == 1) {
    IoResult result;
    result.count = count;
    return result;
  }
  return failure(rc, false);
}

// Bytes already decrypted inside OpenSSL do not make the socket readable, so the caller needs this
// to know that a read would return data without waiting.
bool TLSTransport::hasBufferedBytes() const { return SSL_pending(ssl_) > 0; }

}  // namespace platform::net
