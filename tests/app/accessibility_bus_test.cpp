// The application's screens on the desktop's accessibility bus, read and
// pressed by an AT-SPI client as a screen reader does: the test's own bus,
// the client a separate process (tests/fixtures/atspi_probe.py) while the
// main loop answers it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/rv_login_controller.h"
#include "app/rv_records.h"
#include "app/rv_text_field.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"
#include "tests/support/accessibility_bus_peer.h"
#include "tests/support/artifacts.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;
using platform::ui::accessibility_bus::AccessibilityBus;

constexpr const char* kApplicationName = "courier-a11y-test";

class AccessibilityBusTest : public AppTest {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    busPeer_ = courier::testing::AccessibilityBusPeer::start(&why).release();
    if (!busPeer_) startFailure_ = new std::string(why);
  }
  static void TearDownTestSuite() {
    AccessibilityBus::stop();
    delete busPeer_;
    busPeer_ = nullptr;
  }

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(busPeer_) << *startFailure_;
    ::setenv("AT_SPI_BUS_ADDRESS", busPeer_->address().c_str(), 1);
    std::string why;
    ASSERT_TRUE(AccessibilityBus::start(kApplicationName, &why)) << why;
    RVBasicController::setMainScreenProvider([] { return ui::ViewController::create<MainStandIn>(); });
  }

  std::shared_ptr<RVLoginController> showLogin() {
    auto login = std::dynamic_pointer_cast<RVLoginController>(RVBasicController::EnterView());
    showRoot(login);
    return login;
  }

  void type(const std::shared_ptr<ui::View>& field, const std::string& text) {
    const g::Point middle = field->convertPointTo(g::center(field->bounds()), nullptr);
    display_->tap(middle);
    if (!field->isFirstResponder()) display_->tap(middle);
    ASSERT_TRUE(field->isFirstResponder());
    display_->typeText(text);
    display_->settle();
  }

  // Starts the client with `arguments`; its answer lands in the returned
  // file. The main loop must turn while it runs.
  std::unique_ptr<courier::testing::Subprocess> startProbe(std::vector<std::string> arguments,
                                                            const std::string& out) {
    std::vector<std::string> argv = {"/usr/bin/python3", courier::testing::sourceDir() + "/tests/fixtures/atspi_probe.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--app", kApplicationName, "--out", out});
    courier::testing::SpawnOptions options;
    options.environment = {{"AT_SPI_BUS_ADDRESS", busPeer_->address()}};
    options.logPath = probeFolder_.file("probe.log");
    std::string error;
    auto probe = courier::testing::Subprocess::spawn(argv, options, &error);
    EXPECT_TRUE(probe) << error;
    return probe;
  }

  // Runs the client to its end while the main loop answers it.
  Value probe(std::vector<std::string> arguments) {
    const std::string out = probeFolder_.file("answer-" + std::to_string(++probes_) + ".json");
    auto process = startProbe(std::move(arguments), out);
    if (!process) return {};
    return answerOf(*process, out);
  }

  Value answerOf(courier::testing::Subprocess& process, const std::string& out) {
    runUntil([&] { return std::filesystem::exists(out) || !process.isRunning(); }, 90);
    auto data = platform::base::FileManager::readData(out);
    EXPECT_TRUE(data) << "the client wrote no answer; its log: " << probeFolder_.file("probe.log");
    if (!data) return {};
    auto parsed = platform::base::parseJSON(*data);
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? parsed.value() : Value();
  }

  // Every node of a tree the client read, depth first.
  static void nodes(const Value& node, std::vector<Value>& out) {
    out.push_back(node);
    for (std::size_t i = 0; i < node["children"].count(); ++i) nodes(node["children"][i], out);
  }
  static std::optional<Value> find(const Value& tree, const std::string& role, const std::string& name) {
    std::vector<Value> all;
    nodes(tree, all);
    for (const auto& node : all) {
      if (node["role"].stringValue() == role && node["name"].stringValue() == name) return node;
    }
    return std::nullopt;
  }
  static bool hasState(const Value& node, const std::string& state) {
    for (std::size_t i = 0; i < node["states"].count(); ++i) {
      if (node["states"][i].stringValue() == state) return true;
    }
    return false;
  }

  static courier::testing::AccessibilityBusPeer* busPeer_;
  static std::string* startFailure_;
  courier::testing::TempDir probeFolder_{"courier-atspi-probe"};
  int probes_ = 0;
};

