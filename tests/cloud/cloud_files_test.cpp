// Cloud Files requests against our stand-in object store
// (tools/cloudfiles_standin), which checks the v1.0 login and the token.

#include <gtest/gtest.h>

#include <algorithm>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_cloud_files_container_request.h"
#include "cloud/nk_cloud_files_object_request.h"
#include "platform/base/user_defaults.h"
#include "tests/cloud/cloud_test_support.h"

namespace courier::cloud {
namespace {

using namespace courier::cloud::testing;

// One object store server per test binary, created on first use and never deleted, so its
// destructor does not run at exit and every test shares the same process, temp folder and journal.
class CloudFilesPeer {
 public:
  static CloudFilesPeer& get() {
    static CloudFilesPeer* peer = new CloudFilesPeer();
    return *peer;
  }
  // A port of 0 means none was read, which also covers a failed spawn.
  bool ok() const { return port_ != 0; }
  // Built from the port read at start-up; the fixture and the settings test both authenticate
  // against it.
  std::string authURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1.0"; }
  // Splits the journal file the server writes into lines; tests compare its length before and
  // after to prove whether any request reached the server. A trailing newline adds no empty line:
  // "a\nb\n" gives two entries, and a last line without a newline is still kept, since find
  // returning npos makes substr take the rest and moves start to the end.
  std::vector<std::string> journal() const {
    std::vector<std::string> lines;
    std::string text = courier::testing::readFile(dir_.file("journal"));
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

 private:
  // Peers::get() runs first so the shared peers exist before this server, as S3Peer does too. The
  // user and key passed here are the ones the fixture logs in with. A failed spawn or missing port
  // leaves port_ at 0, so ok() fails every test's SetUp, with the spawn error and the server's log
  // reported once here.
  CloudFilesPeer() : dir_("courier-cloudfiles") {
    (void)Peers::get();
    courier::testing::SpawnOptions options;
    options.logPath = dir_.file("standin.log");
    std::string error;
    process_ = Subprocess::spawn({"python3", COURIER_CLOUDFILES_STANDIN, "--port-file", dir_.file("port"), "--user",
                                  "courier", "--key", "api-key-1", "--journal", dir_.file("journal")},
                                 options, &error);
    if (process_) port_ = process_->waitForPortFile(dir_.file("port"));
    if (!port_) ADD_FAILURE() << "Cloud Files stand-in: " << error << courier::testing::readFile(options.logPath);
  }
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

class CloudFiles : public ::testing::Test {
 protected:
  // Every test logs in again with the right credentials, which also undoes a test that switched
  // the key or cleared the authentication address. authenticate returns an error only on failure,
  // so a false result means success.
  void SetUp() override {
    ASSERT_TRUE(CloudFilesPeer::get().ok());
    NKCloudFilesRequest::setAuthenticationURL(url(CloudFilesPeer::get().authURL()));
    NKCloudFilesRequest::setUsername(std::string("courier"));
    NKCloudFilesRequest::setApiKey(std::string("api-key-1"));
    ASSERT_FALSE(NKCloudFilesRequest::authenticate());
  }
  template <class T>
  std::shared_ptr<T> run(std::shared_ptr<T> request) {
    request->setTimeOutSeconds(kUnexercisedTimeOutSeconds);
    EXPECT_TRUE(runToEnd(request));
    EXPECT_FALSE(request->error()) << request->error()->description();
    return request;
  }
};

TEST_F(CloudFiles, AuthenticationKeepsTheSessionWhenRefused) {
  // The storage address comes back from the login reply on the same loopback port, with the
  // account path.
  std::string storage = NKCloudFilesRequest::storageURL().value_or("");
  EXPECT_EQ(storage, "http://127.0.0.1:" + std::to_string(url(CloudFilesPeer::get().authURL()).port().value_or(0)) +
                         "/v1/AUTH_test");
  // Only the lower-case form of the CDN header was sent.
  EXPECT_NE(NKCloudFilesRequest::cdnManagementURL().value_or("").find("/cdn/AUTH_test"), std::string::npos);
  EXPECT_TRUE(NKCloudFilesRequest::authToken().has_value());

  // A wrong key makes the login fail with an HTTP-level error, yet the storage address and token
  // from the earlier login are kept.
  NKCloudFilesRequest::setApiKey(std::string("wrong"));
  auto refused = NKCloudFilesRequest::authenticate();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain(), http::NKHTTPRequestErrorDomain);
  EXPECT_EQ(NKCloudFilesRequest::storageURL().value_or(""), storage);
  EXPECT_TRUE(NKCloudFilesRequest::authToken().has_value());
}

TEST_F(CloudFiles, ContainersAndObjectsRoundTrip) {
  // The space and plus in the container and the space, slash, question mark and hash in the object
  // name exercise escaping end to end. Bytes used is 5 + 8 + 1 = 14 for "hello", "12345678" and
  // "x".
  const std::string box = "my box+1";
  run(NKCloudFilesContainerRequest::createContainerRequest(box));
  NKCloudFilesObject note;
  note.name = "a b/c?d#e.txt";
  note.contentType = "text/plain";
  note.data = "hello";
  note.metadata = {{"Color", "blue"}};
  run(NKCloudFilesObjectRequest::putObjectRequestWithContainer(box, note));
  run(NKCloudFilesObjectRequest::putObjectRequestWithContainer(box, "other/x.txt", "text/plain", "12345678", {},
                                                               std::nullopt));
  // One byte is stored under huge.bin, yet the listing below expects 5000000000 bytes for it, a
  // size past 32 bits reported by the server.
  run(NKCloudFilesObjectRequest::putObjectRequestWithContainer(box, "huge.bin", "application/octet-stream", "x", {},
                                                               std::nullopt));

  auto info = run(NKCloudFilesObjectRequest::containerInfoRequest(box));
  EXPECT_EQ(info->containerObjectCount(), 3u);
  EXPECT_EQ(info->containerBytesUsed(), 14u);
  auto account = run(NKCloudFilesContainerRequest::accountInfoRequest());
  EXPECT_GE(account->containerCount(), 1u);

  auto containers = run(NKCloudFilesContainerRequest::listRequest())->containers();
  auto found = std::find_if(containers.begin(), containers.end(), [&](const auto& c) { return c.name == box; });
  ASSERT_NE(found, containers.end());
  EXPECT_EQ(found->count, 3u);

  // Arguments after the container are limit, marker, prefix and path; a limit of 0 adds no limit,
  // as the URL checks in ListingQueries show, and path "a b" returns only the note.
  auto inFolder = run(NKCloudFilesObjectRequest::listRequestWithContainer(box, 0, std::nullopt, std::nullopt,
                                                                          std::string("a b")))->objects();
  ASSERT_EQ(inFolder.size(), 1u);
  EXPECT_EQ(inFolder[0].name, note.name);
  EXPECT_EQ(inFolder[0].bytes, 5u);
  EXPECT_EQ(inFolder[0].contentType, "text/plain");
  EXPECT_TRUE(inFolder[0].lastModified.has_value());
  // Names come back in byte order, "a b/..." before "huge.bin" before "other/x.txt", so huge.bin
  // is index 1.
  auto all = run(NKCloudFilesObjectRequest::listRequestWithContainer(box))->objects();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].name, "huge.bin");
  EXPECT_EQ(all[1].bytes, 5000000000ull);
  // With a limit of 1 and marker huge.bin, only the name after the marker is returned.
  auto afterMarker = run(NKCloudFilesObjectRequest::listRequestWithContainer(box, 1, std::string("huge.bin"),
                                                                             std::nullopt, std::nullopt))->objects();
  ASSERT_EQ(afterMarker.size(), 1u);
  EXPECT_EQ(afterMarker[0].name, "other/x.txt");

