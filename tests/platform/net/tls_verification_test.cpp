// TLS through the read stream against nginx with certificates made at test
// time: which settings accept which certificates, client identities,
// protocol floor and reuse of TLS connections.

#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/net/stream_test_support.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace platform::net {
namespace {

using courier::testing::CertificateRequest;
using courier::testing::IssuedCertificate;
using courier::testing::NginxServer;
using courier::testing::TempDir;
using courier::testing::TestCertificateAuthority;
using testing::makeRequest;
using testing::runStream;

class TLSVerification : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("courier-tls");
    ca_ = new TestCertificateAuthority(dir_->path());
    auto valid = ca_->issue("valid");
    CertificateRequest expiredRequest;
    expiredRequest.notBeforeDays = -10;
    expiredRequest.notAfterDays = -1;
    auto expired = ca_->issue("expired", expiredRequest);
    CertificateRequest otherHost;
    otherHost.commonName = "other.example";
    otherHost.subjectAltNames = {"DNS:other.example"};
    auto wrongHost = ca_->issue("wronghost", otherHost);
    auto selfSigned = TestCertificateAuthority::selfSigned(dir_->path(), "selfsigned");
    CertificateRequest clientRequest;
    clientRequest.commonName = "courier client";
    clientRequest.subjectAltNames = {};
    clientRequest.clientAuth = true;
    client_ = new IssuedCertificate(ca_->issue("client", clientRequest));

    courier::testing::NginxOptions options;
    options.tlsListeners = {
        {"valid", valid.certificatePath, valid.keyPath, ""},
        {"expired", expired.certificatePath, expired.keyPath, ""},
        {"wronghost", wrongHost.certificatePath, wrongHost.keyPath, ""},
        {"selfsigned", selfSigned.certificatePath, selfSigned.keyPath, ""},
        {"clientcert", valid.certificatePath, valid.keyPath, ca_->certificatePath()},
    };
    std::string error;
    nginx_ = NginxServer::start(options, &error).release();
    ASSERT_TRUE(nginx_) << error;
    nginx_->writeDocument("secret.txt", "over tls\n");
  }
  // Fetches from the server that requires a client certificate: `status`
  // is the answer expected, or 0 for a refusal before the handshake whose
  // description holds `errorText`.
  static void expectClientIdentityOutcome(const TLSClientIdentity& identity, int status, const char* errorText) {
    TLSSettings settings = trustingTestCA();
    settings.hasClientIdentity = true;
    settings.clientIdentity = identity;
    auto stream = ReadStream::create(makeRequest(nginx_->httpsURL("clientcert", "/secret.txt")));
    stream->setTLSSettings(settings);
    auto run = runStream(stream);
    if (status) {
      ASSERT_TRUE(run.response) << testing::describe(run.error);
      EXPECT_EQ(run.response->responseStatusCode(), status);
    } else {
      ASSERT_TRUE(run.error);
      EXPECT_EQ(run.error->code(), kTLSErrorClientIdentity);
      EXPECT_NE(testing::describe(run.error).find(errorText), std::string::npos) << testing::describe(run.error);
    }
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete client_;
    delete ca_;
    delete dir_;
    nginx_ = nullptr;
  }

  static TLSSettings trustingTestCA() {
    TLSSettings settings;
    settings.additionalRootCertificatesPEM = {ca_->certificatePEM()};
    return settings;
  }

  static TempDir* dir_;
  static TestCertificateAuthority* ca_;
  static IssuedCertificate* client_;
  static NginxServer* nginx_;
};
TempDir* TLSVerification::dir_ = nullptr;
TestCertificateAuthority* TLSVerification::ca_ = nullptr;
IssuedCertificate* TLSVerification::client_ = nullptr;
NginxServer* TLSVerification::nginx_ = nullptr;

