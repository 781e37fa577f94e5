// The protected item store over a real keyring (gnome-keyring on a private
// D-Bus session) and over its private-file fallback: the same contract for
// both, then what each backend adds (file modes and damaged files; a locked
// or vanished keyring).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/base/log.h"
#include "platform/device/protected_item_store.h"
#include "tests/fuzz/binary_list_builder.h"
#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using courier::testing::KeyringSession;
using courier::testing::TempDir;

const base::Bytes kSecret = {'p', 0, 'w', 0xff, '\n'};

std::int64_t codeOf(const std::optional<base::Error>& error) { return error ? error->code() : 0; }
std::int64_t code(ProtectedItemErrorCode c) { return static_cast<std::int64_t>(c); }

enum class Backend { kFile, kKeyring };

class ProtectedItemStoreContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kFile) {
      store_ = ProtectedItemStore::openFile(dir_.file("Keychains/items.plist"));
      return;
    }
    std::string why;
    if (!KeyringSession::shared(&why)) GTEST_SKIP() << "no test keyring: " << why;
    store_ = ProtectedItemStore::openKeyring(dir_.file("Keychains/items.plist"));
    ASSERT_TRUE(store_) << "the keyring on the test bus was not found";
    // Items of earlier tests share the keyring: start from a known state.
    for (const char* account : {"a", "b", ""}) store_->removeSecret("courier.test", account);
  }

  TempDir dir_{"courier-items"};
  std::unique_ptr<ProtectedItemStore> store_;
};

TEST_P(ProtectedItemStoreContract, SecretsAreKeptByServiceAndAccount) {
  EXPECT_EQ(store_->isEncrypted(), GetParam() == Backend::kKeyring);
  auto missing = store_->secret("courier.test", "a");
  ASSERT_TRUE(missing.ok()) << missing.error().description();
  EXPECT_FALSE(missing.value());

  ASSERT_FALSE(store_->setSecret("courier.test", "a", kSecret));
  ASSERT_FALSE(store_->setSecret("courier.test", "b", {'x'}));
  ASSERT_FALSE(store_->setSecret("courier.test", "", {}));  // an empty account and an empty secret are items too
  EXPECT_EQ(*store_->secret("courier.test", "a").value(), kSecret);
  EXPECT_EQ(*store_->secret("courier.test", "b").value(), base::Bytes{'x'});
  ASSERT_TRUE(store_->secret("courier.test", "").value());
  EXPECT_TRUE(store_->secret("courier.test", "").value()->empty());
  EXPECT_FALSE(store_->secret("courier.other", "a").value());

  ASSERT_FALSE(store_->setSecret("courier.test", "a", {'n', 'e', 'w'}));  // replaces
  EXPECT_EQ(*store_->secret("courier.test", "a").value(), (base::Bytes{'n', 'e', 'w'}));

  ASSERT_FALSE(store_->removeSecret("courier.test", "a"));
  EXPECT_FALSE(store_->secret("courier.test", "a").value());
  EXPECT_FALSE(store_->removeSecret("courier.test", "a"));  // already gone: fine
  EXPECT_TRUE(store_->secret("courier.test", "b").value());

  EXPECT_EQ(codeOf(store_->setSecret("", "a", kSecret)), code(ProtectedItemErrorCode::InvalidItem));
}

TEST_P(ProtectedItemStoreContract, ArchivedObjectsRoundTripAndForeignBytesAreNamed) {
  base::Dictionary record;
  record.set("identifier", "1F2E");
  record.set("count", 3);
  ASSERT_FALSE(store_->setObject("courier.test", "a", base::Value(record)));
  auto back = store_->object("courier.test", "a");
  ASSERT_TRUE(back.ok() && back.value());
  EXPECT_EQ((**back)["identifier"].stringValue(), "1F2E");
  EXPECT_EQ((**back)["count"].intValue(), 3);

  ASSERT_FALSE(store_->setSecret("courier.test", "b", {'n', 'o', 't'}));
  auto foreign = store_->object("courier.test", "b");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().code(), code(ProtectedItemErrorCode::InvalidItem));
  EXPECT_TRUE(store_->secret("courier.test", "b").value());  // left as it was
  EXPECT_FALSE(store_->object("courier.test", "missing").value());
}

INSTANTIATE_TEST_SUITE_P(Backends, ProtectedItemStoreContract, ::testing::Values(Backend::kFile, Backend::kKeyring),
                         [](const auto& info) { return info.param == Backend::kFile ? "File" : "Keyring"; });

TEST(ProtectedItemFile, OnlyTheOwnerCanReadIt) {
  TempDir dir("courier-items");
  const std::string path = dir.file("Library/Keychains/items.plist");
  auto store = ProtectedItemStore::openFile(path);
  ASSERT_FALSE(store->setSecret("s", "a", kSecret));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.file("Library/Keychains").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second store on the same file (another process) sees the item.
  EXPECT_EQ(*ProtectedItemStore::openFile(path)->secret("s", "a").value(), kSecret);
}

