// Credential storage: defaults per protection space, session against
// permanent persistence, and a saved file that only its owner can read.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/net/credential_storage.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

using courier::testing::TempDir;

const ProtectionSpace kServer = ProtectionSpace::forServer("Api.Example", 443, "HTTPS", "depot");
const ProtectionSpace kProxy = ProtectionSpace::forProxy("proxy.example", 3128, "HTTP", "gate");

TEST(ProtectionSpace, EqualityFollowsEveryPart) {
  EXPECT_EQ(kServer, ProtectionSpace::forServer("api.example", 443, "https", "depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 443, "http", "depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 8443, "https", "depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 443, "https", "Depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 443, "https", "depot", kAuthenticationMethodNTLM));
  EXPECT_FALSE(kServer == ProtectionSpace::forProxy("api.example", 443, "HTTPS", "depot"));
  // Texts that would run together in a naive key stay apart.
  EXPECT_FALSE(ProtectionSpace::forServer("a", 1, "b", "c|d") == ProtectionSpace::forServer("a", 1, "b|c", "d"));
  EXPECT_TRUE(kProxy.isProxy());
  EXPECT_TRUE(kProxy.protocol().empty());
}

TEST(CredentialStorage, DefaultCredentialPerSpace) {
  CredentialStorage storage("");
  EXPECT_FALSE(storage.defaultCredential(kServer));
  ASSERT_TRUE(storage.setDefaultCredential({"ann", "one", CredentialPersistence::kForSession}, kServer));
  ASSERT_TRUE(storage.setDefaultCredential({"bob", "two", CredentialPersistence::kForSession}, kServer));
  ASSERT_TRUE(storage.setDefaultCredential({"pat", "three", CredentialPersistence::kForSession}, kProxy));
  EXPECT_EQ(storage.defaultCredential(kServer)->user, "bob");
  EXPECT_EQ(storage.defaultCredential(kProxy)->password, "three");
  ASSERT_EQ(storage.credentials(kServer).size(), 2u);
  EXPECT_EQ(storage.credentials(kServer)[0].user, "bob");

  // Same user again replaces the password.
  storage.setDefaultCredential({"bob", "new", CredentialPersistence::kForSession}, kServer);
  EXPECT_EQ(storage.defaultCredential(kServer)->password, "new");
  EXPECT_EQ(storage.credentials(kServer).size(), 2u);

  storage.removeCredential({"bob", "", CredentialPersistence::kForSession}, kServer);
  EXPECT_FALSE(storage.defaultCredential(kServer));
  EXPECT_EQ(storage.credentials(kServer).size(), 1u);

  // "None" is used once and never kept.
  storage.setDefaultCredential({"once", "x", CredentialPersistence::kNone}, kProxy);
  EXPECT_EQ(storage.defaultCredential(kProxy)->user, "pat");
}

TEST(CredentialStorage, PermanentCredentialsSurviveAndSessionOnesDoNot) {
  TempDir dir("courier-credentials");
  const std::string file = dir.path() + "/Library/Credentials/credentials.json";
  {
    CredentialStorage storage(file);
    ASSERT_TRUE(storage.setDefaultCredential({"keep", "pa\"ss\nword", CredentialPersistence::kPermanent}, kServer));
    ASSERT_TRUE(storage.setDefaultCredential({"forget", "x", CredentialPersistence::kForSession}, kProxy));
    ASSERT_TRUE(storage.setDefaultCredential({"proxy", "y", CredentialPersistence::kPermanent}, kProxy));
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() + "/Library/Credentials").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  CredentialStorage reopened(file);
  auto server = reopened.defaultCredential(kServer);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->user, "keep");
  EXPECT_EQ(server->password, "pa\"ss\nword");
  EXPECT_EQ(server->persistence, CredentialPersistence::kPermanent);
  ASSERT_EQ(reopened.credentials(kProxy).size(), 1u);
  EXPECT_EQ(reopened.defaultCredential(kProxy)->user, "proxy");

  reopened.removeCredential(*server, kServer);
  CredentialStorage third(file);
  EXPECT_FALSE(third.defaultCredential(kServer));
  EXPECT_TRUE(third.defaultCredential(kProxy));
}

TEST(CredentialStorage, RemovingSessionCredentialsKeepsPermanentOnes) {
  CredentialStorage storage("");
  storage.setDefaultCredential({"p", "1", CredentialPersistence::kPermanent}, kServer);
  storage.setDefaultCredential({"s", "2", CredentialPersistence::kForSession}, kServer);
  storage.removeSessionCredentials();
  ASSERT_EQ(storage.credentials(kServer).size(), 1u);
  EXPECT_EQ(storage.credentials(kServer)[0].user, "p");
  EXPECT_FALSE(storage.defaultCredential(kServer));  // the default was the session one
}

TEST(CredentialStorage, DamagedOrLooseFilesAreHandled) {
  TempDir dir("courier-credentials");
  const std::string damaged = dir.writeFile("damaged.json", "{\"spaces\": [ {\"host\": 5, ");
  CredentialStorage fromDamaged(damaged);
  EXPECT_FALSE(fromDamaged.defaultCredential(kServer));  // no crash, empty

  const std::string loose = dir.writeFile(
      "loose.json",
      "{\"version\":1,\"spaces\":[{\"host\":\"api.example\",\"port\":443,\"protocol\":\"https\",\"proxyType\":\"\","
      "\"realm\":\"depot\",\"method\":\"Default\",\"default\":\"u\",\"credentials\":[{\"user\":\"u\","
      "\"password\":\"p\"},{\"user\":7}]}]}");
  ::chmod(loose.c_str(), 0644);
  CredentialStorage fromLoose(loose);
  ASSERT_TRUE(fromLoose.defaultCredential(kServer));
  EXPECT_EQ(fromLoose.credentials(kServer).size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(loose.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // tightened on reading
}

}  // namespace
}  // namespace platform::net