courier::testing::AccessibilityBusPeer* AccessibilityBusTest::busPeer_ = nullptr;
std::string* AccessibilityBusTest::startFailure_ = nullptr;

TEST_F(AccessibilityBusTest, LoginScreenReadsAsAFrameWithFieldsAndAButton) {
  auto login = showLogin();
  type(login->telephone(), "13800138000");
  type(login->password(), "123456");

  const Value tree = probe({"tree"});
  EXPECT_EQ(tree["role"].stringValue(), "application");
  ASSERT_GE(tree["children"].count(), 1u);
  const Value frame = tree["children"][0];
  EXPECT_EQ(frame["role"].stringValue(), "frame");
  EXPECT_TRUE(hasState(frame, "active"));

  auto phone = find(tree, "entry", "请输入手机号码");
  ASSERT_TRUE(phone) << tree.description();
  EXPECT_EQ((*phone)["text"].stringValue(), "13800138000");
  EXPECT_TRUE(hasState(*phone, "editable"));
  auto password = find(tree, "password text", "请输入密码");
  ASSERT_TRUE(password) << tree.description();
  EXPECT_EQ((*password)["text"].stringValue(), "\u2022\u2022\u2022\u2022\u2022\u2022")
      << "a secure field reads as bullets, never as the password";
  EXPECT_TRUE(hasState(*password, "focused"));

  auto button = find(tree, "push button", "登录");
  ASSERT_TRUE(button) << tree.description();
  EXPECT_TRUE(hasState(*button, "enabled"));
  EXPECT_TRUE(hasState(*button, "showing"));
  ASSERT_EQ((*button)["actions"].count(), 1u);
  EXPECT_EQ((*button)["actions"][0].stringValue(), "click");
  // Extents in screen pixels: the button lies inside the 320 x 568 screen.
  const Value extents = (*button)["extents"];
  EXPECT_GT(extents[2].integerValue(), 0);
  EXPECT_LE(extents[0].integerValue() + extents[2].integerValue(), 320);
  EXPECT_LE(extents[1].integerValue() + extents[3].integerValue(), 568);
}

TEST_F(AccessibilityBusTest, PressingTheLoginButtonThroughTheBusSendsTheLogin) {
  auto login = showLogin();
  type(login->telephone(), "13800138000");
  type(login->password(), "123456");
  ASSERT_TRUE(login->login()->isEnabled());

  const Value answer = probe({"press", "--role", "push button", "--name", "登录"});
  EXPECT_TRUE(answer["pressed"].boolValue()) << answer.description();
  ASSERT_TRUE(waitForRequests(kLoginURI, 1)) << "the press acts as a tap on the button";
}

TEST_F(AccessibilityBusTest, ProgressHudReadsAsAProgressBarAndIsAnnounced) {
  showLogin();
  const std::string ready = probeFolder_.file("ready");
  const std::string out = probeFolder_.file("watch.json");
  auto watcher = startProbe({"watch", "--ready", ready, "--until", "上传 50%"}, out);
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(ready) || !watcher->isRunning(); }, 90));
  ASSERT_TRUE(std::filesystem::exists(ready));

  hud::PVProgressHUD::showProgressWithStyle(hud::PVProgressHUDProgressStyle::Radial, "上传", std::nullopt);
  display_->settle();
  hud::PVProgressHUD::updateProgress(0.5);

  const Value answer = answerOf(*watcher, out);
  bool announced = false;
  for (std::size_t i = 0; i < answer["announcements"].count(); ++i) {
    announced = announced || answer["announcements"][i].stringValue() == "上传 50%";
  }
  EXPECT_TRUE(announced) << answer["announcements"].description();
  auto progress = find(answer["tree"], "progress bar", "上传");
  ASSERT_TRUE(progress) << answer["tree"].description();
  EXPECT_DOUBLE_EQ((*progress)["value"].doubleValue(), 50.0);
}

}  // namespace
}  // namespace courier::app::testing