TEST_F(TLSVerification, SettingsDecideWhichCertificatesPass) {
  struct Case {
    const char* name;
    const char* listener;
    const char* host;
    std::function<void(TLSSettings&)> adjust;
    std::int64_t expectedCode;  // 0: the request succeeds
  } cases[] = {
      {"valid, test CA trusted", "valid", "localhost", [](TLSSettings&) {}, 0},
      {"valid by IP address", "valid", "127.0.0.1", [](TLSSettings&) {}, 0},
      {"valid, CA unknown", "valid", "localhost",
       [](TLSSettings& s) { s.additionalRootCertificatesPEM.clear(); }, kTLSErrorUnknownRoot},
      {"expired", "expired", "localhost", [](TLSSettings&) {}, kTLSErrorCertificateExpired},
      {"expired, expiry allowed", "expired", "localhost", [](TLSSettings& s) { s.allowsExpiredCertificates = true; }, 0},
      {"expired, any root is not enough", "expired", "localhost", [](TLSSettings& s) { s.allowsAnyRoot = true; },
       kTLSErrorCertificateExpired},
      {"wrong host", "wronghost", "localhost", [](TLSSettings&) {}, kTLSErrorHostNameMismatch},
      {"wrong host, explicit peer name", "wronghost", "localhost", [](TLSSettings& s) { s.peerName = "other.example"; }, 0},
      {"wrong host, name not checked", "wronghost", "localhost", [](TLSSettings& s) { s.checksPeerName = false; }, 0},
      {"right host, wrong explicit peer name", "valid", "localhost",
       [](TLSSettings& s) { s.peerName = "other.example"; }, kTLSErrorHostNameMismatch},
      {"self-signed", "selfsigned", "localhost", [](TLSSettings&) {}, kTLSErrorUnknownRoot},
      {"self-signed, any root", "selfsigned", "localhost", [](TLSSettings& s) { s.allowsAnyRoot = true; }, 0},
      {"self-signed, no validation", "selfsigned", "localhost",
       [](TLSSettings& s) {
         s.additionalRootCertificatesPEM.clear();
         s.validatesCertificateChain = false;
       },
       0},
      {"wrong host, no validation", "wronghost", "localhost", [](TLSSettings& s) { s.validatesCertificateChain = false; }, 0},
  };
  for (const auto& c : cases) {
    TLSSettings settings = trustingTestCA();
    c.adjust(settings);
    auto stream = ReadStream::create(makeRequest(nginx_->httpsURL(c.listener, "/secret.txt", c.host)));
    stream->setTLSSettings(settings);
    auto run = runStream(stream);
    if (c.expectedCode == 0) {
      EXPECT_FALSE(run.error) << c.name << ": " << testing::describe(run.error);
      EXPECT_EQ(run.body, "over tls\n") << c.name;
    } else {
      ASSERT_TRUE(run.error) << c.name;
      EXPECT_EQ(run.error->domain(), kTLSErrorDomain) << c.name << ": " << run.error->description();
      EXPECT_EQ(run.error->code(), c.expectedCode) << c.name << ": " << run.error->description();
      EXPECT_TRUE(isTLSErrorCode(run.error->code())) << c.name;
    }
  }
}

TEST_F(TLSVerification, ProcessWideAnchorsAreTrusted) {
  auto attempt = [&] {
    auto stream = ReadStream::create(makeRequest(nginx_->httpsURL("valid", "/secret.txt")));
    return runStream(stream);
  };
  ASSERT_TRUE(attempt().error);
  ASSERT_TRUE(addTrustedRootCertificate(ca_->certificatePEM()));
  EXPECT_FALSE(attempt().error);
  removeAddedTrustedRootCertificates();
  EXPECT_TRUE(attempt().error);
  EXPECT_FALSE(addTrustedRootCertificate("not a certificate"));
}

TEST_F(TLSVerification, OldProtocolLevelsNegotiateAtLeastTLS12) {
  for (auto level : {TLSProtocolLevel::kSSLv3, TLSProtocolLevel::kTLSv1_0, TLSProtocolLevel::kNegotiated}) {
    TLSSettings settings = trustingTestCA();
    settings.minimumLevel = level;
    auto stream = ReadStream::create(makeRequest(nginx_->httpsURL("valid", "/secret.txt")));
    stream->setTLSSettings(settings);
    auto run = runStream(stream);
    EXPECT_FALSE(run.error) << testing::describe(run.error);
    std::string protocol = stream->negotiatedTLSProtocol();
    EXPECT_TRUE(protocol == "TLSv1.2" || protocol == "TLSv1.3") << protocol;
  }
}

TEST_F(TLSVerification, ClientIdentityIsPresentedWhenAsked) {
  auto fetch = [&](bool withIdentity) {
    TLSSettings settings = trustingTestCA();
    if (withIdentity) {
      settings.hasClientIdentity = true;
      settings.clientIdentity.certificatePEM = client_->certificatePEM;
      settings.clientIdentity.privateKeyPEM = client_->keyPEM;
      settings.clientIdentity.chainCertificatesPEM = {ca_->certificatePEM()};
    }
    auto stream = ReadStream::create(makeRequest(nginx_->httpsURL("clientcert", "/secret.txt")));
    stream->setTLSSettings(settings);
    return runStream(stream);
  };
  auto without = fetch(false);
  ASSERT_TRUE(without.response) << testing::describe(without.error);
  EXPECT_EQ(without.response->responseStatusCode(), 400);  // nginx: "No required SSL certificate was sent"
  auto with = fetch(true);
  ASSERT_TRUE(with.response) << testing::describe(with.error);
  EXPECT_EQ(with.response->responseStatusCode(), 200);

  TLSSettings broken = trustingTestCA();
  broken.hasClientIdentity = true;
  broken.clientIdentity.certificatePEM = client_->certificatePEM;
  broken.clientIdentity.privateKeyPEM = "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n";
  auto stream = ReadStream::create(makeRequest(nginx_->httpsURL("clientcert", "/secret.txt")));
  stream->setTLSSettings(broken);
  auto run = runStream(stream);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->code(), kTLSErrorClientIdentity);
}

