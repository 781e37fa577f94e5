// TLS settings handed to the stream: certificate checks on and off, the
// SSL wording of the failure, and a client certificate the server demands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/net/stream_error.h"
#include "tests/http/engine_test_support.h"
#include "platform/base/strings.h"
#include "tests/support/test_ca.h"

namespace courier::http::testing {
namespace {

// Holds one temp folder, CA, client certificate and nginx with two TLS listeners for the whole
// suite. They are created once in SetUpTestSuite, shared through static pointers, and freed in
// TearDownTestSuite.
class TlsTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new courier::testing::TempDir("courier-http-tls");
    ca_ = new courier::testing::TestCertificateAuthority(dir_->path());
    // The self-signed certificate is not issued by the test CA, so it still fails the checks after
    // that CA is trusted.
    auto selfSigned = courier::testing::TestCertificateAuthority::selfSigned(dir_->path(), "self");
    auto server = ca_->issue("server");
    courier::testing::CertificateRequest clientRequest;
    clientRequest.commonName = "courier client";
    clientRequest.subjectAltNames = {};
    // No subject names and client authentication make this certificate fit only for presenting as
    // a client.
    clientRequest.clientAuth = true;
    client_ = new courier::testing::IssuedCertificate(ca_->issue("client", clientRequest));
    courier::testing::NginxOptions options;
    // The "self" listener names no client CA. The "mutual" listener names the test CA, so nginx
    // asks connecting clients for a certificate it issued.
    options.tlsListeners = {{"self", selfSigned.certificatePath, selfSigned.keyPath, ""},
                            {"mutual", server.certificatePath, server.keyPath, ca_->certificatePath()}};
    std::string error;
    nginx_ = courier::testing::NginxServer::start(options, &error).release();
    if (nginx_ == nullptr) FAIL() << error;
    nginx_->writeDocument("secure.txt", "secret");
    // Trusting the test CA lets the "mutual" server certificate pass the default checks;
    // TearDownTestSuite removes it again.
    platform::net::addTrustedRootCertificate(ca_->certificatePEM());
  }
  // Teardown runs in reverse: nginx stops before the certificates and folder it uses are deleted.
  static void TearDownTestSuite() {
    platform::net::removeAddedTrustedRootCertificates();
    delete nginx_;
    delete client_;
    delete ca_;
    delete dir_;
  }
  static courier::testing::TempDir* dir_;
  static courier::testing::TestCertificateAuthority* ca_;
  static courier::testing::IssuedCertificate* client_;
  static courier::testing::NginxServer* nginx_;
};

// Static members are defined here and stay null until SetUpTestSuite runs.
courier::testing::TempDir* TlsTest::dir_ = nullptr;
courier::testing::TestCertificateAuthority* TlsTest::ca_ = nullptr;
courier::testing::IssuedCertificate* TlsTest::client_ = nullptr;
courier::testing::NginxServer* TlsTest::nginx_ = nullptr;

TEST_F(TlsTest, SelfSignedServerFailsUnlessChecksAreOff) {
  auto checked = NKHTTPRequest::requestWithURL(url(nginx_->httpsURL("self", "/secure.txt")));
  checked->startSynchronous();
  // With default checking, the self-signed certificate makes the connection fail.
  ASSERT_TRUE(checked->error());
  EXPECT_EQ(NKConnectionFailureErrorType, checked->error()->code());
  // The message is the SSL problem format filled with the connection-failure text, e.g.
  // kSSLProblemFormat around kConnectionFailure.
  EXPECT_EQ(platform::base::formatString(nk_error_text::kSSLProblemFormat, nk_error_text::kConnectionFailure),
            checked->error()->localizedDescription());
  ASSERT_TRUE(checked->error()->underlyingError());
  EXPECT_EQ(platform::net::kTLSErrorDomain, checked->error()->underlyingError()->domain());

  auto unchecked = NKHTTPRequest::requestWithURL(url(nginx_->httpsURL("self", "/secure.txt")));
  // Turning certificate validation off is the only difference from the checked request above.
  unchecked->setValidatesSecureCertificate(false);
  unchecked->setAllowCompressedResponse(false);
  unchecked->startSynchronous();
  ASSERT_FALSE(unchecked->error()) << unchecked->error()->description();
  EXPECT_EQ("secret", unchecked->responseString());
}

TEST_F(TlsTest, ClientCertificateIsPresented) {
  auto without = NKHTTPRequest::requestWithURL(url(nginx_->httpsURL("mutual", "/secure.txt")));
  without->setAllowCompressedResponse(false);
  without->startSynchronous();
  ASSERT_FALSE(without->error());
  // A missing client certificate is not a connection error: nginx answers over TLS with HTTP 400.
  EXPECT_EQ(400, without->responseStatusCode()) << "nginx refuses a missing client certificate";

  auto with = NKHTTPRequest::requestWithURL(url(nginx_->httpsURL("mutual", "/secure.txt")));
  with->setAllowCompressedResponse(false);
  // The certificate and key are given as PEM; the other identity fields are left empty.
  with->setClientCertificateIdentity(platform::net::TLSClientIdentity{client_->certificatePEM, client_->keyPEM, {}, std::nullopt, {}});
  with->startSynchronous();
  ASSERT_FALSE(with->error()) << with->error()->description();
  EXPECT_EQ(200, with->responseStatusCode());
  EXPECT_EQ("secret", with->responseString());

  // The same identity from a PKCS#12 file; a wrong pass phrase fails the
  // request with the stream's refusal, even with a connection kept alive
  // from the right one.
  const std::string file = courier::testing::pkcs12Of(*client_, {}, "parcel lockers");
  for (const char* passphrase : {"parcel lockers", "parcel"}) {
    SCOPED_TRACE(passphrase);
    auto fromFile = NKHTTPRequest::requestWithURL(url(nginx_->httpsURL("mutual", "/secure.txt")));
    fromFile->setAllowCompressedResponse(false);
    fromFile->setClientCertificateIdentity(platform::net::clientIdentityFromPKCS12(file, passphrase));
    fromFile->startSynchronous();
    // Only "parcel" is wrong, and the right phrase runs first.
    if (std::string(passphrase) == "parcel") {
      ASSERT_TRUE(fromFile->error());
      ASSERT_TRUE(fromFile->error()->underlyingError());
      EXPECT_EQ(platform::net::kTLSErrorClientIdentity, fromFile->error()->underlyingError()->code());
    } else {
      ASSERT_FALSE(fromFile->error()) << fromFile->error()->description();
      EXPECT_EQ("secret", fromFile->responseString());
    }
  }
}

}  // namespace
}  // namespace courier::http::testing