  auto got = run(NKCloudFilesObjectRequest::getObjectRequestWithContainer(box, note.name))->object();
  EXPECT_EQ(got.name, note.name);
  EXPECT_EQ(got.data, "hello");
  EXPECT_EQ(got.bytes, 5u);
  EXPECT_EQ(got.contentType, "text/plain");
  EXPECT_EQ(got.hash, "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(got.metadata, (std::map<std::string, std::string>{{"Color", "blue"}}));
  EXPECT_TRUE(got.lastModified.has_value());

  // Posting metadata replaces it rather than merging: Color is gone afterwards and only Shape
  // remains.
  run(NKCloudFilesObjectRequest::postObjectRequestWithContainer(box, note.name, {{"Shape", "round"}}));
  auto head = run(NKCloudFilesObjectRequest::objectInfoRequest(box, note.name))->object();
  EXPECT_EQ(head.metadata, (std::map<std::string, std::string>{{"Shape", "round"}}));

  // Objects are deleted before their container.
  for (const auto& name : {note.name, std::string("other/x.txt"), std::string("huge.bin")}) {
    run(NKCloudFilesObjectRequest::deleteObjectRequestWithContainer(box, name));
  }
  run(NKCloudFilesContainerRequest::deleteContainerRequest(box));
}

// The object's name follows the storage path and its container, even when
// the container's name also stands earlier in the path.
TEST_F(CloudFiles, ObjectNameIsTakenAfterTheContainer) {
  // The storage path already begins with /v1 and the object name starts with v1 too, so the path
  // reads /v1/AUTH_test/v1/v1/deep.txt with "v1" three times.
  run(NKCloudFilesContainerRequest::createContainerRequest("v1"));
  run(NKCloudFilesObjectRequest::putObjectRequestWithContainer("v1", "v1/deep.txt", "text/plain", "x", {},
                                                               std::nullopt));
  auto got = run(NKCloudFilesObjectRequest::getObjectRequestWithContainer("v1", "v1/deep.txt"))->object();
  EXPECT_EQ(got.name, "v1/deep.txt");
}

TEST_F(CloudFiles, NamesThatCannotAddressOneThingAreRefusedBeforeSending) {
  // Empty names, and "." or ".." as a container or as any segment of an object name, are refused;
  // the CDN request follows the same rule.
  std::vector<std::shared_ptr<NKCloudFilesRequest>> requests = {
      NKCloudFilesContainerRequest::deleteContainerRequest(""),
      NKCloudFilesContainerRequest::deleteContainerRequest(".."),
      NKCloudFilesObjectRequest::deleteObjectRequestWithContainer("box", "a/../b"),
      NKCloudFilesObjectRequest::getObjectRequestWithContainer("box", "./x"),
      NKCloudFilesObjectRequest::getObjectRequestWithContainer(".", "x"),
      NKCloudFilesObjectRequest::getObjectRequestWithContainer("box", ""),
      NKCloudFilesCDNRequest::postRequestWithContainer(".."),
  };
  // The journal must not grow: each request ends with the invalid-name error without reaching the
  // server.
  auto before = CloudFilesPeer::get().journal().size();
  for (auto& request : requests) {
    ASSERT_TRUE(runToEnd(request));
    EXPECT_EQ(errorCode(*request), NKCloudFilesInvalidNameErrorType);
  }
  EXPECT_EQ(CloudFilesPeer::get().journal().size(), before);
}

// No address is built in: without one set or configured, authentication
// fails before any traffic and keeps the session; the setting supplies one.
TEST_F(CloudFiles, AuthenticationAddressIsSetOrConfiguredNeverBuiltIn) {
  // Both sources are cleared, the address set in code and the stored setting, so neither
  // authenticationURL nor the login request has one. The failure names the setting key in its
  // message, sends nothing and leaves the storage address as it was. A malformed setting also
  // yields no address, while a valid one is used and the login reaches the server. The setting is
  // removed at the end so later tests depend only on the address their SetUp sets.
  auto& settings = platform::base::UserDefaults::standardUserDefaults();
  std::string storage = NKCloudFilesRequest::storageURL().value_or("");
  NKCloudFilesRequest::setAuthenticationURL(std::nullopt);
  settings.removeObjectForKey(NKCloudFilesRequest::kAuthenticationURLSettingKey);
  EXPECT_FALSE(NKCloudFilesRequest::authenticationURL());
  EXPECT_FALSE(NKCloudFilesRequest::authenticationRequest()->url());
  auto before = CloudFilesPeer::get().journal().size();
  auto unconfigured = NKCloudFilesRequest::authenticate();
  ASSERT_TRUE(unconfigured);
  EXPECT_EQ(unconfigured->code(), NKCloudFilesNotConfiguredErrorType);
  EXPECT_NE(unconfigured->localizedDescription().find(NKCloudFilesRequest::kAuthenticationURLSettingKey),
            std::string::npos);
  EXPECT_EQ(CloudFilesPeer::get().journal().size(), before);
  EXPECT_EQ(NKCloudFilesRequest::storageURL().value_or(""), storage);

  settings.setString(NKCloudFilesRequest::kAuthenticationURLSettingKey, "not a url");
  EXPECT_FALSE(NKCloudFilesRequest::authenticationURL());
  settings.setString(NKCloudFilesRequest::kAuthenticationURLSettingKey, CloudFilesPeer::get().authURL());
  EXPECT_EQ(NKCloudFilesRequest::authenticationURL(), url(CloudFilesPeer::get().authURL()));
  EXPECT_FALSE(NKCloudFilesRequest::authenticate());
  EXPECT_GT(CloudFilesPeer::get().journal().size(), before);
  settings.removeObjectForKey(NKCloudFilesRequest::kAuthenticationURLSettingKey);
}

TEST_F(CloudFiles, ListingQueries) {
  // Only the built URLs and headers are checked; none of these requests is sent.
  std::string storage = NKCloudFilesRequest::storageURL().value_or("");
  std::string cdn = NKCloudFilesRequest::cdnManagementURL().value_or("");
  // Every query starts with format=xml. A limit of 0 and a missing marker add nothing; marker and
  // path are percent-escaped, so "&", "=", space and "/" become %26, %3D, %20 and %2F. Object
  // paths escape space and percent but keep the slash between segments.
  const std::pair<std::shared_ptr<NKCloudFilesRequest>, std::string> cases[] = {
      {NKCloudFilesObjectRequest::listRequestWithContainer("c"), storage + "/c?format=xml"},
      {NKCloudFilesObjectRequest::listRequestWithContainer("c", 0, std::nullopt, std::string("p"), std::nullopt),
       storage + "/c?format=xml"},
      {NKCloudFilesObjectRequest::listRequestWithContainer("c", 3, std::string("m&n=o p"), std::nullopt,
                                                           std::string("a/b")),
       storage + "/c?format=xml&limit=3&marker=m%26n%3Do%20p&path=a%2Fb"},
      {NKCloudFilesCDNRequest::listRequestWithLimit(5, std::nullopt, true), cdn + "?format=xml&limit=5"},
      {NKCloudFilesContainerRequest::listRequestWithLimit(0, std::string("x")), storage + "?format=xml&marker=x"},
      {NKCloudFilesObjectRequest::getObjectRequestWithContainer("my box", "a b/%.txt"),
       storage + "/my%20box/a%20b/%25.txt"},
  };
  for (const auto& [request, expected] : cases) {
    ASSERT_TRUE(request->url());
    EXPECT_EQ(request->url()->absoluteString(), expected);
    // Each request carries the current session token; a missing token is compared with "?" so it
    // cannot pass as an empty header.
    EXPECT_EQ(request->requestHeaders()["X-Auth-Token"], NKCloudFilesRequest::authToken().value_or("?"));
  }
}

TEST_F(CloudFiles, CDNSettingsAndListing) {
  run(NKCloudFilesContainerRequest::createContainerRequest("public"));
  // Enabling with a TTL of 900 makes the container report CDN enabled with that TTL and both
  // addresses.
  auto enable = run(NKCloudFilesCDNRequest::putRequestWithContainer("public", 900));
  EXPECT_EQ(enable->containerName().value_or(""), "public");
  auto info = run(NKCloudFilesCDNRequest::containerInfoRequest("public"));
  EXPECT_TRUE(info->cdnEnabled());
  EXPECT_EQ(info->cdnTTL(), 900u);
  EXPECT_EQ(info->cdnURI(), "http://cdn.example.invalid/public");
  EXPECT_EQ(info->cdnSSLURI(), "https://ssl.example.invalid/public");

  // Disabling with a TTL of 0 leaves the stored TTL at 900, as the listing shows; re-enabling with
  // 60 does change it.
  run(NKCloudFilesCDNRequest::postRequestWithContainer("public", false, 0));
  EXPECT_FALSE(run(NKCloudFilesCDNRequest::containerInfoRequest("public"))->cdnEnabled());
  auto listed = run(NKCloudFilesCDNRequest::listRequest())->containers();
  auto found = std::find_if(listed.begin(), listed.end(), [](const auto& c) { return c.name == "public"; });
  ASSERT_NE(found, listed.end());
  EXPECT_FALSE(found->cdnEnabled);
  EXPECT_EQ(found->ttl, 900u);
  EXPECT_EQ(found->cdnURL, "http://cdn.example.invalid/public");

  run(NKCloudFilesCDNRequest::postRequestWithContainer("public", true, 60));
  auto again = run(NKCloudFilesCDNRequest::listRequest())->containers();
  found = std::find_if(again.begin(), again.end(), [](const auto& c) { return c.name == "public"; });
  ASSERT_NE(found, again.end());
  EXPECT_TRUE(found->cdnEnabled);
  EXPECT_EQ(found->ttl, 60u);
}

}  // namespace
}  // namespace courier::cloud
