// URL handlers: the registry tests fill, and the desktop's own handlers as
// GIO finds them (a desktop file in a private data folder, launched for
// real).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/device/url_opener.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using courier::testing::TempDir;

// GIO reads the desktop's application folders once per process: point them
// at a private folder before any test asks.
class PrivateDesktop : public ::testing::Environment {
 public:
  // Runs once before every test of the process, as a global environment, so GIO's first look at
  // the application folders finds only this private desktop.
  void SetUp() override {
    dir_ = std::make_unique<TempDir>("courier-desktop");
    // The script writes its URL argument to a temporary file and then renames it to "dialed", so
    // the polling test sees either no file or the whole URL, never part of it.
    const std::string handler = dir_->writeFile(
        "bin/dialer.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + dir_->file("dialed.tmp") + "\"\nmv \"" +
                             dir_->file("dialed.tmp") + "\" \"" + dir_->file("dialed") + "\"\n");
    ::chmod(handler.c_str(), 0755);
    // Declares the script as handler of the courier-dial scheme; %u passes the URL as its first
    // argument.
    dir_->writeFile("data/applications/courier-test-dialer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Courier test dialer\nExec=" + handler +
                        " %u\nMimeType=x-scheme-handler/courier-dial;\nNoDisplay=true\n");
    // Makes that desktop file the default for the scheme, so GIO picks it.
    dir_->writeFile("config/mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/courier-dial=courier-test-dialer.desktop\n");
    ::setenv("XDG_DATA_HOME", dir_->file("data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", dir_->file("none").c_str(), 1);  // no system-wide handlers
    ::setenv("XDG_CONFIG_HOME", dir_->file("config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", dir_->file("none").c_str(), 1);
    // Static so that plain TESTs, which have no fixture, can find the file the handler writes.
    dialed_ = dir_->file("dialed");
  }
  void TearDown() override { dir_.reset(); }

  static std::string dialed_;

 private:
  std::unique_ptr<TempDir> dir_;
};
std::string PrivateDesktop::dialed_;
// Registered during static initialisation, before any test runs; gtest owns the environment from
// here on.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

TEST(URLOpener, SchemeOfURL) {
  // The scheme comes back lowercased, may hold '+', and must start with a letter: "1abc:x",
  // "/no/scheme" and "" give none.
  const std::pair<const char*, const char*> cases[] = {
      {"tel://13800138000", "tel"}, {"TEL:110", "tel"},         {"iosdiru://path?x=1", "iosdiru"},
      {"web+map:x", "web+map"},     {"/no/scheme", ""},         {"1abc:x", ""},
      {"", ""},                     {"no colon at all", ""},
  };
  for (const auto& [url, scheme] : cases) EXPECT_EQ(URLOpener::schemeOf(url), scheme) << url;
}

TEST(URLOpener, RegisteredHandlersComeFirst) {
  URLOpener& opener = URLOpener::shared();
  std::string heard;
  // Registered under "Courier-Nav" yet asked with "courier-nav", so schemes match regardless of
  // case; a null handler removes it again.
  opener.setHandler("Courier-Nav", [&](const std::string& url) {
    heard = url;
    return true;
  });
  EXPECT_TRUE(opener.canOpenURL("courier-nav://route?to=1"));
  EXPECT_TRUE(opener.openURL("courier-nav://route?to=1"));
  EXPECT_EQ(heard, "courier-nav://route?to=1");
  opener.setHandler("courier-nav", nullptr);
  EXPECT_FALSE(opener.canOpenURL("courier-nav://route"));
  EXPECT_FALSE(opener.openURL("courier-nav://route"));
  EXPECT_FALSE(opener.openURL("not a url"));
}

TEST(URLOpener, DesktopHandlerIsAskedAndLaunched) {
  URLOpener& opener = URLOpener::shared();
  // The shared opener keeps handlers from earlier tests.
  opener.removeAllHandlers();
  EXPECT_FALSE(opener.canOpenURL("iosdiru://navi?lat=39.9"));  // nobody handles it here
  EXPECT_FALSE(opener.openURL("iosdiru://navi?lat=39.9"));

  ASSERT_TRUE(opener.canOpenURL("courier-dial://13800138000"));
  ASSERT_TRUE(opener.openURL("courier-dial://13800138000"));
  // The launch runs apart from this call, so the test polls every 20 ms for up to 30 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string got;
  while (got.empty() && std::chrono::steady_clock::now() < deadline) {
    got = courier::testing::readFile(PrivateDesktop::dialed_);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got, "courier-dial://13800138000");
}

}  // namespace
}  // namespace platform::device
