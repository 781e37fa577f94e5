// The keyring store's thread and GLib's contexts: a normal desktop runs the
// accessibility bridge, whose pump holds the process's default main context
// on the main thread for as long as the application runs. The store's
// writes, reads and a reopened proxy must work beside it without one GLib
// warning or critical (a thread pushing a context it cannot acquire).

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "platform/device/protected_item_store.h"
#include "tests/support/glib_complaints.h"
#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using courier::testing::GlibComplaints;
using courier::testing::KeyringSession;
using courier::testing::TempDir;

struct Desktop {
  const char* name;
  bool mainThreadHoldsDefaultContext;  // the accessibility bridge runs
};

class KeyringBesideTheBridge : public ::testing::TestWithParam<Desktop> {};

TEST_P(KeyringBesideTheBridge, WritesLandWithoutAGlibComplaint) {
  std::string why;
  auto* session = KeyringSession::shared(&why);
  if (!session) GTEST_SKIP() << "no test keyring: " << why;
  const bool hold = GetParam().mainThreadHoldsDefaultContext;
  if (hold) {
    ASSERT_TRUE(g_main_context_acquire(nullptr));
  }
  {
    GlibComplaints complaints;
    TempDir dir("courier-items");
    auto store = ProtectedItemStore::openKeyring(dir.file("items.plist"));
    ASSERT_TRUE(store);
    const base::Bytes secret = {'s', 'e', 'c', 'r', 'e', 't'};
    ASSERT_FALSE(store->setSecret("courier.context", "a", secret));
    store->waitForPendingWrites();
    // The keyring went and came back: the store's thread opens a new proxy.
    session->stopKeyring();
    ASSERT_FALSE(store->setSecret("courier.context", "b", secret));
    store->waitForPendingWrites();
    ASSERT_TRUE(session->startKeyring(&why)) << why;
    ASSERT_FALSE(store->setSecret("courier.context", "a", {'2'}));
    store->waitForPendingWrites();
    auto read = store->secret("courier.context", "a");
    ASSERT_TRUE(read.ok()) << read.error().description();
    ASSERT_TRUE(read.value());
    EXPECT_EQ(**read, base::Bytes{'2'});
    EXPECT_FALSE(ProtectedItemStore::openFile(dir.file("items.plist"))->secret("courier.context", "a").value())
        << "the keyring kept the item, not the file";
    store->removeSecret("courier.context", "a");
    store->removeSecret("courier.context", "b");
    store->waitForPendingWrites();
    store.reset();
    EXPECT_EQ(complaints.heard(), std::vector<std::string>{});
  }
  if (hold) g_main_context_release(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Desktops, KeyringBesideTheBridge,
                         ::testing::Values(Desktop{"KeyringAndAccessibilityBus", true},
                                           Desktop{"KeyringAlone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::device
