// Credential storage: defaults per protection space, session against
// permanent persistence, kept in the protected item store, and a store that
// cannot be read is never saved over.

#include <gtest/gtest.h>

#include "platform/net/credential_storage.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

using courier::testing::TempDir;

// Host and protocol are given in mixed case here, and the equality checks below show that neither
// case counts.
const ProtectionSpace kServer = ProtectionSpace::forServer("Api.Example", 443, "HTTPS", "depot");
const ProtectionSpace kProxy = ProtectionSpace::forProxy("proxy.example", 3128, "HTTP", "gate");

// Host and protocol compare without regard to case, and port, realm, authentication method and
// server-or-proxy kind all count. The realm is compared with case, so "Depot" differs from
// "depot".
TEST(ProtectionSpace, EqualityFollowsEveryPart) {
  EXPECT_EQ(kServer, ProtectionSpace::forServer("api.example", 443, "https", "depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 443, "http", "depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 8443, "https", "depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 443, "https", "Depot"));
  EXPECT_FALSE(kServer == ProtectionSpace::forServer("api.example", 443, "https", "depot", kAuthenticationMethodNTLM));
  EXPECT_FALSE(kServer == ProtectionSpace::forProxy("api.example", 443, "HTTPS", "depot"));
  // Texts that would run together in a naive key stay apart.
  EXPECT_FALSE(ProtectionSpace::forServer("a", 1, "b", "c|d") == ProtectionSpace::forServer("a", 1, "b|c", "d"));
  // A proxy space takes its third argument as something other than the protocol, so protocol()
  // stays empty.
  EXPECT_TRUE(kProxy.isProxy());
  EXPECT_TRUE(kProxy.protocol().empty());
}

TEST(CredentialStorage, DefaultCredentialPerSpace) {
  // With no item store, only session credentials can be kept, and these sets still succeed.
  CredentialStorage storage(nullptr);
  EXPECT_FALSE(storage.defaultCredential(kServer));
  ASSERT_TRUE(storage.setDefaultCredential({"ann", "one", CredentialPersistence::kForSession}, kServer));
  ASSERT_TRUE(storage.setDefaultCredential({"bob", "two", CredentialPersistence::kForSession}, kServer));
  ASSERT_TRUE(storage.setDefaultCredential({"pat", "three", CredentialPersistence::kForSession}, kProxy));
  // The most recent setDefaultCredential for a space wins. Each space keeps its own default.
  EXPECT_EQ(storage.defaultCredential(kServer)->user, "bob");
  EXPECT_EQ(storage.defaultCredential(kProxy)->password, "three");
  ASSERT_EQ(storage.credentials(kServer).size(), 2u);
  // The current default, bob, is first in the list.
  EXPECT_EQ(storage.credentials(kServer)[0].user, "bob");

  // Same user again replaces the password.
  storage.setDefaultCredential({"bob", "new", CredentialPersistence::kForSession}, kServer);
  EXPECT_EQ(storage.defaultCredential(kServer)->password, "new");
  // The count stays at 2 because credentials are keyed by user within a space.
  EXPECT_EQ(storage.credentials(kServer).size(), 2u);

  // Removal matches by user alone. The empty password here still removes bob's entry.
  storage.removeCredential({"bob", "", CredentialPersistence::kForSession}, kServer);
  // Removing the default leaves the space with no default. The remaining "ann" is not promoted.
  EXPECT_FALSE(storage.defaultCredential(kServer));
  EXPECT_EQ(storage.credentials(kServer).size(), 1u);

  // "None" is used once and never kept.
  storage.setDefaultCredential({"once", "x", CredentialPersistence::kNone}, kProxy);
  EXPECT_EQ(storage.defaultCredential(kProxy)->user, "pat");
}

TEST(CredentialStorage, PermanentCredentialsSurviveAndSessionOnesDoNot) {
  TempDir dir("courier-credentials");
  // The storage objects below share this one store, so anything a later instance sees was written
  // to it and read back.
  auto store = device::ProtectedItemStore::openFile(dir.path() + "/items.plist");
  {
    // Scoped so that this instance is gone before the reopen, which then has to read everything
    // from the store.
    CredentialStorage storage(store.get());
    // The quote and newline in the password check that it is escaped on the way into the store and
    // comes back byte for byte.
    ASSERT_TRUE(storage.setDefaultCredential({"keep", "pa\"ss\nword", CredentialPersistence::kPermanent}, kServer));
    ASSERT_TRUE(storage.setDefaultCredential({"forget", "x", CredentialPersistence::kForSession}, kProxy));
    ASSERT_TRUE(storage.setDefaultCredential({"proxy", "y", CredentialPersistence::kPermanent}, kProxy));
  }
  CredentialStorage reopened(store.get());
  auto server = reopened.defaultCredential(kServer);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->user, "keep");
  EXPECT_EQ(server->password, "pa\"ss\nword");
  EXPECT_EQ(server->persistence, CredentialPersistence::kPermanent);
  // Only the permanent "proxy" comes back. The session "forget" was never written, although it was
  // set first.
  ASSERT_EQ(reopened.credentials(kProxy).size(), 1u);
  EXPECT_EQ(reopened.defaultCredential(kProxy)->user, "proxy");

  // Removing a permanent credential also takes it out of the store, so a fresh instance no longer
  // sees it. The other space's credential stays.
  reopened.removeCredential(*server, kServer);
  CredentialStorage third(store.get());
  EXPECT_FALSE(third.defaultCredential(kServer));
  EXPECT_TRUE(third.defaultCredential(kProxy));
}

// A store whose reads fail until told otherwise (a keyring that locked the
// item) while writes would still go through.
class UnreadableStore final : public device::ProtectedItemStore {
 public:
  // Set to false to let reads through. Writes ignore this flag.
  bool unreadable = true;
  // A single slot for every service and account, because the names passed to the hooks are
  // ignored.
  base::Bytes item;

  bool isEncrypted() const override { return true; }

 protected:
  base::ErrorOr<std::optional<base::Bytes>> readSecret(const std::string&, const std::string&) override {
    if (unreadable) {
      return base::Error(device::ProtectedItemErrorDomain,
                         static_cast<int>(device::ProtectedItemErrorCode::KeyringRefused), "locked");
    }
    // An empty slot still comes back as present, with empty bytes.
    return std::optional<base::Bytes>(item);
  }
  std::optional<base::Error> writeSecret(const std::string&, const std::string&, const base::Bytes& bytes) override {
    item = bytes;
    return std::nullopt;
  }
  std::optional<base::Error> deleteSecret(const std::string&, const std::string&) override {
    item.clear();
    return std::nullopt;
  }
};

TEST(CredentialStorage, UnreadableStoreIsNeverSavedOver) {
  UnreadableStore store;
  // Readable at first, so the writer can save a credential before the store locks.
  store.unreadable = false;
  {
    CredentialStorage writer(&store);
    ASSERT_TRUE(writer.setDefaultCredential({"saved", "1", CredentialPersistence::kPermanent}, kProxy));
  }
  store.unreadable = true;
  // A copy of the saved bytes, used to prove that the failed save below leaves them untouched.
  const base::Bytes before = store.item;
  CredentialStorage storage(&store);
  // A failed read gives no default rather than an error.
  EXPECT_FALSE(storage.defaultCredential(kProxy));
  // Not saved (that would replace the unread credentials), kept for the session.
  EXPECT_FALSE(storage.setDefaultCredential({"new", "2", CredentialPersistence::kPermanent}, kServer));
  EXPECT_EQ(store.item, before);
  EXPECT_EQ(storage.defaultCredential(kServer)->user, "new");
  // Readable again: the saved credential comes back beside the new one, and
  // the next save keeps both.
  store.unreadable = false;
  // The store is read again on a later lookup, so a failed read is not remembered for good.
  EXPECT_EQ(storage.defaultCredential(kProxy)->user, "saved");
  ASSERT_TRUE(storage.setDefaultCredential({"new", "3", CredentialPersistence::kPermanent}, kServer));
  // A fresh instance reads only the store, so both entries must have been written by the save on
  // the line above.
  CredentialStorage reopened(&store);
  EXPECT_EQ(reopened.defaultCredential(kProxy)->user, "saved");
  EXPECT_EQ(reopened.defaultCredential(kServer)->password, "3");
}

TEST(CredentialStorage, DamagedItemIsHandled) {
  TempDir dir("courier-credentials");
  auto store = device::ProtectedItemStore::openFile(dir.path() + "/items.plist");
  // Truncated JSON with a number where a host string is expected.
  const std::string damaged = "{\"spaces\": [ {\"host\": 5, ";
  // setSecret returns an error only on failure, so ASSERT_FALSE checks that the write went
  // through.
  ASSERT_FALSE(store->setSecret(CredentialStorage::kItemService, CredentialStorage::kItemAccount,
                                base::Bytes(damaged.begin(), damaged.end())));
  CredentialStorage fromDamaged(store.get());
  EXPECT_FALSE(fromDamaged.defaultCredential(kServer));  // no crash, empty

  // Well formed, with lowercase host and protocol that still match kServer. The second credential
  // has a numeric user.
  const std::string loose =
      "{\"version\":1,\"spaces\":[{\"host\":\"api.example\",\"port\":443,\"protocol\":\"https\",\"proxyType\":\"\","
      "\"realm\":\"depot\",\"method\":\"Default\",\"default\":\"u\",\"credentials\":[{\"user\":\"u\","
      "\"password\":\"p\"},{\"user\":7}]}]}";
  ASSERT_FALSE(store->setSecret(CredentialStorage::kItemService, CredentialStorage::kItemAccount,
                                base::Bytes(loose.begin(), loose.end())));
  CredentialStorage fromLoose(store.get());
  ASSERT_TRUE(fromLoose.defaultCredential(kServer));
  // The entry with user 7 is dropped while the rest of the space loads.
  EXPECT_EQ(fromLoose.credentials(kServer).size(), 1u);
}

}  // namespace
}  // namespace platform::net
