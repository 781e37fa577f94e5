// The keyring store against a desktop keyring that prompts (a stand-in
// Secret Service on a private bus): a prompt never holds up the caller, and
// an item the keyring does not keep (prompt unanswered, dismissed, or no
// default collection to keep it in) is kept in the private file, where the
// next start finds it. Without a session bus no bus is launched.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/device/protected_item_store.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/secret_service_standin.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using courier::testing::SecretServiceStandIn;
using courier::testing::TempDir;
using Behaviour = SecretServiceStandIn::Behaviour;

const base::Bytes kPassword = {'1', '2', '3', '4', '5', '6'};

struct Case {
  const char* name;
  Behaviour behaviour;
};

class KeyringThatRefuses : public ::testing::TestWithParam<Case> {};

TEST_P(KeyringThatRefuses, PasswordIsKeptInThePrivateFileAndSurvivesARestart) {
  std::string why;
  auto keyring = SecretServiceStandIn::start(GetParam().behaviour, &why);
  if (!keyring) GTEST_SKIP() << why;
  TempDir home("courier-items");
  const std::string file = home.file("Library/Keychains/items.plist");
  {
    auto store = ProtectedItemStore::openKeyring(file);  // the production wait: a minute
    ASSERT_TRUE(store) << "the stand-in keyring was not found";
    ASSERT_FALSE(store->setSecret("courier.login", "13800138000", kPassword));
    // The caller is back while the keyring's prompt is (or was) up, and
    // reads what it stored.
    ASSERT_TRUE(keyring->waitForPrompts(1));
    EXPECT_EQ(*store->secret("courier.login", "13800138000").value(), kPassword);
    if (GetParam().behaviour == Behaviour::kPromptNeverAnswered) {
      store->settle();  // the application ends; the deadline has its own test
      EXPECT_EQ(keyring->promptsDismissed(), 1) << "the unanswered prompt was left on the desktop";
    }
    store->waitForPendingWrites();
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The next start: a new store over the same keyring and file.
  auto restarted = ProtectedItemStore::openKeyring(file);
  ASSERT_TRUE(restarted);
  auto read = restarted->secret("courier.login", "13800138000");
  ASSERT_TRUE(read.ok()) << read.error().description();
  ASSERT_TRUE(read.value());
  EXPECT_EQ(**read, kPassword);
  // Removed, it is gone from the file at once.
  ASSERT_FALSE(restarted->removeSecret("courier.login", "13800138000"));
  EXPECT_FALSE(ProtectedItemStore::openFile(file)->secret("courier.login", "13800138000").value());
  EXPECT_FALSE(restarted->secret("courier.login", "13800138000").value());
  restarted->waitForPendingWrites();
}

INSTANTIATE_TEST_SUITE_P(Desktops, KeyringThatRefuses,
                         ::testing::Values(Case{"PromptNeverAnswered", Behaviour::kPromptNeverAnswered},
                                           Case{"PromptDismissed", Behaviour::kPromptDismissed},
                                           Case{"NoDefaultCollection", Behaviour::kNoDefaultCollection}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyring whose prompts are never answered, and a private file beside it.
class KeyringPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    keyring = SecretServiceStandIn::start(Behaviour::kPromptNeverAnswered, &why);
    if (!keyring) GTEST_SKIP() << why;
  }

  // The store over them; the production wait (a minute) unless told.
  std::unique_ptr<ProtectedItemStore> openStore(KeyringOptions options = {}) {
    auto store = ProtectedItemStore::openKeyring(file, options);
    EXPECT_TRUE(store) << "the stand-in keyring was not found";
    return store;
  }

  std::optional<base::Bytes> inFile(const std::string& account) {
    return ProtectedItemStore::openFile(file)->secret("courier.login", account).value();
  }

  std::unique_ptr<SecretServiceStandIn> keyring;
  TempDir home{"courier-items"};
  const std::string file = home.file("items.plist");
};

// An unanswered prompt is given up after the deadline: the item goes to the
// file and no prompt is left on the desktop.
TEST_F(KeyringPrompt, AnUnansweredPromptIsGivenUpAtTheDeadline) {
  auto store = openStore(KeyringOptions{std::chrono::milliseconds(1500)});
  ASSERT_TRUE(store);
  ASSERT_FALSE(store->setSecret("courier.login", "a", kPassword));
  store->waitForPendingWrites();
  EXPECT_EQ(inFile("a"), kPassword);
  EXPECT_EQ(keyring->promptsDismissed(), keyring->promptsShown());
}

// A store destroyed while a prompt is up keeps the item in the file.
TEST_F(KeyringPrompt, StoreGoingWhileAPromptIsUpKeepsTheItemInTheFile) {
  {
    auto store = openStore();
    ASSERT_TRUE(store);
    ASSERT_FALSE(store->setSecret("courier.login", "a", kPassword));
    ASSERT_FALSE(store->setSecret("courier.login", "b", kPassword));
    ASSERT_TRUE(keyring->waitForPrompts(1));
  }
  EXPECT_EQ(inFile("a"), kPassword);
  EXPECT_EQ(inFile("b"), kPassword);
}

// As the process ends, what waits on a prompt goes to the file at once; a
// later write tries the keyring again.
TEST_F(KeyringPrompt, SettlingPutsWhatWaitsOnAPromptInTheFile) {
  auto store = openStore();
  ASSERT_TRUE(store);
  ASSERT_FALSE(store->setSecret("courier.login", "a", kPassword));
  ASSERT_TRUE(keyring->waitForPrompts(1));
  store->settle();
  EXPECT_EQ(inFile("a"), kPassword);
  EXPECT_EQ(keyring->promptsDismissed(), 1);
  ASSERT_FALSE(store->setSecret("courier.login", "b", kPassword));
  EXPECT_TRUE(keyring->waitForPrompts(2)) << "the keyring is asked again";
  store->settle();
  EXPECT_TRUE(inFile("b"));
}

// A login saved in the keyring, which was locked since (a screen lock, a
// reboot): a plain read never prompts and names the lock; asked to unlock,
// the store shows the keyring's unlock prompt on its own thread and reads
// the item when the user unlocks it, or names the refusal. Nothing stored
// changes either way.
struct LockedCase {
  const char* name;
  Behaviour behaviour;
  bool unlocks;
};

class LockedKeyring : public ::testing::TestWithParam<LockedCase> {};

TEST_P(LockedKeyring, UnlockingAsksTheKeyringOffTheCallersThread) {
  std::string why;
  auto keyring = SecretServiceStandIn::start(GetParam().behaviour, &why, {"courier.login", "13800138000", "123456"});
  if (!keyring) GTEST_SKIP() << why;
  TempDir home("courier-items");
  const std::string file = home.file("items.plist");
  auto store = ProtectedItemStore::openKeyring(file);
  ASSERT_TRUE(store) << "the stand-in keyring was not found";

  auto locked = store->secret("courier.login", "13800138000");
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().code(), static_cast<std::int64_t>(ProtectedItemErrorCode::KeyringRefused));
  EXPECT_EQ(keyring->promptsShown(), 0) << "a plain read prompted";

  std::mutex mutex;
  std::condition_variable answered;
  std::optional<base::ErrorOr<std::optional<base::Bytes>>> answer;
  std::thread::id answeredOn;
  store->unlockSecret("courier.login", "13800138000", [&](base::ErrorOr<std::optional<base::Bytes>> result) {
    std::lock_guard lock(mutex);
    answer.emplace(std::move(result));
    answeredOn = std::this_thread::get_id();
    answered.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return answer.has_value(); }));
  }
  EXPECT_NE(answeredOn, std::this_thread::get_id());
  EXPECT_EQ(keyring->promptsShown(), 1) << "the keyring's unlock prompt was shown once";
  if (GetParam().unlocks) {
    ASSERT_TRUE(answer->ok()) << answer->error().description();
    ASSERT_TRUE(answer->value());
    EXPECT_EQ(*answer->value(), (base::Bytes{'1', '2', '3', '4', '5', '6'}));
    EXPECT_EQ(*store->secret("courier.login", "13800138000").value(), (base::Bytes{'1', '2', '3', '4', '5', '6'}));
  } else {
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code(), static_cast<std::int64_t>(ProtectedItemErrorCode::KeyringRefused));
    EXPECT_NE(answer->error().description().find("locked"), std::string::npos) << answer->error().description();
    EXPECT_FALSE(keyring->itemUnlocked());
  }
  EXPECT_FALSE(ProtectedItemStore::openFile(file)->secret("courier.login", "13800138000").value())
      << "nothing was written for the read";
}