// An encrypted key must never make OpenSSL ask on the terminal: the pass
// phrase comes with the identity, or the key is refused at once.
TEST_F(TLSVerification, EncryptedClientKeyTakesItsPassphraseFromTheIdentity) {
  const std::string encrypted = courier::testing::encryptedKeyPEM(client_->keyPEM, "parcel lockers");
  ASSERT_NE(encrypted.find("ENCRYPTED"), std::string::npos);
  struct Case {
    const char* name;
    std::optional<std::string> passphrase;
    int status;              // 0: refused before the handshake
    const char* errorText;   // part of the refusal's description
  };
  const Case cases[] = {
      {"right pass phrase", "parcel lockers", 200, ""},
      {"no pass phrase", std::nullopt, 0, "no pass phrase"},
      {"wrong pass phrase", "parcel", 0, "pass phrase is wrong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLSClientIdentity identity;
    identity.certificatePEM = client_->certificatePEM;
    identity.privateKeyPEM = encrypted;
    identity.privateKeyPassphrase = c.passphrase;
    identity.chainCertificatesPEM = {ca_->certificatePEM()};
    expectClientIdentityOutcome(identity, c.status, c.errorText);
  }
}

// A PKCS#12 identity opens as a PEM one does, with the same refusals; the
// file's further certificates follow the client's own. Files under legacy
// ciphers are presented as any other.
TEST_F(TLSVerification, PKCS12ClientIdentityIsPresentedAndRefusedAsPEMIs) {
  const std::string protectedFile = courier::testing::pkcs12Of(*client_, {ca_->certificatePEM()}, "parcel lockers");
  const std::string openFile = courier::testing::pkcs12Of(*client_, {}, std::nullopt);
  const std::string legacyFile =
      courier::testing::pkcs12Of(*client_, {ca_->certificatePEM()}, "parcel lockers", {.legacyCiphers = true});
  ASSERT_FALSE(protectedFile.empty());
  ASSERT_FALSE(legacyFile.empty());
  ASSERT_FALSE(openFile.empty());
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> passphrase;
    int status;             // 0: refused before the handshake
    const char* errorText;  // part of the refusal's description
  };
  const Case cases[] = {
      {"right pass phrase", protectedFile, "parcel lockers", 200, ""},
      {"made without a pass phrase", openFile, std::nullopt, 200, ""},
      {"RC2-40 certificates of an older exporter", legacyFile, "parcel lockers", 200, ""},
      {"no pass phrase", protectedFile, std::nullopt, 0, "no pass phrase"},
      {"wrong pass phrase", protectedFile, "parcel", 0, "pass phrase is wrong"},
      {"damaged file", protectedFile.substr(0, protectedFile.size() / 2), "parcel lockers", 0, "cannot be used"},
      {"not PKCS#12 at all", client_->certificatePEM, "parcel lockers", 0, "cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectClientIdentityOutcome(clientIdentityFromPKCS12(c.file, c.passphrase), c.status, c.errorText);
  }
}

TEST_F(TLSVerification, TLSConnectionsAreReusedOnlyWithTheSameSettings) {
  auto get = [&](const TLSSettings& settings) {
    auto stream = ReadStream::create(makeRequest(nginx_->httpsURL("valid", "/secret.txt")));
    stream->setTLSSettings(settings);
    stream->setAttemptPersistentConnection(true);
    stream->setProperty("StreamID", 3);
    auto run = runStream(stream);
    EXPECT_FALSE(run.error) << testing::describe(run.error);
    return std::make_pair(stream, run);
  };
  TLSSettings settings = trustingTestCA();
  auto first = get(settings);
  auto second = get(settings);
  EXPECT_TRUE(second.second.reused);
  settings.allowsExpiredCertificates = true;
  auto third = get(settings);
  EXPECT_FALSE(third.second.reused);
}

}  // namespace
}  // namespace platform::net
