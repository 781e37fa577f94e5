// A normal desktop: a keyring (gnome-keyring) and the accessibility bus,
// each on a private bus of the test's own, with the application's bridge
// to the accessibility bus running (its pump holds GLib's default context
// on the main thread). Saving the login after it succeeded lands in the
// keyring without one GLib warning or critical.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/rv_stored_credentials.h"
#include "platform/device/protected_item_store.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "tests/app/app_fixture.h"
#include "tests/support/accessibility_bus_peer.h"
#include "tests/support/glib_complaints.h"
#include "tests/support/keyring_session.h"
#include "tests/support/scoped_environment.h"

namespace courier::app::testing {
namespace {

using platform::ui::accessibility_bus::AccessibilityBus;

class KeyringBesideTheAccessibilityBusTest : public AppTest {
 protected:
  void SetUp() override {
    std::string why;
    auto* keyring = courier::testing::KeyringSession::shared(&why);
    if (!keyring) GTEST_SKIP() << "no test keyring: " << why;
    accessibility_ = courier::testing::AccessibilityBusPeer::start(&why);
    if (!accessibility_) GTEST_SKIP() << "no accessibility bus: " << why;
    keyringBusAddress() = keyring->busAddress();
    AppTest::SetUp();
    environment_.set("AT_SPI_BUS_ADDRESS", accessibility_->address());
    environment_.unset("NO_AT_BRIDGE");
    ASSERT_TRUE(AccessibilityBus::start("courier-keyring-test", &why)) << why;
  }
  // The bridge stays up until the process ends, as in the application
  // (at-spi2-atk's cleanup does not free what its start made).
  void TearDown() override {
    if (accessibility_) AppTest::TearDown();
  }

  courier::testing::ScopedEnvironment environment_;
  std::unique_ptr<courier::testing::AccessibilityBusPeer> accessibility_;
};

TEST_F(KeyringBesideTheAccessibilityBusTest, SavingTheLoginRaisesNoGlibComplaint) {
  auto& store = platform::device::ProtectedItemStore::shared();
  ASSERT_TRUE(store.isEncrypted()) << "the test keyring is in use";
  courier::testing::GlibComplaints complaints;
  RVStoredCredentials::store("13800138000", "123456");
  store.waitForPendingWrites();
  RVStoredCredentials::store("13800138000", "654321");
  store.waitForPendingWrites();
  auto stored = RVStoredCredentials::load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, "654321");
  EXPECT_FALSE(platform::device::ProtectedItemStore::openFile(processHome().file("Library/Keychains/items.plist"))
                   ->secret(kCredentialService, "13800138000")
                   .value())
      << "the keyring kept the password, not the private file";
  RVStoredCredentials::remove();
  store.waitForPendingWrites();
  EXPECT_EQ(complaints.heard(), std::vector<std::string>{});
}

}  // namespace
}  // namespace courier::app::testing