TEST(ProtectedItemFile, DamagedFileIsSetAsideNotOverwritten) {
  TempDir dir("courier-items");
  const std::string path = dir.writeFile("items.plist", "bplist00 torn");
  auto store = ProtectedItemStore::openFile(path);
  EXPECT_FALSE(store->secret("s", "a").value());
  EXPECT_EQ(courier::testing::readFile(path + ".damaged"), "bplist00 torn");
  ASSERT_FALSE(store->setSecret("s", "a", kSecret));
  EXPECT_EQ(*store->secret("s", "a").value(), kSecret);
  // A second damaged file gets a copy of its own; the first copy stays.
  dir.writeFile("items.plist", "bplist00 torn again");
  EXPECT_FALSE(store->secret("s", "a").value());
  EXPECT_EQ(courier::testing::readFile(path + ".damaged"), "bplist00 torn");
  EXPECT_EQ(courier::testing::readFile(path + ".damaged-2"), "bplist00 torn again");
}

// Files that must not hang, exhaust or crash a secret read: each read returns,
// refusing or setting the file aside.
TEST(ProtectedItemFile, HostileFilesAreRefusedAndTheReadReturns) {
  TempDir dir("courier-items");
  const std::string path = dir.file("items.plist");

  // A FIFO in the file's place: nobody ever writes to it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto fromFifo = ProtectedItemStore::openFile(path)->secret("s", "a");
  ASSERT_FALSE(fromFifo.ok());
  EXPECT_EQ(fromFifo.error().code(), code(ProtectedItemErrorCode::StoreUnreadable));
  ::unlink(path.c_str());

  // A shared subtree with a reference past the object table at its end.
  const std::uint64_t peakBefore = courier::fuzz::peakResidentBytes();
  for (int levels : {4, 16, 22}) {
    SCOPED_TRACE(::testing::Message() << levels << " levels");
    const auto bomb = courier::fuzz::doublingList(levels, 1, true);
    dir.writeFile("items.plist", std::string(bomb.begin(), bomb.end()));
    auto read = ProtectedItemStore::openFile(path)->secret("s", "a");
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value());
    EXPECT_FALSE(std::filesystem::exists(path)) << "set aside";
    EXPECT_LT(courier::fuzz::peakResidentBytes() - peakBefore, courier::fuzz::kRefusalPeakGrowth);
  }
}

TEST(ProtectedItemFile, UnwritableFolderGivesNamedError) {
  TempDir dir("courier-items");
  const std::string notAFolder = dir.writeFile("box", "a file where the folder should be");
  auto store = ProtectedItemStore::openFile(notAFolder + "/items.plist");
  EXPECT_EQ(codeOf(store->setSecret("s", "a", kSecret)), code(ProtectedItemErrorCode::StoreUnwritable));
  EXPECT_EQ(courier::testing::readFile(notAFolder), "a file where the folder should be");
}

// Leaves the keyring running and unlocked for the tests that follow.
TEST(ProtectedItemKeyring, WhatALockedOrVanishedKeyringDoesNotKeepTheFileKeeps) {
  std::string why;
  KeyringSession* session = KeyringSession::shared(&why);
  if (!session) GTEST_SKIP() << "no test keyring: " << why;
  TempDir dir("courier-items");
  const std::string file = dir.file("Keychains/items.plist");
  auto store = ProtectedItemStore::openKeyring(file);
  ASSERT_TRUE(store);
  ASSERT_FALSE(store->setSecret("courier.keep", "k", kSecret));
  store->waitForPendingWrites();
  // The keyring took it: nothing in clear.
  EXPECT_FALSE(ProtectedItemStore::openFile(file)->secret("courier.keep", "k").value());

  // Locked (the user's screen lock): reads are refused, never prompted for;
  // a write goes to the file and is read back from there.
  ASSERT_TRUE(session->lockAll());
  auto locked = store->secret("courier.keep", "k");
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().code(), code(ProtectedItemErrorCode::KeyringRefused));
  EXPECT_FALSE(store->setSecret("courier.keep", "k", {'x'}));
  store->waitForPendingWrites();
  EXPECT_EQ(*ProtectedItemStore::openFile(file)->secret("courier.keep", "k").value(), base::Bytes{'x'});
  EXPECT_EQ(*store->secret("courier.keep", "k").value(), base::Bytes{'x'});

  // Gone mid-session: the same, and a missing item is named unavailable.
  session->stopKeyring();
  auto gone = store->secret("courier.keep", "missing");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().code(), code(ProtectedItemErrorCode::KeyringUnavailable));
  EXPECT_FALSE(store->setSecret("courier.keep", "k", {'y'}));
  store->waitForPendingWrites();
  EXPECT_EQ(*store->secret("courier.keep", "k").value(), base::Bytes{'y'});

  // Back again (unlocked at login): the same store reaches it; the next
  // write lands there and the clear copy goes.
  ASSERT_TRUE(session->startKeyring(&why)) << why;
  ASSERT_FALSE(store->setSecret("courier.keep", "k", {'z'}));
  store->waitForPendingWrites();
  EXPECT_FALSE(ProtectedItemStore::openFile(file)->secret("courier.keep", "k").value());
  auto back = store->secret("courier.keep", "k");
  ASSERT_TRUE(back.ok()) << back.error().description();
  ASSERT_TRUE(back.value());
  EXPECT_EQ(**back, base::Bytes{'z'});
}

}  // namespace
}  // namespace platform::device
