#pragma once

// Shared set-up of the application tests: a headless 320 x 568 screen at
// scale 2 on the real clock (requests and their time-outs run in real time),
// a home folder of its own (settings, protected items), the client pointed
// at the stand-in service, and helpers to run the main loop until something
// happens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/cy_http.h"
#include "app/rv_basic_controller.h"
#include "app/rv_input_helper.h"
#include "http/nk_download_cache.h"
#include "platform/base/app_folders.h"
#include "platform/base/user_defaults.h"
#include "platform/device/protected_item_store.h"
#include "platform/graphics/image.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"
#include "tests/app/service_peer.h"
#include "tests/support/temp_dir.h"
#include "ui/hud/pv_progress_hud.h"

namespace courier::app::testing {

namespace g = platform::graphics;
namespace ui = platform::ui;

inline bool runUntil(const std::function<bool()>& condition, double seconds = 60.0) {
  return platform::threads::RunLoop::main().runUntil(condition, seconds);
}

inline void drainMain(double seconds = 0.2) {
  platform::threads::RunLoop::main().runUntil([] { return false; }, seconds);
}

// Two images show the same picture: both present, same pixel size and the
// same pixels.
inline bool samePicture(const g::Image& a, const g::Image& b) {
  return !a.isNull() && !b.isNull() && a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
         a.pixels(g::PixelFormat::RGBA8) == b.pixels(g::PixelFormat::RGBA8);
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool keychainReady = [] {
      // The protected item store and the download cache pick their folders
      // once per process: keep both in a folder of this test process (and
      // the store off any desktop keyring, unless the test brings its own).
      if (keyringBusAddress().empty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/courier-app-tests", 1);
      } else {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keyringBusAddress().c_str(), 1);
      }
      platform::base::AppFolders::setHomeForTesting(processHome().path());
      (void)platform::device::ProtectedItemStore::shared();
      (void)http::NKDownloadCache::sharedCache();
      return true;
    }();
    (void)keychainReady;
    std::string error;
    peer_ = ServicePeer::shared(&error);
    ASSERT_TRUE(peer_) << error;
    peer_->clearControl();
    ASSERT_TRUE(peer_->resetData()) << "the stand-in service's reset";
    home_ = std::make_unique<courier::testing::TempDir>("courier-app-home");
    platform::base::AppFolders::setHomeForTesting(home_->path());
    platform::base::UserDefaults::resetStandardUserDefaults(home_->file("settings.plist"));
    cyHttp::setServiceHost(peer_->host());
    cyHttp::HTTPSetCookie(std::nullopt);
    cyHttp::clearSharedCache();
    ui::Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<ui::HeadlessDisplay>(g::Size{320, 568}, 2);
    window_ = ui::View::create<ui::Window>();
    logStart_ = peer_->logSize();
  }

  void TearDown() override {
    RVBasicController::setMainScreenProvider({});
    // The HUD is one process-wide view: leave it gone for the next test.
    hud()->killDismissDelayTimer();
    hud()->forceCleanup();
    if (window_) window_->setHidden(true);
    window_.reset();
    display_->settle();
    display_.reset();
    ui::Application::sharedApplication().resetForTesting();
    peer_->clearControl();
    platform::base::AppFolders::setHomeForTesting("");
  }

  // Shows `controller` as the window's root screen.
  void showRoot(const std::shared_ptr<ui::ViewController>& controller) {
    window_->setRootViewController(controller);
    window_->makeKeyAndVisible();
    display_->settle();
  }

  // Log records of this test.
  std::vector<Value> requests() const { return peer_->logSince(logStart_); }
  std::vector<Value> requestsTo(const std::string& path) const {
    std::vector<Value> out;
    for (const auto& r : requests()) {
      if (r["path"].stringValue() == "/vorrim" + path) out.push_back(r);
    }
    return out;
  }
  bool waitForRequests(const std::string& path, std::size_t count, double seconds = 20.0) {
    return runUntil([&] { return requestsTo(path).size() >= count; }, seconds);
  }

  static std::shared_ptr<hud::PVProgressHUD> hud() { return hud::PVProgressHUD::sharedHUD(); }

  // The folder of this test process, where the protected item store keeps
  // its file.
  static courier::testing::TempDir& processHome() {
    static courier::testing::TempDir home("courier-app-process");
    return home;
  }
  // A keyring's bus for the process's protected item store, set before the
  // first test of the process; empty: no keyring.
  static std::string& keyringBusAddress() {
    static std::string address;
    return address;
  }

  ServicePeer* peer_ = nullptr;
  std::unique_ptr<courier::testing::TempDir> home_;
  std::unique_ptr<ui::HeadlessDisplay> display_;
  std::shared_ptr<ui::Window> window_;
  std::size_t logStart_ = 0;
};

}  // namespace courier::app::testing