INSTANTIATE_TEST_SUITE_P(Desktops, LockedKeyring,
                         ::testing::Values(LockedCase{"UserUnlocks", Behaviour::kLockedItemUnlocks, true},
                                           LockedCase{"UserCancels", Behaviour::kLockedItemStaysLocked, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Log lines from any thread (the store logs from its own).
class SharedLogCapture {
 public:
  SharedLogCapture() {
    previous_ = base::setLogSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~SharedLogCapture() { base::setLogSink(previous_); }
  bool any(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  base::LogSink previous_;
};

// unlockSecret's answer, waited for.
base::ErrorOr<std::optional<base::Bytes>> unlockAndWait(ProtectedItemStore& store, const std::string& account) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<base::ErrorOr<std::optional<base::Bytes>>> answer;
  store.unlockSecret("courier.login", account, [&](base::ErrorOr<std::optional<base::Bytes>> result) {
    std::lock_guard lock(mutex);
    answer.emplace(std::move(result));
    answered.notify_all();
  });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

// Log out after the keyring's unlock was refused: the login's removal is
// owed to the locked keyring, said in the log and kept in the private file;
// until it is carried out the item reads as removed and its unlock prompt is
// not shown again. The next start that reaches the keyring unlocked removes
// it before anything else.
TEST(LockedKeyringRemoval, IsCarriedOutWhenTheKeyringIsNextReachable) {
  std::string why;
  auto keyring =
      SecretServiceStandIn::start(Behaviour::kLockedItemStaysLocked, &why, {"courier.login", "13800138000", "123456"});
  if (!keyring) GTEST_SKIP() << why;
  TempDir home("courier-items");
  const std::string file = home.file("items.plist");
  {
    SharedLogCapture log;
    auto store = ProtectedItemStore::openKeyring(file);
    ASSERT_TRUE(store) << "the stand-in keyring was not found";
    ASSERT_FALSE(unlockAndWait(*store, "13800138000").ok()) << "the user cancels the unlock prompt";
    ASSERT_FALSE(store->removeSecret("courier.login", "13800138000"));
    store->waitForPendingWrites();
    EXPECT_TRUE(keyring->holdsItem());
    EXPECT_TRUE(log.any("removal from the keyring is pending")) << "the log does not say the removal is pending";
    EXPECT_FALSE(store->secret("courier.login", "13800138000").value());
    EXPECT_EQ(keyring->promptsShown(), 1);
  }
  {
    // The next start with the keyring still locked: still owed, no prompt.
    auto store = ProtectedItemStore::openKeyring(file);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->secret("courier.login", "13800138000").value());
    auto unlocked = unlockAndWait(*store, "13800138000");
    ASSERT_TRUE(unlocked.ok()) << unlocked.error().description();
    EXPECT_FALSE(unlocked.value()) << "a removed login was read back";
    store->waitForPendingWrites();
    EXPECT_EQ(keyring->promptsShown(), 1) << "an unlock prompt was shown for a removed item";
    EXPECT_TRUE(keyring->holdsItem());
  }
  keyring->unlockKeyring();  // the user's next desktop login
  {
    auto store = ProtectedItemStore::openKeyring(file);
    ASSERT_TRUE(store);
    store->waitForPendingWrites();
    EXPECT_FALSE(keyring->holdsItem()) << "the keyring still holds the removed login";
  }
  EXPECT_FALSE(ProtectedItemStore::openFile(file)->object("ProtectedItemStore", "pending keyring removals").value())
      << "the carried-out removal is still recorded";
}

// With no session bus at all, nothing is launched to make one: GIO would
// run dbus-launch, which a stand-in on the PATH would notice.
TEST(KeyringWithoutSessionBus, NoBusIsLaunched) {
  // The variables changed here are put back for the tests that follow.
  courier::testing::ScopedEnvironment environment;
  TempDir dir("courier-nobus");
  const std::string marker = dir.file("launched");
  dir.writeFile("bin/dbus-launch", "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
  ASSERT_EQ(::chmod(dir.file("bin/dbus-launch").c_str(), 0755), 0);
  const std::string path = dir.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  environment.set("PATH", path);
  environment.unset("DBUS_SESSION_BUS_ADDRESS");
  environment.set("XDG_RUNTIME_DIR", dir.path());
  environment.set("DISPLAY", ":0");  // GIO launches a bus only for an X session
  EXPECT_FALSE(ProtectedItemStore::openKeyring(dir.file("items.plist")));
  struct stat info {};
  EXPECT_NE(::stat(marker.c_str(), &info), 0) << "a session bus was launched";
}

}  // namespace
}  // namespace platform::device
