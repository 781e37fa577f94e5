// The application's screens on the desktop's accessibility bus, read and
// pressed by an AT-SPI client as a screen reader does: the test's own bus,
// the client a separate process (tests/fixtures/atspi_probe.py) while the
// main loop answers it.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/rv_function_intro_controller.h"
#include "app/cy_http.h"
#include "app/rv_change_nickname_controller.h"
#include "app/rv_change_pwd_controller.h"
#include "app/rv_sweep_controller.h"
#include "app/rv_guide_controller.h"
#include "app/rv_login_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_map_controller.h"
#include "map/controls/dz_callout_view.h"
#include "app/rv_mine_controller.h"
#include "app/rv_my_datum_controller.h"
#include "platform/ui/controllers/action_sheet.h"
#include "app/rv_drop_button.h"
#include "app/rv_my_cabinet_controller.h"
#include "platform/ui/controllers/alert_view.h"
#include "app/rv_package_controller.h"
#include "app/rv_package_detail_contoller.h"
#include "app/rv_popover_view.h"
#include "ui/refresh/kw_refresh_const.h"
#include "ui/refresh/kw_refresh_footer.h"
#include "ui/refresh/kw_refresh_header.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"
#include "ui/refresh/kw_refresh_scroll_view.h"
#include "app/rv_records.h"
#include "app/rv_stored_credentials.h"
#include "app/rv_text_field.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/strings.h"
#include "platform/device/location_source.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/content_views/text_selection.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/pasteboard.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "platform/ui/displays/desktop_key.h"
#include "platform/ui/displays/keyboard_action_keys.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/displays/keyboard_reader_walk.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/accessibility_bus/accessible_object.h"
#include "platform/ui/displays/accessibility_bus/accessible_web_page.h"
#include "tests/app/screen_driver.h"
#include "tests/app/screens_fixture.h"
#include "tests/app/test_screens.h"
#include "map/services/dz_map_services.h"
#include "tests/map/services/map_services_fixture.h"
#include "tests/map/tiles/standin_fixture.h"
#include "tests/support/accessibility_bus_peer.h"
#include "tests/support/artifacts.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;
using platform::ui::accessibility_bus::AccessibilityBus;

constexpr const char* kApplicationName = "courier-a11y-test";

class AccessibilityBusTest : public ScreensTest {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    busPeer_ = courier::testing::AccessibilityBusPeer::start(&why).release();
    if (!busPeer_) startFailure_ = new std::string(why);
  }
  static void TearDownTestSuite() {
    delete startFailure_;
    startFailure_ = nullptr;
    AccessibilityBus::stop();
    delete busPeer_;
    busPeer_ = nullptr;
  }

  void SetUp() override {
    ScreensTest::SetUp();
    ASSERT_TRUE(busPeer_) << *startFailure_;
    ::setenv("AT_SPI_BUS_ADDRESS", busPeer_->address().c_str(), 1);
    std::string why;
    ASSERT_TRUE(AccessibilityBus::start(kApplicationName, &why)) << why;
  }
  void TearDown() override {
    mapLogin_.reset();
    delegate_.reset();
    ScreensTest::TearDown();
  }

  std::shared_ptr<RVLoginController> showLogin() {
    auto login = std::dynamic_pointer_cast<RVLoginController>(RVBasicController::EnterView());
    showRoot(login);
    return login;
  }

  // The map screen over the stand-in, at a position whose one pin (阳光花园)
  // is still to come; no location source.
  std::shared_ptr<RVMapController> showMapWithOnePin() {
    (void)map::testing::sharedStandin();
    (void)map::testing::pointServicesAtStandin();
    platform::device::setLocationSourceFactory([] { return std::unique_ptr<platform::device::LocationSource>(); });
    mapLogin_ = showLogin();
    auto screen = ui::ViewController::create<RVMapController>();
    mapLogin_->presentViewController(screen, false,
                                     [screen] { screen->setCurrPosition("116.40,39.91,阳光花园,阳光花园1号楼下"); });
    return screen;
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
    // A guard against a hang: under ThreadSanitizer on a busy machine a
    // client reading a large tree takes minutes.
    runUntil([&] { return std::filesystem::exists(out) || !process.isRunning(); }, 300);
    auto data = platform::base::FileManager::readData(out);
    if (!data) {
      auto log = platform::base::FileManager::readData(probeFolder_.file("probe.log"));
      ADD_FAILURE() << "the client wrote no " << out << "; its log:\n" << (log ? std::string(log->begin(), log->end()) : "");
    }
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
  // Each object of the tree that says it is focused, as "role name;".
  static std::string focusedIn(const Value& tree) {
    std::vector<Value> all;
    nodes(tree, all);
    std::string focused;
    for (const auto& node : all) {
      if (hasState(node, "focused")) focused += node["role"].stringValue() + " " + node["name"].stringValue() + ";";
    }
    return focused;
  }
  // Where the first node whose name holds `text` comes in reading order
  // (depth first); npos when none does.
  static std::size_t placeOf(const Value& tree, const std::string& text) {
    std::vector<Value> all;
    nodes(tree, all);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i]["name"].stringValue().find(text) != std::string::npos) return i;
    }
    return std::string::npos;
  }
  // Every pressable element has a name, whatever says it shows lies inside
  // the window (the application's first child), and one object at most says
  // it is focused.
  static void expectNamedAndShownOnScreen(const Value& tree) {
    const Value window = tree["children"][0]["extents"];
    const std::string focused = focusedIn(tree);
    EXPECT_LE(std::count(focused.begin(), focused.end(), ';'), 1) << focused;
    std::vector<Value> all;
    nodes(tree["children"][0], all);
    for (const auto& node : all) {
      const std::string role = node["role"].stringValue();
      const bool scrolls = role == "table" || role == "scroll pane";
      if (role == "push button" || role == "page tab" || (node["actions"].count() > 0 && !scrolls)) {
        EXPECT_FALSE(node["name"].stringValue().empty()) << "a nameless " << role << ": " << node.description();
      }
      if (hasState(node, "showing") && node["extents"].count() == 4) {
        const Value e = node["extents"];
        EXPECT_LT(e[1].integerValue(), window[1].integerValue() + window[3].integerValue()) << node.description();
        EXPECT_GT(e[1].integerValue() + e[3].integerValue(), window[1].integerValue()) << node.description();
      }
    }
  }
  // The page tabs' names, and the selected one's.
  static std::vector<std::string> tabNames(const Value& tree, std::string* selected) {
    std::vector<Value> all;
    nodes(tree, all);
    std::vector<std::string> names;
    for (const auto& node : all) {
      if (node["role"].stringValue() != "page tab") continue;
      names.push_back(node["name"].stringValue());
      if (hasState(node, "selected")) *selected = names.back();
    }
    return names;
  }

  // Starts the watcher and waits until it listens.
  std::unique_ptr<courier::testing::Subprocess> startWatcher(const std::string& until, const std::string& out,
                                                              bool withoutAnnouncements = false,
                                                              const std::string& askAfterSeconds = {},
                                                              const std::vector<std::string>& more = {}) {
    const std::string ready = probeFolder_.file("ready-" + std::to_string(++probes_));
    std::vector<std::string> arguments = {"watch", "--ready", ready, "--until", until};
    if (withoutAnnouncements) arguments.push_back("--without-announcements");
    if (!askAfterSeconds.empty()) arguments.insert(arguments.end(), {"--ask-after", askAfterSeconds});
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto watcher = startProbe(arguments, out);
    if (!watcher) return nullptr;
    EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(ready) || !watcher->isRunning(); }, 90));
    if (!std::filesystem::exists(ready)) return nullptr;
    return watcher;
  }
  static std::vector<Value> eventsOf(const Value& answer, const std::string& typePrefix) {
    std::vector<Value> found;
    for (std::size_t i = 0; i < answer["events"].count(); ++i) {
      const Value event = answer["events"][i];
      if (event["type"].stringValue().rfind(typePrefix, 0) == 0) found.push_back(event);
    }
    return found;
  }

  // A client that stays on the bus as a screen reader does and reads from
  // what it keeps, which only the events the application sends keep true.
  class Follower {
   public:
    explicit Follower(AccessibilityBusTest& test) : test_(test), folder_(test.probeFolder_.file("follow")) {
      std::filesystem::create_directories(folder_);
      const std::string ready = folder_ + "/ready";
      process_ = test.startProbe({"follow", "--ready", ready, "--commands", folder_}, folder_ + "/events.json");
      if (process_) {
        EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(ready) || !process_->isRunning(); }, 90));
      }
    }
    ~Follower() {
      if (process_ && !quit_) ask(Value::dictionary({{"op", Value(std::string("quit"))}}));
    }
    // Every event heard, once the client has left.
    std::vector<Value> events() {
      ask(Value::dictionary({{"op", Value(std::string("quit"))}}));
      quit_ = true;
      const Value heard = test_.answerOf(*process_, folder_ + "/events.json");
      std::vector<Value> out;
      for (std::size_t i = 0; i < heard["events"].count(); ++i) out.push_back(heard["events"][i]);
      return out;
    }
    bool ready() const { return process_ && process_->isRunning(); }
    Value ask(const Value& command) {
      const std::string name = folder_ + "/command-" + std::to_string(++asked_);
      const std::string answer = folder_ + "/answer-" + std::to_string(asked_) + ".json";
      EXPECT_TRUE(platform::base::FileManager::writeData(name, platform::base::writeJSON(command).value(), true));
      return test_.answerOf(*process_, answer);
    }
    Value tree() {
      AccessibilityBus::refresh();
      return ask(Value::dictionary({{"op", Value(std::string("tree"))}}));
    }
    bool press(const std::string& role, const std::string& name) {
      return ask(Value::dictionary({{"op", Value(std::string("press"))},
                                    {"role", Value(role)},
                                    {"name", Value(name)}}))["pressed"]
          .boolValue();
    }

   private:
    AccessibilityBusTest& test_;
    std::string folder_;
    std::unique_ptr<courier::testing::Subprocess> process_;
    int asked_ = 0;
    bool quit_ = false;
  };

  // A tree as a reader tells it: roles, names and states, in order.
  static std::string told(const Value& node, int depth = 0) {
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += node["role"].stringValue() + " \"" + node["name"].stringValue() + "\" [";
    for (std::size_t i = 0; i < node["states"].count(); ++i) out += " " + node["states"][i].stringValue();
    out += " ]\n";
    for (std::size_t i = 0; i < node["children"].count(); ++i) out += told(node["children"][i], depth + 1);
    return out;
  }

  // The courier's cabinets over the main screen, both listed; null when
  // they did not come.
  std::shared_ptr<RVMyCabinetController> showMyCabinets() {
    auto main = loginToMain();
    auto screen = ui::ViewController::create<RVMyCabinetController>();
    main->presentViewController(screen, false);
    if (!runUntil([&] { return screen->tDataSource().size() == 2; })) return nullptr;
    waitForHudGone();
    return screen;
  }

  // The parcel tab, chosen through the bus, with its first page shown and
  // its list at rest; null when it did not come.
  std::shared_ptr<RVPackageController> openParcelList() {
    auto main = loginToMain();
    if (!probe({"press", "--role", "page tab", "--name", "包裹"})["pressed"].boolValue()) return nullptr;
    if (!runUntil([&] { return main->tabC()->selectedIndex() == 1u; })) return nullptr;
    auto packages = std::dynamic_pointer_cast<RVPackageController>(main->tabC()->selectedViewController());
    if (!packages || !runUntil([&] { return packages->dataSource().count() == 10; })) return nullptr;
    waitForHudGone();
    auto table = packages->mainTable();
    const bool resting = runUntil([&] {
      return !refresh::legendHeader(*table)->isRefreshing() && !refresh::legendFooter(*table)->isRefreshing();
    });
    return resting ? packages : nullptr;
  }

  // What the reader that stayed keeps is what a fresh one reads, once the
  // bus has been told (the screen may still settle between two reads).
  void expectKeptAsRead(Follower& reader, const std::string& where) {
    std::string kept;
    std::string fresh;
    for (int attempt = 0; attempt < 3 && (kept.empty() || kept != fresh); ++attempt) {
      display_->settle();
      kept = told(reader.tree());
      fresh = told(probe({"tree"}));
    }
    EXPECT_EQ(kept, fresh) << where;
  }

  std::shared_ptr<ui::WebView> showPage(const std::string& html);

  // Logged in, with 我的 opened through the bus as a reader's click opens it.
  std::shared_ptr<RVMainTabBarController> loginToMineTab() {
    auto main = loginToMain();
    EXPECT_TRUE(probe({"press", "--role", "page tab", "--name", "我的"})["pressed"].boolValue());
    EXPECT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 2u; }));
    display_->settle();
    AccessibilityBus::refresh();
    return main;
  }

  // Once the screen a press opened over `main` has slid in, presses its 返回
  // and waits until it has gone.
  template <class Controller>
  void backFromTheScreenOpened(const std::shared_ptr<Controller>& main) {
    ASSERT_TRUE(runUntil([&] {
      auto shown = main->presentedViewController();
      return shown && !shown->isBeingPresented();
    }));
    display_->settle();
    AccessibilityBus::refresh();
    ASSERT_TRUE(probe({"press", "--role", "push button", "--name", "返回"})["pressed"].boolValue());
    ASSERT_TRUE(runUntil([&] { return !main->presentedViewController(); }));
  }

  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<RVLoginController> mapLogin_;  // under the map screen of showMapWithOnePin()

  static courier::testing::AccessibilityBusPeer* busPeer_;
  static std::string* startFailure_;
  courier::testing::TempDir probeFolder_{"courier-atspi-probe"};
  int probes_ = 0;
};

courier::testing::AccessibilityBusPeer* AccessibilityBusTest::busPeer_ = nullptr;
std::string* AccessibilityBusTest::startFailure_ = nullptr;

// Whether an announcement of `text` was posted since the list was cleared.
bool announced(const std::string& text) {
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    if (posted.notification == ui::AccessibilityNotification::Announcement && posted.argument.isString() &&
        posted.argument.stringValue() == text) {
      return true;
    }
  }
  return false;
}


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

TEST_F(AccessibilityBusTest, HudIsANotificationWithAProgressBarAndFallsSilentOnceGone) {
  showLogin();
  const std::string out = probeFolder_.file("watch.json");
  auto watcher = startWatcher("上传 50%", out);
  ASSERT_TRUE(watcher);

  ui::clearPostedAccessibilityNotifications();
  hud::PVProgressHUD::showProgressWithStyle(hud::PVProgressHUDProgressStyle::Radial, "上传", std::nullopt);
  display_->settle();
  hud::PVProgressHUD::updateProgress(0.5);

  const Value answer = answerOf(*watcher, out);
  bool shown = false;
  for (const auto& event : eventsOf(answer, "object:state-changed:showing")) {
    shown = shown || (event["role"].stringValue() == "notification" && event["name"].stringValue() == "上传" &&
                      event["detail1"].integerValue() == 1);
  }
  EXPECT_TRUE(shown) << "a screen reader speaks a notification that starts showing: " << answer["events"].description();
  bool announced = false;
  for (std::size_t i = 0; i < answer["announcements"].count(); ++i) {
    announced = announced || answer["announcements"][i].stringValue() == "上传 50%";
  }
  EXPECT_TRUE(announced) << answer["announcements"].description();
  auto notification = find(answer["tree"], "notification", "上传");
  ASSERT_TRUE(notification) << answer["tree"].description();
  ASSERT_EQ((*notification)["children"].count(), 1u);
  const Value progress = (*notification)["children"][0];
  EXPECT_EQ(progress["role"].stringValue(), "progress bar");
  EXPECT_DOUBLE_EQ(progress["value"].doubleValue(), 50.0);
  EXPECT_FALSE(find(answer["tree"], "entry", "请输入手机号码")) << "the HUD's window covers the screen";
  EXPECT_TRUE(find(answer["tree"], "window", "上传")) << "its window is named for its message: " << told(answer["tree"]);

  hud::PVProgressHUD::dismiss();
  waitForHudGone();
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    EXPECT_NE(posted.argument.isString() ? posted.argument.stringValue() : "", "上传 0%")
        << "nothing is announced once the HUD has gone";
  }
}

TEST_F(AccessibilityBusTest, AWrongLoginsMessageShowsAsANotification) {
  RVStoredCredentials::remove();
  auto login = showLogin();
  const std::string out = probeFolder_.file("watch.json");
  auto watcher = startWatcher("手机号或密码错误", out);
  ASSERT_TRUE(watcher);
  login->doRequestLoginInScene(std::string("13800138000"), std::string("wrong!"));
  const Value answer = answerOf(*watcher, out);
  bool shown = false;
  for (const auto& event : eventsOf(answer, "object:state-changed:showing")) {
    shown = shown || (event["role"].stringValue() == "notification" &&
                      event["name"].stringValue() == "手机号或密码错误" && event["detail1"].integerValue() == 1);
  }
  EXPECT_TRUE(shown) << answer["events"].description();
  waitForHudGone();
}

TEST_F(AccessibilityBusTest, TabBarIsAPageTabListWhoseTabsPressAndScreensReadInOrder) {
  auto main = loginToMain();
  Value tree = probe({"tree"});
  std::string selected;
  EXPECT_EQ(tabNames(tree, &selected), (std::vector<std::string>{"快递柜", "包裹", "我的"})) << tree.description();
  EXPECT_EQ(selected, "快递柜");
  EXPECT_TRUE(find(tree, "page tab list", ""));
  expectNamedAndShownOnScreen(tree);
  EXPECT_TRUE(find(tree, "push button", "扫一扫")) << "the cabinet tab's image-only scan button";

  const Value pressed = probe({"press", "--role", "page tab", "--name", "包裹"});
  EXPECT_TRUE(pressed["pressed"].boolValue()) << pressed.description();
  ASSERT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 1u; }));
  waitForHudGone();
  tree = probe({"tree"});
  tabNames(tree, &selected);
  EXPECT_EQ(selected, "包裹");
  expectNamedAndShownOnScreen(tree);

  probe({"press", "--role", "page tab", "--name", "我的"});
  ASSERT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 2u; }));
  display_->settle();
  tree = probe({"tree"});
  expectNamedAndShownOnScreen(tree);
  // The mine tab from the top: its rows, then the quit button, then the tabs.
  const std::vector<std::string> order = {"我的柜子", "扫一扫", "关于蓝驿", "退出蓝驿", "快递柜"};
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_LT(placeOf(tree, order[i]), placeOf(tree, order[i + 1]))
        << order[i] << " reads before " << order[i + 1] << ": " << tree.description();
  }
}

TEST_F(AccessibilityBusTest, MyCabinetsReadSectionBySectionHeaderFirst) {
  auto screen = showMyCabinets();
  ASSERT_TRUE(screen);

  const Value tree = probe({"tree"});
  expectNamedAndShownOnScreen(tree);
  EXPECT_TRUE(find(tree, "push button", "返回")) << tree.description();
  // 阳光花园 keeps LZ1001 and LZ1002, 翠湖小区 LZ2001.
  const std::vector<std::string> order = {"阳光花园", "LZ1001", "LZ1002", "翠湖小区", "LZ2001"};
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_LT(placeOf(tree, order[i]), placeOf(tree, order[i + 1]))
        << order[i] << " reads before " << order[i + 1] << ": " << tree.description();
  }
  EXPECT_FALSE(find(tree, "page tab list", "")) << "the presented screen covers the tab bar";
}

TEST_F(AccessibilityBusTest, GuidePagesCoverTheLoginScreenAndReadAsTheirPictures) {
  delegate_ = std::make_shared<AppDelegate>();
  ASSERT_TRUE(delegate_->applicationDidFinishLaunching());
  display_->settle();
  auto guide = delegate_->guideController();
  ASSERT_TRUE(guide);

  Value tree = probe({"tree"});
  auto first = find(tree, "image", "查看包裹状态");
  ASSERT_TRUE(first) << tree.description();
  EXPECT_TRUE(hasState(*first, "showing"));
  EXPECT_EQ((*first)["description"].stringValue(), "第1页，共3页，左右方向键翻页") << "where it lies, how to turn";
  auto second = find(tree, "image", "收藏常用快递柜");
  ASSERT_TRUE(second) << tree.description();
  EXPECT_FALSE(hasState(*second, "showing")) << "the next page lies beyond the screen's edge";
  EXPECT_FALSE(find(tree, "entry", "请输入手机号码")) << "the login screen lies beneath the guide";
  expectNamedAndShownOnScreen(tree);

  const double width = display_->size().width;
  guide->pagingScrollView()->setContentOffset({width * 2, 0});
  ASSERT_TRUE(runUntil([&] { return guide->enterButton()->alpha() == 1; }));
  waitUntilStill(guide->enterButton());  // a button fading in takes no press
  const Value pressed = probe({"press", "--role", "push button", "--name", "立即体验"});
  EXPECT_TRUE(pressed["pressed"].boolValue()) << pressed.description();
  ASSERT_TRUE(runUntil([&] { return !delegate_->guideController(); }));
  tree = probe({"tree"});
  EXPECT_TRUE(find(tree, "entry", "请输入手机号码")) << tree.description();
}

TEST_F(AccessibilityBusTest, TextReadsByLineAndWordAndTypingIsHeard) {
  auto login = showLogin();
  auto notes = ui::View::create<ui::TextView>({{10, 300}, {300, 80}});
  notes->setText("第一行 first line\nsecond");
  login->view()->addSubview(notes);
  display_->settle();
  Value text = probe({"text", "--role", "text", "--name", ""});
  ASSERT_FALSE(text["missing"].boolValue()) << "the text view reads as a text";
  ASSERT_EQ(text["lines"].count(), 2u) << text.description();
  EXPECT_EQ(text["lines"][0][2].stringValue(), "第一行 first line\n");
  EXPECT_EQ(text["lines"][1][0].integerValue(), 15);
  EXPECT_EQ(text["lines"][1][2].stringValue(), "second");
  ASSERT_GE(text["words"].count(), 5u) << text.description();
  EXPECT_EQ(text["words"][0][2].stringValue(), "第");
  EXPECT_EQ(text["words"][3][2].stringValue(), "first ");
  EXPECT_EQ(text["attributes"]["start"].integerValue(), 0);
  EXPECT_EQ(text["attributes"]["end"].integerValue(), 21) << "one run over the whole text";
  EXPECT_FALSE(text["attributes"]["values"]["family-name"].stringValue().empty());

  const std::string out = probeFolder_.file("watch.json");
  auto watcher = startWatcher("\u2022", out);
  ASSERT_TRUE(watcher);
  type(login->telephone(), "138");
  type(login->password(), "9");
  const Value answer = answerOf(*watcher, out);
  std::vector<std::string> inserted;
  for (const auto& event : eventsOf(answer, "object:text-changed:insert")) {
    inserted.push_back(event["role"].stringValue() + ":" + event["text"].stringValue());
  }
  EXPECT_EQ(inserted, (std::vector<std::string>{"entry:138", "password text:\u2022"}))
      << "a secure field tells only bullets: " << answer["events"].description();
  bool caretAtEnd = false;
  for (const auto& event : eventsOf(answer, "object:text-caret-moved")) {
    caretAtEnd = caretAtEnd || (event["role"].stringValue() == "entry" && event["detail1"].integerValue() == 3);
  }
  EXPECT_TRUE(caretAtEnd) << answer["events"].description();

  text = probe({"text", "--role", "entry", "--name", "请输入手机号码"});
  ASSERT_EQ(text["lines"].count(), 1u) << text.description();
  EXPECT_EQ(text["lines"][0][2].stringValue(), "138");
}

TEST_F(AccessibilityBusTest, AFieldsSelectionIsReadAndSetThroughTheBus) {
  auto login = showLogin();
  type(login->telephone(), "13800138000");
  Value text = probe({"text", "--role", "entry", "--name", "请输入手机号码", "--select", "3:7"});
  ASSERT_FALSE(text["missing"].boolValue());
  EXPECT_EQ(login->telephone()->selectedTextRange(), (ui::TextRange{3, 4}));
  ASSERT_EQ(text["selections"].count(), 1u) << text.description();
  EXPECT_EQ(text["selections"][0][0].integerValue(), 3);
  EXPECT_EQ(text["selections"][0][1].integerValue(), 7);
  EXPECT_EQ(text["selections"][0][2].stringValue(), "0013");

  login->telephone()->setInsertionPoint(11);
  text = probe({"text", "--role", "entry", "--name", "请输入手机号码"});
  EXPECT_EQ(text["selections"].count(), 0u) << "a caret is no selection";
}

// The bus is told of changed names while its listeners ask for objects not
// made yet, as the bridge does: the table of objects grows under the walk,
// and every changed name is still told, once.
TEST_F(AccessibilityBusTest, EveryChangedNameIsToldWhileListenersMakeObjects) {
  namespace bus = platform::ui::accessibility_bus;
  struct Heard {
    std::map<AtkObject*, int> told;
    std::vector<std::shared_ptr<ui::Label>> madeMeanwhile;
  } heard;
  std::vector<std::shared_ptr<ui::Label>> labels;
  for (int i = 0; i < 64; ++i) {
    labels.push_back(ui::View::create<ui::Label>({{0, 0}, {100, 20}}));
    labels.back()->setText("before " + std::to_string(i));
    bus::accessibleFor(labels.back());
  }
  bus::notifyPropertyChanges();
  const auto listener = +[](GObject* object, GParamSpec*, gpointer data) {
    auto* heard = static_cast<Heard*>(data);
    ++heard->told[ATK_OBJECT(object)];
    if (!heard->madeMeanwhile.empty()) return;
    for (int i = 0; i < 1024; ++i) {
      heard->madeMeanwhile.push_back(ui::View::create<ui::Label>({{0, 0}, {100, 20}}));
      heard->madeMeanwhile.back()->setText("new");
      bus::accessibleFor(heard->madeMeanwhile.back());
    }
  };
  std::vector<AtkObject*> objects;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    labels[i]->setText("after " + std::to_string(i));
    objects.push_back(bus::accessibleFor(labels[i]));
    g_signal_connect(objects.back(), "notify::accessible-name", G_CALLBACK(listener), &heard);
  }
  bus::notifyPropertyChanges();
  for (AtkObject* object : objects) {
    EXPECT_EQ(heard.told[object], 1) << atk_object_get_name(object);
    g_signal_handlers_disconnect_by_data(object, &heard);
  }
  EXPECT_FALSE(heard.madeMeanwhile.empty());
}

// A label wrapped over several lines on screen reads line by line as it is
// shown, not as one line.
TEST_F(AccessibilityBusTest, AWrappedLabelReadsByTheLinesItIsShownIn) {
  auto login = showLogin();
  const std::string said = "快递柜 1002 已满，请把包裹投到旁边的 1009 号柜，或者明天上午再来投递";
  auto label = ui::View::create<ui::Label>({{10, 300}, {120, 200}});
  label->setNumberOfLines(0);
  label->setLineBreakMode(g::LineBreakMode::WordWrap);
  label->setText(said);
  login->view()->addSubview(label);
  display_->settle();
  const auto shownLines = label->textLines();
  ASSERT_GT(shownLines.size(), 2u) << "the label wraps";

  const Value text = probe({"text", "--role", "label", "--name", said});
  ASSERT_FALSE(text["missing"].boolValue()) << "the label reads as a text";
  ASSERT_EQ(text["lines"].count(), shownLines.size()) << text.description();
  std::string joined;
  for (std::size_t i = 0; i < shownLines.size(); ++i) {
    const std::string shown = platform::base::utf16Substring(said, shownLines[i].start,
                                                             shownLines[i].end - shownLines[i].start);
    EXPECT_EQ(text["lines"][i][2].stringValue(), shown) << "line " << i;
    joined += text["lines"][i][2].stringValue();
  }
  EXPECT_EQ(joined, said);
}

// A screen reader's commands are keys: every key pressed or released in the
// window reaches its listener first, with the codes it matches its commands
// against, and the keys it takes are the application's no more.
TEST_F(AccessibilityBusTest, AScreenReaderSeesEveryKeyAndTakesItsCommands) {
  showLogin();
  const std::string ready = probeFolder_.file("keys-ready");
  const std::string out = probeFolder_.file("keys.json");
  auto listener = startProbe({"keys", "--ready", ready, "--take", "KP_Up", "--until", "a"}, out);
  ASSERT_TRUE(listener);
  ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(ready) || !listener->isRunning(); }, 90));
  ASSERT_TRUE(std::filesystem::exists(ready)) << "the listener never registered";

  // X11's codes for the keypad's 8 without Num Lock, and for "a".
  ui::DesktopKey command{true, 80, 0xff97, 0, "KP_Up", "", 1000};
  ui::DesktopKey letter{true, 38, 'a', 0, "a", "a", 1002};
  EXPECT_TRUE(AccessibilityBus::keyEvent(command)) << "the reader's command is taken";
  command.pressed = false;
  EXPECT_TRUE(AccessibilityBus::keyEvent(command));
  EXPECT_FALSE(AccessibilityBus::keyEvent(letter)) << "other keys stay the application's";
  letter.pressed = false;
  EXPECT_FALSE(AccessibilityBus::keyEvent(letter));

  const Value heard = answerOf(*listener, out);
  ASSERT_EQ(heard["keys"].count(), 4u) << heard.description();
  const struct {
    bool pressed;
    const char* name;
    std::int64_t keycode;
    std::int64_t keysym;
  } expected[] = {{true, "KP_Up", 80, 0xff97}, {false, "KP_Up", 80, 0xff97}, {true, "a", 38, 'a'}, {false, "a", 38, 'a'}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Value key = heard["keys"][i];
    EXPECT_EQ(key["pressed"].boolValue(), expected[i].pressed) << i;
    EXPECT_EQ(key["name"].stringValue(), expected[i].name) << i;
    EXPECT_EQ(key["keycode"].integerValue(), expected[i].keycode) << i;
    EXPECT_EQ(key["keysym"].integerValue(), expected[i].keysym) << i;
  }
}

// Turning the guide's page moves the reader to the page shown, so it reads
// the new page; scrolling elsewhere leaves it where it was.
TEST_F(AccessibilityBusTest, TurningTheGuidesPageMovesTheReaderToTheNewPage) {
  delegate_ = std::make_shared<AppDelegate>();
  ASSERT_TRUE(delegate_->applicationDidFinishLaunching());
  display_->settle();
  auto guide = delegate_->guideController();
  ASSERT_TRUE(guide);
  AccessibilityBus::refresh();
  Value tree = probe({"tree"});
  auto first = find(tree, "image", "查看包裹状态");
  ASSERT_TRUE(first) << tree.description();
  EXPECT_TRUE(hasState(*first, "focused")) << "the reader starts on the first page";

  guide->pagingScrollView()->setContentOffset({display_->size().width, 0});
  display_->settle();
  AccessibilityBus::refresh();
  tree = probe({"tree"});
  auto second = find(tree, "image", "收藏常用快递柜");
  ASSERT_TRUE(second) << tree.description();
  EXPECT_TRUE(hasState(*second, "focused")) << tree.description();
  EXPECT_FALSE(hasState(*find(tree, "image", "查看包裹状态"), "focused"));
}

// A screen reader started after the application hears where the reader's
// focus is as soon as it listens: what was told before was heard by nobody.
TEST_F(AccessibilityBusTest, AReaderThatStartsListeningLateHearsWhereTheFocusIs) {
  showLogin();
  AccessibilityBus::refresh();  // the focus goes to the first element while nobody listens
  const std::string out = probeFolder_.file("late.json");
  auto watcher = startWatcher("登录", out);
  ASSERT_TRUE(watcher);
  const Value heard = answerOf(*watcher, out);
  const auto focused = eventsOf(heard, "object:state-changed:focused");
  ASSERT_FALSE(focused.empty()) << heard.description();
  EXPECT_EQ(focused.back()["name"].stringValue(), "登录");
  EXPECT_EQ(focused.back()["detail1"].integerValue(), 1);
}

// A passing notification (the HUD's message over the screen) is heard
// without taking the reader away from the field it was on: not to the
// keyboard's tool bar, which stays above the HUD.
TEST_F(AccessibilityBusTest, AHudMessageLeavesTheReaderOnTheFieldItWasOn) {
  auto login = showLogin();
  type(login->password(), "12");
  AccessibilityBus::refresh();
  const std::string out = probeFolder_.file("watch.json");
  auto watcher = startWatcher("看过了", out);
  ASSERT_TRUE(watcher);
  hud::PVProgressHUD::showWithStatus("手机号或密码错误");
  display_->settle();
  AccessibilityBus::refresh();
  // ...nor when what it was on goes while the message is up (the screen
  // moves on beneath it): the reader waits for what the message leaves.
  login->password()->removeFromSuperview();
  AccessibilityBus::refresh();
  ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement, Value(std::string("看过了")));
  const Value answer = answerOf(*watcher, out);
  for (const auto& event : eventsOf(answer, "object:state-changed:focused")) {
    EXPECT_FALSE(event["detail1"].integerValue() == 1 && event["name"].stringValue() != "请输入密码")
        << "the reader was moved to " << event.description();
  }
  EXPECT_FALSE(eventsOf(answer, "object:state-changed:showing").empty()) << "the message was heard";
  hud::PVProgressHUD::dismiss();
  waitForHudGone();
}

// A reader that stays on the bus keeps what it read and hears only the
// events sent: after screens come and go over the tab bar, what it keeps
// matches what a reader started afresh reads (the tabs, what is enabled,
// selected and showing).
TEST_F(AccessibilityBusTest, AReaderThatStaysKeepsTheTabsAfterScreensComeAndGo) {
  auto login = showLogin();
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  Value kept = reader.tree();
  ASSERT_TRUE(find(kept, "push button", "登录")) << told(kept);
  EXPECT_FALSE(hasState(*find(kept, "push button", "登录"), "enabled")) << "nothing typed yet";
  type(login->telephone(), "13800138000");
  type(login->password(), "123456");
  ASSERT_TRUE(login->login()->isEnabled());
  kept = reader.tree();
  EXPECT_TRUE(hasState(*find(kept, "push button", "登录"), "enabled")) << "not grayed once it can be pressed";
  expectKeptAsRead(reader, "on the login screen");
  ASSERT_TRUE(reader.press("push button", "登录"));
  auto main = RVMainTabBarController::getMain();
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() == main; }));
  waitForHudGone();
  ASSERT_TRUE(reader.press("page tab", "我的"));
  ASSERT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 2u; }));
  display_->settle();
  expectKeptAsRead(reader, "on the mine tab");
  kept = reader.tree();
  std::vector<Value> all;
  nodes(kept, all);
  std::string head;
  for (const auto& node : all) {
    if (node["role"].stringValue() == "table cell" && head.empty()) head = node["name"].stringValue();
  }
  ASSERT_FALSE(head.empty()) << told(kept);

  // The profile screen from its row and back, then the about screen.
  for (const std::string& row : {head, std::string("关于蓝驿")}) {
    ASSERT_TRUE(reader.press("table cell", row)) << row;
    ASSERT_TRUE(runUntil([&] { return main->presentedViewController() != nullptr; })) << row;
    const std::weak_ptr<ui::ViewController> shown = main->presentedViewController();
    ASSERT_TRUE(runUntil([&] { return !shown.lock()->isBeingPresented(); })) << row;
    display_->settle();
    kept = reader.tree();
    EXPECT_FALSE(find(kept, "page tab list", "")) << row << " covers the tab bar: " << told(kept);
    ASSERT_TRUE(reader.press("push button", "返回")) << told(kept);
    ASSERT_TRUE(runUntil([&] {
      auto screen = shown.lock();
      return !main->presentedViewController() && (!screen || (!screen->view()->window() && !screen->isBeingDismissed()));
    })) << row;
    display_->settle();
    kept = reader.tree();
    std::string selected;
    EXPECT_EQ(tabNames(kept, &selected), (std::vector<std::string>{"快递柜", "包裹", "我的"}))
        << "after " << row << ": " << told(kept);
    EXPECT_EQ(selected, "我的");
    expectKeptAsRead(reader, "after " + row);
  }
}

// A bus refresh can come between the menu's arrival and the layout that
// makes its choices (on a busy machine it did): the reader waits for them
// rather than settling on the empty menu, where it would stay.
TEST_F(AccessibilityBusTest, AMenuReadBeforeItsChoicesAreMadeTakesTheReaderToTheFirstOnceTheyAre) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  packages->dropBtn()->dropdownBlock()(*packages->dropBtn());
  ASSERT_TRUE(packages->popover());
  AccessibilityBus::refresh();
  EXPECT_TRUE(runUntil([&] { return packages->popover() && packages->popover()->alpha() == 1; }));
  waitUntilStill(packages->popover());
  display_->settle();
  const std::string first = RVPackageController::titles().front();
  Value tree;
  EXPECT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    tree = probe({"tree"});
    auto item = find(tree, "menu item", first);
    return item && hasState(*item, "focused");
  })) << told(tree);
  EXPECT_FALSE(hasState(*find(tree, "menu", ""), "focused")) << told(tree);
  // The open menu and its backdrop hold each other until it closes.
  packages->popover()->dismiss(true);
  EXPECT_TRUE(runUntil([&] { return !packages->popover(); }));
}

// The parcel filter without sight: its title a button, its choices the items
// of a menu in order over a screen out of reach, its backdrop a button that
// closes it.
TEST_F(AccessibilityBusTest, TheParcelFiltersChoicesArePressedByName) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  const auto open = [&] {
    EXPECT_TRUE(probe({"press", "--role", "push button", "--name", packages->dropBtn()->textLabel()->text()})["pressed"]
                    .boolValue());
    EXPECT_TRUE(runUntil([&] { return packages->popover() && packages->popover()->alpha() == 1; }));
    // Its choices take a press once the menu has stopped growing (two steps).
    waitUntilStill(packages->popover());
    display_->settle();
    waitUntilStill(packages->popover());
    display_->settle();
  };
  open();
  const std::vector<std::string> choices = RVPackageController::titles();
  // The reader goes into the open menu at a refresh of the bus once the
  // menu stands still, which a busy machine may bring a frame later.
  Value tree;
  const bool entered = runUntil([&] {
    AccessibilityBus::refresh();
    tree = probe({"tree"});
    auto first = find(tree, "menu item", choices[0]);
    return first && hasState(*first, "focused");
  });
  EXPECT_TRUE(entered) << "the reader goes into the open menu: " << told(tree);
  ASSERT_TRUE(find(tree, "menu item", choices[0])) << told(tree);
  auto menu = find(tree, "menu", "");
  ASSERT_TRUE(menu) << told(tree);
  EXPECT_EQ((*menu)["children"].count(), choices.size()) << "its items are its children";
  std::size_t before = 0;
  for (const auto& choice : choices) {
    auto button = find(tree, "menu item", choice);
    ASSERT_TRUE(button) << choice << ": " << tree.description();
    EXPECT_EQ((*button)["actions"].count(), 1u) << choice;
    EXPECT_LT(before, placeOf(tree, choice)) << choice << " in reading order";
    before = placeOf(tree, choice);
  }
  EXPECT_TRUE(find(tree, "push button", kPopoverCloseName)) << tree.description();
  EXPECT_FALSE(find(tree, "page tab list", "")) << "the screen beneath the open menu is out of reach";

  EXPECT_TRUE(probe({"press", "--role", "menu item", "--name", "已取件"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return !packages->popover(); }));
  EXPECT_EQ(packages->dropBtn()->textLabel()->text(), "已取件");
  waitForHudGone();

  open();
  EXPECT_TRUE(probe({"press", "--role", "push button", "--name", kPopoverCloseName})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return !packages->popover(); }));
  EXPECT_EQ(packages->dropBtn()->textLabel()->text(), "已取件") << "closed without a choice";
}

// Closing the parcel filter leaves the reader in the same window: the choice
// it was on, gone with the menu, still has that window above it, so a screen
// reader finds what it shares with the filter's title and does not tell the
// window's name again.
TEST_F(AccessibilityBusTest, AClosedMenusChoiceStillLiesInItsWindow) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  ASSERT_TRUE(reader.press("push button", packages->dropBtn()->textLabel()->text()));
  ASSERT_TRUE(runUntil([&] { return packages->popover() && packages->popover()->alpha() == 1; }));
  waitUntilStill(packages->popover());
  display_->settle();
  waitUntilStill(packages->popover());
  display_->settle();
  reader.tree();
  ASSERT_TRUE(reader.press("menu item", "已取件"));
  ASSERT_TRUE(runUntil([&] { return !packages->popover(); }));
  display_->settle();
  reader.tree();
  const Value changes = reader.ask(Value::dictionary({{"op", Value(std::string("ancestors"))}}))["changes"];
  ASSERT_GE(changes.count(), 1u) << changes.description();
  // A screen reader compares the focus it leaves with the one it takes, as
  // they are when the focus moves: the last move's two must share the
  // window. (The choice left goes with the menu soon after; what it had
  // above it then is what the reader compared.)
  const Value last = changes[changes.count() - 1];
  EXPECT_EQ(last["took"]["name"].stringValue(), "已取件") << last.description();
  for (const char* side : {"left", "took"}) {
    const Value ancestors = last[side]["ancestors"];
    bool inFrame = false;
    for (std::size_t j = 0; j < ancestors.count(); ++j) inFrame = inFrame || ancestors[j]["role"].stringValue() == "frame";
    EXPECT_TRUE(inFrame) << side << " of " << changes.description();
  }
  waitForHudGone();
}

// A closing menu's backdrop (its close button) leaves the reading as the
// menu starts to fade: the reader, leaving the choice, goes back to the
// filter at once, never onto a backdrop about to go (which a screen reader,
// asking it late, reads as a push button with no name).
TEST_F(AccessibilityBusTest, AClosingMenuSendsTheReaderToTheFilterNotItsBackdrop) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  ASSERT_TRUE(probe({"press", "--role", "push button", "--name", packages->dropBtn()->textLabel()->text()})["pressed"]
                  .boolValue());
  ASSERT_TRUE(runUntil([&] { return packages->popover() && packages->popover()->alpha() == 1; }));
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string("nothing");
  };
  ASSERT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    auto on = ui::assistiveFocus();
    return on && on->isDescendantOfView(packages->popover().get());
  })) << "on " << name(ui::assistiveFocus());
  auto popover = packages->popover();
  popover->dismiss(true);  // as a choice closes it
  AccessibilityBus::refresh();
  EXPECT_EQ(name(ui::assistiveFocus()), packages->dropBtn()->textLabel()->text()) << "while the menu fades";
  for (const auto& element :
       platform::ui::accessibility_bus::elementsInReadingOrder(*packages->view()->window())) {
    EXPECT_NE(name(element), kPopoverCloseName);
  }
  ASSERT_TRUE(runUntil([&] { return !packages->popover(); }));
}

// A new screen is announced by its title, which the window now bears, and
// the reader goes into it; going back puts the reader on the row it opened.
TEST_F(AccessibilityBusTest, AScreenChangeIsAnnouncedWithItsTitle) {
  auto main = loginToMineTab();

  {
    Follower reader(*this);
    ASSERT_TRUE(reader.ready());
    ASSERT_TRUE(reader.press("table cell", "关于蓝驿"));
    ASSERT_TRUE(runUntil([&] {
      auto shown = main->presentedViewController();
      return shown && !shown->isBeingPresented();
    }));
    display_->settle();
    reader.tree();
    std::vector<std::string> said;
    for (const auto& event : reader.events()) {
      if (event["type"].stringValue().rfind("object:announcement", 0) == 0) said.push_back(event["text"].stringValue());
    }
    EXPECT_EQ(said, std::vector<std::string>{"关于蓝驿"});
  }
  auto screen = main->presentedViewController();
  ASSERT_TRUE(screen);
  Value tree = probe({"tree"});
  EXPECT_EQ(tree["children"][0]["name"].stringValue(), "关于蓝驿") << "the window bears the screen's title";
  EXPECT_TRUE(find(tree, "heading", "关于蓝驿")) << tree.description();
  std::string focused = focusedIn(tree);
  EXPECT_EQ(focused, "push button 返回;") << "one focused object, the new screen's first";

  ASSERT_TRUE(probe({"press", "--role", "push button", "--name", "返回"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return !main->presentedViewController() && !screen->view()->window(); }));
  screen.reset();
  display_->settle();
  AccessibilityBus::refresh();
  tree = probe({"tree"});
  auto row = find(tree, "table cell", "关于蓝驿");
  ASSERT_TRUE(row) << tree.description();
  EXPECT_TRUE(hasState(*row, "focused")) << "back on the row it opened: " << told(tree);
}

// The notifications' showing and going as the bridge tells them, each with
// the name it has at that moment (a reader asks for the name when it gets
// to the event, by which time a loading message may have become the result).
class NotificationsTold {
 public:
  NotificationsTold() {
    current_ = this;
    listener_ = atk_add_global_event_listener(&NotificationsTold::heard, "Atk:AtkObject:state-change");
  }
  ~NotificationsTold() {
    atk_remove_global_event_listener(listener_);
    current_ = nullptr;
  }
  NotificationsTold(const NotificationsTold&) = delete;
  NotificationsTold& operator=(const NotificationsTold&) = delete;
  bool listening() const { return listener_ != 0; }
  const std::vector<std::string>& told() const { return told_; }

 private:
  static gboolean heard(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (!current_ || count < 3) return TRUE;
    AtkObject* object = ATK_OBJECT(g_value_get_object(&values[0]));
    const gchar* state = g_value_get_string(&values[1]);
    if (atk_object_get_role(object) != ATK_ROLE_NOTIFICATION || !state || std::string(state) != "showing") return TRUE;
    const gchar* name = atk_object_get_name(object);
    current_->told_.push_back(std::string(name ? name : "") + (g_value_get_boolean(&values[2]) ? " shows" : " goes"));
    return TRUE;
  }

  static inline NotificationsTold* current_ = nullptr;
  guint listener_ = 0;
  std::vector<std::string> told_;
};

// A message the HUD shows is told once: a reader that stays hears "密码修改成功"
// once when the change succeeds, though the HUD's box was read before (a
// wait) and is shown again.
TEST_F(AccessibilityBusTest, ASuccessMessageIsToldOnce) {
  auto main = loginToMain();
  auto change = ui::ViewController::create<RVChangePwdController>();
  main->presentViewController(change, false);
  ASSERT_TRUE(runUntil([&] { return change->isViewVisible(); }));
  display_->settle();
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  NotificationsTold notifications;
  ASSERT_TRUE(notifications.listening());
  // The reader reads the HUD's box while it waits, as a reader does.
  hud::PVProgressHUD::showWithStatus("加载中");
  display_->settle();
  reader.tree();
  hud::PVProgressHUD::dismiss();
  waitForHudGone();
  reader.tree();
  type(change->txtOldPwd(), "123456");
  type(change->txtNewPwd1(), "123456");
  type(change->txtNewPwd2(), "123456");
  // As 完成 does: the keyboard goes, and the change is sent.
  change->txtNewPwd2()->resignFirstResponder();
  change->onFinishSetting();
  ASSERT_TRUE(runUntil([&] { return change->txtOldPwd()->text().empty(); }));
  waitForHudGone();
  AccessibilityBus::refresh();
  // The request's own wait is told only when a pass of the bridge falls
  // while it lasts, which depends on the machine's speed.
  std::vector<std::string> shown;
  for (const auto& told : notifications.told()) {
    if (told.rfind(kHudDefaultTitle, 0) != 0) shown.push_back(told);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"加载中 shows", "加载中 goes", "密码修改成功 shows", "密码修改成功 goes"}));
}

// Back on 我的 after the nickname changed, the reader is on the courier's own
// row, made afresh and reading otherwise now, not at the top of the screen.
TEST_F(AccessibilityBusTest, BackFromTheProfileTheReaderIsOnTheRowThoughItsNameChanged) {
  auto main = loginToMineTab();
  Value tree = probe({"tree"});
  std::vector<Value> all;
  nodes(tree, all);
  std::string head;
  for (const auto& node : all) {
    if (node["role"].stringValue() == "table cell" && head.empty()) head = node["name"].stringValue();
  }
  ASSERT_FALSE(head.empty()) << told(tree);
  ASSERT_TRUE(probe({"press", "--role", "table cell", "--name", head})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] {
    auto shown = main->presentedViewController();
    return shown && !shown->isBeingPresented();
  }));
  display_->settle();
  AccessibilityBus::refresh();
  Value info = cyHttp::sharedCache()[kSessionUserInfo];
  const std::string renamed = info["nickName"].stringValue() + "Li";
  info.setValue("nickName", Value(renamed));
  cyHttp::sharedCache().setValue(kSessionUserInfo, info);
  ASSERT_TRUE(probe({"press", "--role", "push button", "--name", "返回"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return !main->presentedViewController(); }));
  display_->settle();
  AccessibilityBus::refresh();
  tree = probe({"tree"});
  const std::string focused = focusedIn(tree);
  EXPECT_EQ(focused.rfind("table cell " + renamed, 0), 0u) << focused << "\n" << told(tree);
}

// The guide without a swipe: the arrow keys and Page Down turn its pages,
// and its last page's button is then there to press.
TEST_F(AccessibilityBusTest, TheGuideTurnsToItsLastPageByKeyboardAndItsButtonPresses) {
  delegate_ = std::make_shared<AppDelegate>();
  ASSERT_TRUE(delegate_->applicationDidFinishLaunching());
  display_->settle();
  auto guide = delegate_->guideController();
  ASSERT_TRUE(guide);
  const double width = display_->size().width;
  const Value turned = probe({"press", "--role", "scroll pane", "--name", "", "--action", "scroll forward"});
  EXPECT_TRUE(turned["pressed"].boolValue()) << "the pages turn by the reader's action: " << turned.description();
  ASSERT_TRUE(runUntil([&] { return guide->pagingScrollView()->contentOffset().x == width; }));
  display_->pressKey(ui::Key::Left);
  EXPECT_EQ(guide->pagingScrollView()->contentOffset().x, 0);
  display_->pressKey(ui::Key::Right);
  display_->settle();
  EXPECT_EQ(guide->pagingScrollView()->contentOffset().x, width);
  display_->pressKey(ui::Key::PageDown);
  display_->settle();
  EXPECT_EQ(guide->pagingScrollView()->contentOffset().x, width * 2);
  display_->pressKey(ui::Key::Right);
  EXPECT_EQ(guide->pagingScrollView()->contentOffset().x, width * 2) << "the last page stays";
  ASSERT_TRUE(runUntil([&] { return guide->enterButton()->alpha() == 1; }));
  waitUntilStill(guide->enterButton());  // a button fading in takes no press
  const Value pressed = probe({"press", "--role", "push button", "--name", "立即体验"});
  EXPECT_TRUE(pressed["pressed"].boolValue()) << pressed.description();
  ASSERT_TRUE(runUntil([&] { return !delegate_->guideController(); }));
}

// The parcel list by keyboard and by the reader: Page Down scrolls it a
// screen at a time, and "点击加载更多" loads the next page when pressed.
TEST_F(AccessibilityBusTest, PageDownScrollsTheParcelListAndLoadMoreWorksByAction) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  display_->settle();
  const double top = table->contentOffset().y;
  display_->pressKey(ui::Key::PageDown);
  display_->settle();
  const double screenful = table->bounds().size.height;
  EXPECT_GT(table->contentOffset().y, top + screenful / 2) << "a screen further down";
  EXPECT_LE(table->contentOffset().y, top + screenful);
  for (int i = 0; i < 10; ++i) display_->pressKey(ui::Key::PageDown);
  display_->settle();
  const std::size_t asked = requestsTo(kQueryExpressesURI).size();
  const Value pressed = probe({"press", "--role", "push button", "--name", "点击加载更多"});
  ASSERT_TRUE(pressed["pressed"].boolValue()) << probe({"tree"}).description();
  ASSERT_TRUE(runUntil([&] { return packages->dataSource().count() == 20; }));
  EXPECT_EQ(requestsTo(kQueryExpressesURI).size(), asked + 1);
  display_->pressKey(ui::Key::PageUp);
  display_->settle();
  EXPECT_LT(table->contentOffset().y, table->contentSize().height - screenful) << "Page Up goes back up";

  // The pull, by the list's action named as the header asks for it.
  const std::size_t before = requestsTo(kQueryExpressesURI).size();
  const Value pulled = probe({"press", "--role", "table", "--name", "", "--action", "下拉可以刷新"});
  EXPECT_TRUE(pulled["pressed"].boolValue()) << pulled.description();
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, before + 1));
  waitForHudGone();
}

// A page key moves the reader to the first row wholly shown on the new page,
// which a screen reader then speaks, as a phone's reader tells the page.
TEST_F(AccessibilityBusTest, PageDownAndUpMoveTheReaderToTheFirstRowShown) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  display_->settle();
  AccessibilityBus::refresh();
  const auto focused = [&] {
    return focusedIn(probe({"tree"}));
  };
  // The row the reader should be on: the first whose whole frame shows.
  const auto firstWhollyShown = [&] {
    std::string name;
    double top = 1e9;
    const double shownTop = table->contentOffset().y + table->contentInset().top;
    const double shownBottom = table->contentOffset().y + table->bounds().size.height - table->contentInset().bottom;
    for (const auto& cell : table->visibleCells()) {
      const g::Rect frame = cell->frame();
      if (frame.origin.y >= shownTop - 0.5 && frame.origin.y + frame.size.height <= shownBottom + 0.5 &&
          frame.origin.y < top) {
        top = frame.origin.y;
        name = platform::ui::accessibility_bus::accessibleName(*cell);
      }
    }
    return name;
  };
  for (const ui::Key key : {ui::Key::PageDown, ui::Key::PageDown, ui::Key::PageUp}) {
    const double before = table->contentOffset().y;
    display_->pressKey(key);
    display_->settle();
    ASSERT_NE(table->contentOffset().y, before);
    AccessibilityBus::refresh();
    const std::string expected = firstWhollyShown();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(focused(), "table cell " + expected + ";") << "after " << static_cast<int>(key);
  }
}

// The page that reaches a list's end tells it after the row it lands on, as
// the arrows do; the pages before tell nothing.
TEST_F(AccessibilityBusTest, PageKeysTellTheListsEndsWhenTheyReachThem) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  display_->settle();
  AccessibilityBus::refresh();
  const auto toldNow = [] {
    std::string said;
    for (const auto& posted : ui::postedAccessibilityNotifications()) {
      if (posted.argument.isString()) said += posted.argument.stringValue();
    }
    ui::clearPostedAccessibilityNotifications();
    return said;
  };
  const double top = -table->contentInset().top;
  const double bottom =
      table->contentSize().height + table->contentInset().bottom - table->bounds().size.height;
  ASSERT_GT(bottom, top + table->bounds().size.height) << "more than two pages, or nothing lies between the ends";
  for (const ui::Key key : {ui::Key::PageDown, ui::Key::PageUp}) {
    const bool down = key == ui::Key::PageDown;
    const std::string end = down ? ui::kListEndText : ui::kListStartText;
    toldNow();
    for (int i = 0; i < 20; ++i) {
      display_->pressKey(key);
      display_->settle();
      const bool reached = table->contentOffset().y == (down ? bottom : top);
      EXPECT_EQ(toldNow(), reached ? end : "") << "press " << i << " of " << static_cast<int>(key);
      if (reached) break;
    }
    ASSERT_EQ(table->contentOffset().y, down ? bottom : top);
    display_->pressKey(key);
    EXPECT_EQ(toldNow(), end) << "at the end, the key says it again";
  }
}

// A swipe's delete is the row's action: 删除 asks, as the swiped button does.
TEST_F(AccessibilityBusTest, DeletingACabinetIsAnActionOfItsRow) {
  auto screen = showMyCabinets();
  ASSERT_TRUE(screen);
  const Value tree = probe({"tree"});
  std::vector<Value> all;
  nodes(tree, all);
  std::string row;
  for (const auto& node : all) {
    if (row.empty() && node["role"].stringValue() == "table cell" &&
        node["name"].stringValue().find("LZ1001") != std::string::npos) {
      row = node["name"].stringValue();
      std::vector<std::string> actions;
      for (std::size_t i = 0; i < node["actions"].count(); ++i) actions.push_back(node["actions"][i].stringValue());
      EXPECT_EQ(actions, (std::vector<std::string>{"click", "删除"}));
    }
  }
  ASSERT_FALSE(row.empty()) << tree.description();
  const Value deleted = probe({"press", "--role", "table cell", "--name", row, "--action", "删除"});
  EXPECT_TRUE(deleted["pressed"].boolValue()) << deleted.description() << told(probe({"tree"}));
  ASSERT_TRUE(runUntil([&] { return screen->deleteAlert() != nullptr; }));
  EXPECT_EQ(screen->deleteAlert()->message(), "删除该柜子");
  const Value cancelled = probe({"press", "--role", "push button", "--name", "取消"});
  EXPECT_TRUE(cancelled["pressed"].boolValue()) << cancelled.description() << told(probe({"tree"}));
  ASSERT_TRUE(runUntil([&] { return !screen->deleteAlert(); }));
}

// A row half under the tab bar or cut by the list's edge is told by the
// part that shows, so a reader's click on it lands on it.
TEST_F(AccessibilityBusTest, APartlyHiddenRowReportsThePartThatShows) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  // Rows cut at both ends.
  table->setContentOffset({0, table->contentOffset().y + 37});
  display_->settle();
  const Value tree = probe({"tree"});
  auto list = find(tree, "table", "");
  auto tabs = find(tree, "page tab list", "");
  ASSERT_TRUE(list && tabs) << tree.description();
  const std::int64_t top = (*list)["extents"][1].integerValue();
  const std::int64_t bottom = std::min((*list)["extents"][1].integerValue() + (*list)["extents"][3].integerValue(),
                                       (*tabs)["extents"][1].integerValue());
  std::size_t rows = 0;
  for (std::size_t i = 0; i < (*list)["children"].count(); ++i) {
    const Value row = (*list)["children"][i];
    if (row["role"].stringValue() != "table cell" || !hasState(row, "showing")) continue;
    ++rows;
    const Value e = row["extents"];
    EXPECT_GE(e[1].integerValue(), top) << row.description();
    EXPECT_LE(e[1].integerValue() + e[3].integerValue(), bottom) << row.description();
    EXPECT_GT(e[3].integerValue(), 0) << row.description();
  }
  EXPECT_GT(rows, 2u) << tree.description();
}

// Flat review reads what is typed where it shows: each character of a field
// has its box, left to right inside the field, and the character under a
// point is the one whose box holds it.
TEST_F(AccessibilityBusTest, AFieldsCharactersHaveTheirPlaceOnScreen) {
  auto login = showLogin();
  type(login->telephone(), "13800138000");
  const Value text = probe({"text", "--role", "entry", "--name", "请输入手机号码"});
  ASSERT_EQ(text["characters"].count(), 11u) << text.description();
  const Value field = text["extents"];
  ASSERT_EQ(field.count(), 4u);
  std::int64_t right = field[0].integerValue();
  for (std::size_t i = 0; i < 11; ++i) {
    const Value box = text["characters"][i];
    EXPECT_GT(box[2].integerValue(), 0) << i;
    EXPECT_GE(box[0].integerValue(), right - 1) << "character " << i << " follows the one before";
    right = box[0].integerValue() + box[2].integerValue();
    EXPECT_GE(box[1].integerValue(), field[1].integerValue()) << i;
    EXPECT_LE(box[1].integerValue() + box[3].integerValue(), field[1].integerValue() + field[3].integerValue()) << i;
    EXPECT_EQ(text["offsets"][i].integerValue(), static_cast<std::int64_t>(i)) << "the character under its middle";
  }
  EXPECT_LE(right, field[0].integerValue() + field[2].integerValue());
  const Value whole = text["range"];
  EXPECT_EQ(whole[0].integerValue(), text["characters"][0][0].integerValue());
  EXPECT_NEAR(static_cast<double>(whole[0].integerValue() + whole[2].integerValue()), static_cast<double>(right), 1);
}

// A web page shown on the login screen, laid out; null when it did not come.
std::shared_ptr<ui::WebView> AccessibilityBusTest::showPage(const std::string& html) {
  auto login = showLogin();
  auto page = ui::View::create<ui::WebView>({{0, 100}, {320, 300}});
  login->view()->addSubview(page);
  page->loadHTMLString(html, "https://example.invalid/page.html");
  if (!runUntil([&] { return !page->isLoading() && !page->isLayingOutText(); })) return nullptr;
  display_->settle();
  return page;
}

// A web page reads as a document of headings, paragraphs, links, lists and
// tables, in reading order, each where it shows.
TEST_F(AccessibilityBusTest, AWebPageReadsAsItsHeadingsParagraphsLinksListsAndTables) {
  auto page = showPage(
      "<html><head><title>功能介绍</title></head><body><h1>包裹</h1><p>查看包裹状态。</p>"
      "<div>请阅读<a href=\"agreement.html\">用户协议</a>。</div><h2>快递柜</h2>"
      "<ul><li>收藏常用快递柜</li><li>扫码收藏</li></ul>"
      "<table><tr><th>格口</th><th>空闲</th></tr><tr><td>大</td><td>3</td></tr></table></body></html>");
  ASSERT_TRUE(page);
  const Value tree = probe({"tree"});
  std::vector<Value> all;
  nodes(tree, all);
  auto document = std::find_if(all.begin(), all.end(), [](const Value& n) { return n["role"].stringValue() == "document web"; });
  ASSERT_NE(document, all.end()) << tree.description();
  EXPECT_EQ((*document)["name"].stringValue(), "功能介绍");
  // Depth first, as a reader goes: each node's role and what it reads.
  std::vector<std::string> read;
  std::vector<Value> inPage;
  nodes(*document, inPage);
  for (std::size_t i = 1; i < inPage.size(); ++i) {
    const Value& node = inPage[i];
    std::string says = node["name"].stringValue();
    if (says.empty()) says = node["text"].stringValue();
    read.push_back(node["role"].stringValue() + ": " + says);
  }
  const std::vector<std::string> expected = {
      "heading: 包裹", "paragraph: 查看包裹状态。", "paragraph: 请阅读\uFFFC。", "link: 用户协议",
      "heading: 快递柜", "list: ", "list item: 收藏常用快递柜", "list item: 扫码收藏", "table: ",
      "table row: ", "table cell: 格口", "table cell: 空闲", "table row: ", "table cell: 大", "table cell: 3"};
  EXPECT_EQ(read, expected);
  auto heading = find(*document, "heading", "快递柜");
  ASSERT_TRUE(heading);
  EXPECT_EQ((*heading)["attributes"]["level"].stringValue(), "2");
  auto link = find(*document, "link", "用户协议");
  ASSERT_TRUE(link);
  ASSERT_EQ((*link)["actions"].count(), 1u);
  EXPECT_EQ((*link)["actions"][0].stringValue(), "click");
  // Each where it shows: inside the page, one below the other.
  const Value pageBox = (*document)["extents"];
  std::int64_t below = 0;
  for (const char* name : {"包裹", "快递柜"}) {
    auto shown = find(*document, "heading", name);
    ASSERT_TRUE(shown);
    const Value box = (*shown)["extents"];
    ASSERT_EQ(box.count(), 4u) << name;
    EXPECT_GT(box[3].integerValue(), 0) << name;
    EXPECT_GE(box[1].integerValue(), pageBox[1].integerValue()) << name;
    EXPECT_LE(box[1].integerValue() + box[3].integerValue(), pageBox[1].integerValue() + pageBox[3].integerValue())
        << name;
    EXPECT_GT(box[1].integerValue(), below) << name;
    below = box[1].integerValue();
  }
}

// The function introduction, once loaded, takes the reader from the
// screen's first element, as a browser's page takes the focus, so that a
// screen reader reads it in its browse mode.
TEST_F(AccessibilityBusTest, AnOpenedWebPageTakesTheReaderOnceLoaded) {
  auto main = loginToMain();
  auto screen = ui::ViewController::create<RVFunctionIntroController>();
  main->presentViewController(screen, false);
  auto web = screen->webView();
  ASSERT_TRUE(runUntil([&] { return web->statusCode() == 200 && !web->isLoading() && !web->isLayingOutText(); }));
  std::optional<Value> document;
  ASSERT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    document = find(probe({"tree"}), "document web", "功能介绍");
    return document && hasState(*document, "focused");
  })) << (document ? document->description() : "no document");
  ASSERT_GT((*document)["children"].count(), 0u);
  EXPECT_EQ((*document)["children"][0]["role"].stringValue(), "heading");
}

// Another page loaded into a page's view (a link followed) is told as
// loaded and takes the reader that browsed the page before; a reader that
// stayed reads its nodes, not the last page's.
TEST_F(AccessibilityBusTest, AnotherPageInTheSameViewIsToldAsLoaded) {
  auto page = showPage("<html><head><title>功能介绍</title></head><body><h1>功能</h1>"
                       "<p><a href=\"agreement.html\">用户协议</a></p></body></html>");
  ASSERT_TRUE(page);
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  // The reader's browse mode is on the link when the page goes.
  EXPECT_TRUE(probe({"grab", "--role", "link", "--name", "用户协议"})["grabbed"].boolValue());
  page->loadHTMLString("<html><head><title>用户协议</title></head><body><h1>协议</h1><p>条款</p></body></html>",
                       "https://example.invalid/agreement.html");
  ASSERT_TRUE(runUntil([&] { return !page->isLoading() && !page->isLayingOutText(); }));
  const Value tree = reader.tree();
  auto document = find(tree, "document web", "用户协议");
  ASSERT_TRUE(document) << tree.description();
  EXPECT_TRUE(find(*document, "heading", "协议"));
  EXPECT_FALSE(find(*document, "heading", "功能"));
  // Let the bus see the page at rest once more.
  AccessibilityBus::refresh();
  bool loaded = false;
  bool focused = false;
  std::vector<std::int64_t> busy;
  for (const auto& event : reader.events()) {
    // The reader asks for a name when it gets to an event: the busy that
    // starts the load reads the old title or the new one, as it comes.
    const bool inView = event["role"].stringValue() == "document web";
    if (inView && event["type"].stringValue() == "object:state-changed:busy") busy.push_back(event["detail1"].integerValue());
    const bool document = inView && event["name"].stringValue() == "用户协议";
    loaded = loaded || (document && event["type"].stringValue() == "document:load-complete");
    focused = focused || (document && event["type"].stringValue() == "object:state-changed:focused" &&
                          event["detail1"].integerValue() == 1);
  }
  // The last page's rest may be told after the reader came: the new page's
  // load starts with its first busy.
  busy.erase(busy.begin(), std::find(busy.begin(), busy.end(), 1));
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(focused) << "the reader's place on the page before has gone: the new page takes it";
  EXPECT_EQ(busy, (std::vector<std::int64_t>{1, 0})) << "busy while the page comes, as a browser's document";
}

// A page's link pressed by its action is followed as a tap on it is.
TEST_F(AccessibilityBusTest, AWebPagesLinkPressedThroughTheBusIsFollowed) {
  struct Navigation : ui::WebViewDelegate {
    std::vector<std::pair<std::string, ui::WebViewNavigationType>> asked;
    bool webViewShouldStartLoadWithRequest(ui::WebView&, const std::string& url, ui::WebViewNavigationType type) override {
      asked.emplace_back(url, type);
      return false;
    }
  };
  auto page = showPage("<html><head><title>关于</title></head><body><p>请阅读<a href=\"agreement.html\">用户协议</a>。</p>"
                       "</body></html>");
  ASSERT_TRUE(page);
  auto navigation = std::make_shared<Navigation>();
  page->setDelegate(navigation);
  EXPECT_TRUE(probe({"press", "--role", "link", "--name", "用户协议"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return !navigation->asked.empty(); }));
  EXPECT_EQ(navigation->asked[0].first, "https://example.invalid/agreement.html");
  EXPECT_EQ(navigation->asked[0].second, ui::WebViewNavigationType::LinkClicked);

  // A reader's browse mode moves onto the link (grabbing its focus), and
  // Return follows it, as on a browser's focused link.
  ui::DesktopKey enter;
  enter.name = "Return";
  EXPECT_TRUE(probe({"grab", "--role", "link", "--name", "用户协议"})["grabbed"].boolValue());
  ASSERT_TRUE(AccessibilityBus::keyEvent(enter));
  ASSERT_EQ(navigation->asked.size(), 2u);
  EXPECT_EQ(navigation->asked[1].first, "https://example.invalid/agreement.html");
}

// A node of a page reads by the lines it is shown in, each character where
// its line is.
TEST_F(AccessibilityBusTest, AWebPagesHeadingReadsByTheLinesItIsShownIn) {
  const std::string title = "关于快递柜格口的尺寸与适合投递的包裹的详细说明";
  auto page = showPage("<html><head><title>说明</title></head><body><h1>" + title + "</h1></body></html>");
  ASSERT_TRUE(page);
  const Value text = probe({"text", "--role", "heading", "--name", title});
  ASSERT_FALSE(text["missing"].boolValue());
  const Value lines = text["lines"];
  ASSERT_GE(lines.count(), 2u) << "a heading wider than the page wraps: " << lines.description();
  std::string joined;
  for (std::size_t i = 0; i < lines.count(); ++i) joined += lines[i][2].stringValue();
  EXPECT_EQ(joined, title);
  // The first character lies on the first line, the last one below it.
  const Value first = text["characters"][0];
  const Value last = text["characters"][text["characters"].count() - 1];
  EXPECT_GT(last[1].integerValue(), first[1].integerValue());
  EXPECT_GT(first[3].integerValue(), 0);
}

// Each character of a page's text has the box it is drawn in: inside its
// line, left to right without overlap, as wide as its glyph; the character
// under the middle of a box is that one, and a range's box spans its
// characters. Latin letters and Chinese characters alike, and a word too
// long to be measured at each query shares its box out evenly.
TEST_F(AccessibilityBusTest, AWebPagesCharactersHaveTheBoxesTheyAreDrawnIn) {
  struct Case {
    const char* name;
    std::string latin;
    std::size_t wide, narrow;  // in the Latin line
  };
  const Case cases[] = {
      {"words", "Wim lil", 0, 1},
      {"a word too long to measure", std::string(1500, 'x') + "Wi", 1500, 1501},
  };
  const std::u32string chinese = U"查看包裹状态";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = showPage("<html><head><title>字</title></head><body><p style=\"white-space:nowrap\">" + c.latin +
                         "<br>查看包裹状态</p></body></html>");
    ASSERT_TRUE(page);
    const Value text = probe({"text", "--role", "paragraph", "--name", ""});
    ASSERT_FALSE(text["missing"].boolValue());
    const auto outline = page->pageOutline();
    ASSERT_EQ(outline->nodes.size(), 1u);
    const auto frame = page->outlineNodeFrame(0);
    const auto lines = page->outlineNodeLines(0);
    ASSERT_TRUE(frame);
    ASSERT_EQ(lines.size(), 2u);
    // The page's points on screen, from where the bus puts the paragraph.
    const double dx = static_cast<double>(text["extents"][0].integerValue()) - g::minX(*frame);
    const double dy = static_cast<double>(text["extents"][1].integerValue()) - g::minY(*frame);
    const auto boxOf = [&](std::size_t i) {
      const Value b = text["characters"][i];
      return g::Rect{{b[0].integerValue() - dx, b[1].integerValue() - dy},
                     {static_cast<double>(b[2].integerValue()), static_cast<double>(b[3].integerValue())}};
    };
    // The probe reads the first 64 characters: the Latin line's first ones,
    // then (for short lines) the whole Chinese line.
    const std::size_t count = text["characters"].count();
    const std::size_t chineseStart = c.latin.size() + 1;
    std::vector<std::pair<std::size_t, std::size_t>> spans = {{0, std::min(count, c.latin.size())}};
    if (chineseStart + chinese.size() <= count) spans.push_back({chineseStart, chineseStart + chinese.size()});
    for (std::size_t line = 0; line < spans.size(); ++line) {
      const g::Rect lineBox = lines[line].box;
      double right = g::minX(lineBox);
      for (std::size_t i = spans[line].first; i < spans[line].second; ++i) {
        const g::Rect box = boxOf(i);
        EXPECT_GT(box.size.width, 0) << i;
        EXPECT_GE(g::minX(box), right - 1) << "character " << i << " follows the one before";
        right = g::maxX(box);
        EXPECT_GE(g::minX(box), g::minX(lineBox) - 1) << i;
        EXPECT_LE(g::maxX(box), g::maxX(lineBox) + 1) << i;
        EXPECT_GE(g::minY(box), g::minY(lineBox) - 1) << i;
        EXPECT_LE(g::maxY(box), g::maxY(lineBox) + 1) << i;
        EXPECT_EQ(text["offsets"][i].integerValue(), static_cast<std::int64_t>(i)) << "the character under its middle";
      }
    }
    if (c.wide < count) {
      EXPECT_GT(boxOf(c.wide).size.width, boxOf(c.narrow).size.width + 3) << "W is wider than i";
    }
    if (spans.size() == 2) {
      EXPECT_GT(g::minY(boxOf(chineseStart)), g::maxY(boxOf(0)) - 1) << "the Chinese line is below";
      EXPECT_NEAR(boxOf(chineseStart + 1).size.width, boxOf(chineseStart).size.width, 1) << "ideographs are square";
      EXPECT_GT(boxOf(chineseStart).size.width, boxOf(c.narrow).size.width);
    }
    // A range's box spans its characters: within a line, from the first's
    // left to the last's right; across lines, every line it covers.
    const auto range = page->outlineTextBox(0, 1, 3);
    ASSERT_TRUE(range);
    const g::Rect first = page->outlineTextBox(0, 1, 2).value();
    const g::Rect last = page->outlineTextBox(0, 2, 3).value();
    EXPECT_DOUBLE_EQ(g::minX(*range), g::minX(first));
    EXPECT_DOUBLE_EQ(g::maxX(*range), g::maxX(last));
    EXPECT_DOUBLE_EQ(range->size.height, first.size.height);
    const Value whole = text["range"];
    const g::Rect wholeBox{{whole[0].integerValue() - dx, whole[1].integerValue() - dy},
                           {static_cast<double>(whole[2].integerValue()), static_cast<double>(whole[3].integerValue())}};
    for (const auto& line : lines) {
      EXPECT_LE(g::minX(wholeBox), g::minX(line.box) + 1);
      EXPECT_GE(g::maxX(wholeBox), g::maxX(line.box) - 1);
      EXPECT_LE(g::minY(wholeBox), g::minY(line.box) + 1);
      EXPECT_GE(g::maxY(wholeBox), g::maxY(line.box) - 1);
    }
    page->removeFromSuperview();
  }
}

// A link inside a paragraph stands in its text as one character, whose box
// is where the link's words show (litehtml gives an inline element no box
// of its own), and the paragraph's character under a point on the link is
// that one.
TEST_F(AccessibilityBusTest, ALinksCharacterInItsParagraphIsWhereTheLinkShows) {
  auto page = showPage("<html><head><title>链</title></head><body><p>请点 <a href=\"agreement.html\">用户协议</a> 查看</p>"
                       "</body></html>");
  ASSERT_TRUE(page);
  const auto outline = page->pageOutline();
  ASSERT_EQ(outline->nodes.size(), 2u);
  ASSERT_EQ(outline->nodes[0].text, "请点 \xEF\xBF\xBC 查看");
  const auto link = page->outlineTextBox(1, 0, 4);
  const auto character = page->outlineTextBox(0, 3, 4);
  ASSERT_TRUE(link && character);
  EXPECT_GT(link->size.width, 0);
  EXPECT_DOUBLE_EQ(g::minX(*character), g::minX(*link));
  EXPECT_DOUBLE_EQ(g::maxX(*character), g::maxX(*link));
  EXPECT_EQ(page->outlineTextOffsetAt(0, {g::midX(*link), g::midY(*link)}), std::optional<std::size_t>(3));
  EXPECT_EQ(page->outlineTextOffsetAt(0, {g::midX(*link), g::maxY(*link) + 40}), std::nullopt) << "below its lines";
}

// A paragraph too long for one part of the page has boxes for the
// characters its first part shows; those further on are not placed there
// (the reader gets their line's box, or the paragraph's, as before).
TEST_F(AccessibilityBusTest, ALongParagraphsCharactersHaveBoxesOnlyWhereItIsLaidOut) {
  std::string words;
  while (words.size() < 200 * 1000) words += "Wide mill 请仔细阅读本协议条款 ";
  auto page = showPage("<html><head><title>长</title></head><body><p>" + words + "</p></body></html>");
  ASSERT_TRUE(page);
  const auto outline = page->pageOutline();
  ASSERT_FALSE(outline->nodes.empty());
  const std::string& text = outline->nodes[0].text;
  const auto length = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  const auto first = page->outlineTextBox(0, 0, 1);
  ASSERT_TRUE(first);
  EXPECT_GT(first->size.width, 0);
  EXPECT_FALSE(page->outlineTextBox(0, length - 1, length)) << "the last character is laid out in another part";
}

// A reader moving to what lies far down a long page (laid out in parts, the
// last not yet) scrolls the page to it, however it moves there.
TEST_F(AccessibilityBusTest, MovingTheReaderToAWebPagesLastHeadingScrollsItIntoView) {
  std::string html = "<html><head><title>用户协议</title></head><body><h1>用户协议</h1>";
  for (int i = 0; i < 2400; ++i) html += "<p>第" + std::to_string(i) + "条 条款内容。</p>";
  html += "<h2>联系我们</h2></body></html>";
  for (const char* how : {"focus", "caret", "scroll"}) {
    auto page = showPage(html);
    ASSERT_TRUE(page) << how;
    ASSERT_EQ(page->scrollView()->contentOffset().y, 0) << how;
    EXPECT_TRUE(probe({"grab", "--role", "heading", "--name", "联系我们", "--how", how})["grabbed"].boolValue()) << how;
    EXPECT_TRUE(runUntil([&] {
      const auto frame = page->outlineNodeFrame(page->pageOutline()->nodes.size() - 1);
      return frame && frame->origin.y >= 0 && g::maxY(*frame) <= page->bounds().size.height;
    })) << how << ": the heading comes into sight";
    EXPECT_GT(page->scrollView()->contentOffset().y, 1000) << how;
    page->removeFromSuperview();
  }
}

// A node of a part of the page not laid out yet has the box the page
// estimates for it (a reader's flat review finds it there): across the page,
// far below the window, within the page's estimated height.
TEST_F(AccessibilityBusTest, AWebNodeNotLaidOutYetHasAnEstimatedBox) {
  std::string html = "<html><head><title>用户协议</title></head><body><h1>用户协议</h1>";
  for (int i = 0; i < 2400; ++i) html += "<p>第" + std::to_string(i) + "条 条款内容。</p>";
  html += "<h2>联系我们</h2></body></html>";
  auto page = showPage(html);
  ASSERT_TRUE(page);
  const auto last = static_cast<std::uint32_t>(page->pageOutline()->nodes.size() - 1);
  ASSERT_FALSE(page->outlineNodeFrame(last)) << "its part is laid out already";
  const auto box = platform::ui::accessibility_bus::webNodeScreenFrame(*page, last);
  ASSERT_TRUE(box);
  const g::Rect pageOnScreen = page->convertRectTo(page->bounds(), nullptr);
  EXPECT_EQ(box->size.width, pageOnScreen.size.width);
  EXPECT_GT(box->size.height, 0);
  EXPECT_GT(g::minY(*box), g::maxY(pageOnScreen) + 1000);
  EXPECT_LE(g::maxY(*box), g::minY(pageOnScreen) + page->scrollView()->contentSize().height + 1);
}

// A page of a hundred thousand links, or of twenty thousand fields each
// with a long label, exposes a bounded document, whose nodes are made only as a reader
// asks for them.
TEST_F(AccessibilityBusTest, AHostileWebPageOfManyLinksOrFieldsStaysBounded) {
  struct Shape {
    std::string title;
    int count;
    std::string (*piece)(int);
    ui::WebOutlineKind kind;
    std::string name;  // the first node's
  };
  // Under a sanitizer a fifth of the links and half the fields: still many
  // times the outline's bound, loaded within the wait on two busy cores.
  const Shape shapes[] = {
      {"链接", courier::testing::lighterUnderSanitizers(100000, 5), [](int i) { return "<a href=\"#l" + std::to_string(i) + "\">" + std::to_string(i) + "</a> "; },
       ui::WebOutlineKind::Link, ""},
      {"字段", courier::testing::lighterUnderSanitizers(20000, 2),
       [](int i) {
         const std::string id = "f" + std::to_string(i);
         return "<label for=\"" + id + "\">" + std::string(100, 'x') + "</label><input id=\"" + id + "\">";
       },
       ui::WebOutlineKind::TextField, std::string(100, 'x')}};
  for (const Shape& shape : shapes) {
    std::string html = "<html><head><title>" + shape.title + "</title></head><body>";
    for (int i = 0; i < shape.count; ++i) html += shape.piece(i);
    html += "</body></html>";
    auto page = showPage(html);
    ASSERT_TRUE(page) << shape.title;
    const Value answer = probe({"children", "--role", "document web", "--name", shape.title});
    ASSERT_FALSE(answer["missing"].boolValue()) << shape.title;
    ASSERT_EQ(answer["count"].integerValue(), 1) << shape.title << ": they stand in one paragraph";
    EXPECT_EQ(answer["ends"][0]["role"].stringValue(), "paragraph") << shape.title;
    const auto outline = page->pageOutline();
    EXPECT_LE(outline->nodes.size(), ui::kWebOutlineMaximumNodes) << shape.title;
    EXPECT_GT(outline->nodes.size(), 1000u) << shape.title;
    EXPECT_TRUE(outline->cut) << shape.title;
    EXPECT_EQ(outline->nodes[1].kind, shape.kind) << shape.title;
    EXPECT_EQ(outline->nodes[1].name, shape.name) << shape.title;
    page->removeFromSuperview();
  }
}

// A page's pictures and form fields read by their kind, name and states,
// where they stand in its text; the page draws its fields without letting
// them be used, so none takes the focus, and a password's value is never
// read.
TEST_F(AccessibilityBusTest, AWebPagesPicturesAndFieldsReadByTheirKindNameAndState) {
  const std::string secret = "s3cret-口令";
  auto page = showPage(
      "<html><head><title>表单</title></head><body><p><img alt=\"快递柜\"><img alt=\"\"></p>"
      "<form><p><label for=\"phone\">手机号</label><input id=\"phone\" value=\"13800000000\"></p>"
      "<p><input type=\"password\" aria-label=\"密码\" value=\"" + secret + "\"></p>"
      "<p><label><input type=\"checkbox\" checked>记住我</label></p>"
      "<p><select title=\"城市\"><option>北京</option><option selected>上海</option></select>"
      "<textarea placeholder=\"备注\" disabled>轻放</textarea><button>登录</button></p></form></body></html>");
  ASSERT_TRUE(page);
  const Value tree = probe({"tree"});
  EXPECT_EQ(tree.description().find(secret), std::string::npos) << "the password's value is never told";
  auto document = find(tree, "document web", "表单");
  ASSERT_TRUE(document) << tree.description();
  std::vector<std::string> read;
  std::vector<Value> inPage;
  nodes(*document, inPage);
  for (std::size_t i = 1; i < inPage.size(); ++i) {
    const Value& node = inPage[i];
    std::string says = node["role"].stringValue() + " \"" + node["name"].stringValue() + "\" [";
    for (std::size_t k = 0; k < node["states"].count(); ++k) {
      const std::string state = node["states"][k].stringValue();
      if (state != "showing" && state != "visible") says += " " + state;
    }
    read.push_back(says + " ] " + node["text"].stringValue());
  }
  const std::vector<std::string> expected = {
      "paragraph \"\" [ enabled sensitive ] \uFFFC",
      "image \"快递柜\" [ enabled sensitive ] ",
      "paragraph \"\" [ enabled sensitive ] 手机号\uFFFC",
      "entry \"手机号\" [ enabled read-only sensitive single-line ] 13800000000",
      "paragraph \"\" [ enabled sensitive ] \uFFFC",
      "password text \"密码\" [ enabled read-only sensitive single-line ] ",
      "paragraph \"\" [ enabled sensitive ] \uFFFC记住我",
      "check box \"记住我\" [ checkable checked enabled sensitive ] ",
      "paragraph \"\" [ enabled sensitive ] \uFFFC\uFFFC\uFFFC",
      "combo box \"城市\" [ enabled read-only sensitive ] 上海",
      "entry \"备注\" [ multi-line read-only ] 轻放",
      "push button \"登录\" [ enabled sensitive ] 登录"};
  EXPECT_EQ(read, expected);
  // Each where it shows: inside the page, with a size.
  const Value pageBox = (*document)["extents"];
  for (const auto& [role, name] : std::vector<std::pair<std::string, std::string>>{
           {"image", "快递柜"}, {"entry", "手机号"}, {"check box", "记住我"}, {"push button", "登录"}}) {
    auto shown = find(*document, role, name);
    ASSERT_TRUE(shown) << name;
    const Value box = (*shown)["extents"];
    ASSERT_EQ(box.count(), 4u) << name;
    EXPECT_GT(box[2].integerValue(), 0) << name;
    EXPECT_GT(box[3].integerValue(), 0) << name;
    EXPECT_GE(box[1].integerValue(), pageBox[1].integerValue()) << name;
    EXPECT_LE(box[1].integerValue() + box[3].integerValue(), pageBox[1].integerValue() + pageBox[3].integerValue())
        << name;
  }
}

// A page's nodes show only where the page shows them: one below the view's
// edge is not showing; each that shows, links and table rows among them,
// has a box inside the window that a reader's flat review can click; and a
// reader that stays on the bus is told as the page scrolls.
TEST_F(AccessibilityBusTest, AWebPagesNodesShowAndHaveTheirBoxesAsThePageScrolls) {
  std::string html =
      "<html><head><title>须知</title></head><body><h1>须知</h1><p>请阅读<a href=\"agreement.html\">用户协议</a>。</p>"
      "<table><tr><td>大</td><td>3</td></tr></table>";
  for (int i = 0; i < 40; ++i) html += "<p>第" + std::to_string(i) + "条 条款内容。</p>";
  html += "<h2>联系我们</h2><p>请拨打<a href=\"tel:4000000000\">客服电话</a>。</p>"
          "<table><tr><td>小</td><td>5</td></tr></table></body></html>";
  auto page = showPage(html);
  ASSERT_TRUE(page);
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  struct Seen {
    Value node;
    Value window;
  };
  // The node of the tree `read` gives, with the window's extents; a table
  // row by its place ("table row" 0 or 1), as rows have no name.
  const auto look = [&](const Value& tree, const std::string& role, const std::string& name) -> std::optional<Seen> {
    std::vector<Value> all;
    nodes(tree, all);
    int rows = 0;
    for (const auto& node : all) {
      if (node["role"].stringValue() != role) continue;
      const bool row = role == "table row";
      if ((row && std::to_string(rows++) == name) || (!row && node["name"].stringValue() == name)) {
        return Seen{node, tree["children"][0]["extents"]};
      }
    }
    return std::nullopt;
  };
  struct Node {
    const char* role;
    const char* name;
    bool nearTop;
  };
  const Node checked[] = {{"link", "用户协议", true}, {"table row", "0", true}, {"heading", "联系我们", false},
                          {"link", "客服电话", false}, {"table row", "1", false}};
  const auto expectShownAt = [&](const Value& tree, bool scrolled, const std::string& who) {
    for (const Node& n : checked) {
      SCOPED_TRACE(who + ": " + n.role + " " + n.name);
      const auto seen = look(tree, n.role, n.name);
      ASSERT_TRUE(seen) << tree.description();
      const bool shows = n.nearTop != scrolled;
      EXPECT_EQ(hasState(seen->node, "showing"), shows) << seen->node.description();
      EXPECT_EQ(hasState(seen->node, "visible"), shows) << seen->node.description();
      if (!shows) continue;
      const Value e = seen->node["extents"];
      const Value w = seen->window;
      ASSERT_EQ(e.count(), 4u);
      EXPECT_GT(e[2].integerValue(), 0);
      EXPECT_GT(e[3].integerValue(), 0);
      EXPECT_GE(e[0].integerValue(), w[0].integerValue());
      EXPECT_GE(e[1].integerValue(), w[1].integerValue());
      EXPECT_LE(e[0].integerValue() + e[2].integerValue(), w[0].integerValue() + w[2].integerValue());
      EXPECT_LE(e[1].integerValue() + e[3].integerValue(), w[1].integerValue() + w[3].integerValue());
    }
  };
  expectShownAt(probe({"tree"}), false, "read afresh");
  expectShownAt(reader.tree(), false, "kept by the reader");

  const double bottom = page->scrollView()->contentSize().height - page->scrollView()->bounds().size.height;
  ASSERT_GT(bottom, 600) << "the page is taller than its view";
  page->scrollView()->setContentOffset({0, bottom});
  ASSERT_TRUE(runUntil([&] { return !page->isLayingOutText(); }));
  display_->settle();
  expectShownAt(probe({"tree"}), true, "read afresh");
  expectShownAt(reader.tree(), true, "kept by the reader");
}

// A link to an anchor on its own page scrolls the page there, and the
// reader goes with it: its focus and caret move onto the node at the
// anchor, as a browser moves its caret, so that a screen reader reads on
// from there.
TEST_F(AccessibilityBusTest, AnInPageLinkMovesTheReaderToItsAnchor) {
  std::string html = "<html><head><title>协议</title></head><body><p><a href=\"#terms\">跳到条款</a></p>";
  for (int i = 0; i < 40; ++i) html += "<p>第" + std::to_string(i) + "条 条款内容。</p>";
  html += "<div id=\"terms\"><h2>条款</h2><p>请仔细阅读。<span id=\"second\">第二句。</span></p>";
  html += "<p><a href=\"#second\">跳到第二句</a></p></div></body></html>";
  auto page = showPage(html);
  ASSERT_TRUE(page);
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  ASSERT_TRUE(reader.press("link", "跳到条款"));
  ASSERT_TRUE(runUntil([&] { return page->scrollView()->contentOffset().y > 600; }));
  display_->settle();
  const Value tree = reader.tree();
  EXPECT_EQ(focusedIn(tree), "heading 条款;") << told(tree);
  auto heading = find(tree, "heading", "条款");
  ASSERT_TRUE(heading);
  EXPECT_TRUE(hasState(*heading, "focusable")) << "a reader that kept the heading as unfocusable ignores its focus";
  // Screen readers tell a move within the page by the page's address.
  EXPECT_EQ(page->url(), "https://example.invalid/page.html#terms");
  // A screen reader asking where the caret is finds it at the heading's start.
  const Value text = probe({"text", "--role", "heading", "--name", "条款"});
  EXPECT_EQ(text["caret"].integerValue(), 0);

  // An anchor inside a paragraph's text puts the caret at the anchor.
  ASSERT_TRUE(reader.press("link", "跳到第二句"));
  ASSERT_TRUE(runUntil([&] { return page->url().ends_with("#second"); }));
  display_->settle();
  EXPECT_EQ(focusedIn(reader.tree()), "paragraph ;");
  bool focused = false;
  bool caret = false;
  bool caretMidParagraph = false;
  for (const auto& event : reader.events()) {
    const bool target = event["role"].stringValue() == "heading" && event["name"].stringValue() == "条款";
    const bool caretMoved = event["type"].stringValue() == "object:text-caret-moved";
    focused = focused || (target && event["type"].stringValue() == "object:state-changed:focused" &&
                          event["detail1"].integerValue() == 1);
    caret = caret || (target && caretMoved && event["detail1"].integerValue() == 0);
    caretMidParagraph = caretMidParagraph || (event["role"].stringValue() == "paragraph" && caretMoved &&
                                              event["detail1"].integerValue() == 6);
  }
  EXPECT_TRUE(focused) << "the reader's focus is told to move to the anchor's heading";
  EXPECT_TRUE(caret) << "the reader's caret is told to move to the anchor's heading";
  EXPECT_TRUE(caretMidParagraph) << "the caret is told to move to 第二句 in 请仔细阅读。第二句。";
}

// Return in a field does what the keyboard bar would: the phone number's
// moves on to the password, and the password's, the last, sends the login,
// or, with the password still empty, says what it asks for. A paste says
// what it brought (a password's, only that it pasted), and the keyboard
// bar's window is named for it, not for the application.
TEST_F(AccessibilityBusTest, ReturnMovesToTheNextFieldAndSubmitsTheLogin) {
  auto login = showLogin();
  const auto said = [](const std::string& text) {
    for (const auto& posted : ui::postedAccessibilityNotifications()) {
      if (posted.notification == ui::AccessibilityNotification::Announcement && posted.argument.isString() &&
          posted.argument.stringValue() == text) {
        return true;
      }
    }
    return false;
  };
  type(login->telephone(), "");
  ui::Pasteboard::general().setString("13800138000");
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(login->telephone()->performEditAction(ui::EditAction::Paste));
  EXPECT_TRUE(said(std::string(ui::kPastedText) + " 13800138000"));
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(login->password()->isFirstResponder()) << "on to the next field";
  AccessibilityBus::refresh();
  const Value tree = probe({"tree"});
  auto password = find(tree, "password text", "请输入密码");
  ASSERT_TRUE(password);
  EXPECT_TRUE(hasState(*password, "focused")) << "the reader goes with it";
  EXPECT_TRUE(find(tree, "window", "键盘工具栏")) << told(tree);

  ui::clearPostedAccessibilityNotifications();
  display_->pressKey(ui::Key::Return);
  EXPECT_FALSE(login->password()->isFirstResponder()) << "the keyboard goes, as on 完成";
  display_->settle();
  EXPECT_TRUE(requestsTo(kLoginURI).empty()) << "nothing to send yet: 登录 cannot be pressed";
  EXPECT_TRUE(said("请输入密码")) << "the refusal is heard";

  type(login->password(), "");
  ui::Pasteboard::general().setString("123456");
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(login->password()->performEditAction(ui::EditAction::Paste));
  EXPECT_TRUE(said(ui::kPastedText)) << "never the password itself";
  display_->pressKey(ui::Key::Return);
  EXPECT_FALSE(login->password()->isFirstResponder());
  ASSERT_TRUE(waitForRequests(kLoginURI, 1)) << "the last field's Return presses 登录";
}

// After a refused login the reader is on the password field, to type it
// again, whether 登录 or the field's Return sent it; not on the title.
TEST_F(AccessibilityBusTest, AfterAWrongPasswordTheReaderIsOnThePasswordField) {
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "by 登录" : "by Return in the field");
    RVStoredCredentials::remove();
    auto login = showLogin();
    type(login->telephone(), "13800138000");
    type(login->password(), "wrong!");
    const std::size_t before = requestsTo(kLoginURI).size();
    if (byButton) {
      ui::focusControlByKeyboard(login->login());
      ASSERT_EQ(ui::keyboardFocusedControl(), login->login());
    }
    AccessibilityBus::refresh();
    ui::clearPostedAccessibilityNotifications();
    display_->pressKey(ui::Key::Return);
    ASSERT_TRUE(waitForRequests(kLoginURI, before + 1));
    ASSERT_TRUE(runUntil([&] { return login->runningRequests().empty(); }));
    waitForHudGone();
    const auto name = [](const std::shared_ptr<ui::View>& view) {
      return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string("nothing");
    };
    EXPECT_TRUE(runUntil([&] {
      AccessibilityBus::refresh();
      return ui::assistiveFocus() == login->password();
    })) << "on " << name(ui::assistiveFocus());
    EXPECT_FALSE(login->presentedViewController());
  }
}

// A reader that listens for no announcements (Orca 43) hears them as
// notifications that show; what the HUD shows is heard once, not again as
// the words it posts for readers that take announcements.
// So it does beside another client that listens for announcements alone
// (an event monitor, a magnifier), which the registry lists as a listener
// for announcements all the same.
TEST_F(AccessibilityBusTest, AReaderDeafToAnnouncementsHearsThemAsNoticesOnce) {
  for (const bool besideAnother : {false, true}) {
    SCOPED_TRACE(besideAnother ? "beside a client listening for announcements" : "alone");
    auto login = showLogin();
    std::unique_ptr<courier::testing::Subprocess> other;
    const std::string otherOut = probeFolder_.file("other-" + std::to_string(besideAnother) + ".json");
    if (besideAnother) {
      const std::string ready = probeFolder_.file("other-ready");
      other = startProbe({"watch", "--ready", ready, "--until", "请输入密码", "--only-announcements"}, otherOut);
      ASSERT_TRUE(other);
      ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(ready) || !other->isRunning(); }, 90));
    }
    const std::string out = probeFolder_.file("watch-" + std::to_string(besideAnother) + ".json");
    // Until the words are said: the password field, named as they are,
    // takes the focus first.
    const std::string progress = probeFolder_.file("progress-" + std::to_string(besideAnother));
    auto watcher = startWatcher("请输入密码", out, true, {}, {"--until-notice", "--progress", progress});
    ASSERT_TRUE(watcher);
    ui::clearPostedAccessibilityNotifications();
    hud::PVProgressHUD::showWithStatus("正在登录");
    // Up until its words are posted and the reader has taken its notice in
    // (a slow reader that asks after the HUD has gone drops it).
    ASSERT_TRUE(runUntil([&] {
      bool posted = false;
      for (const auto& p : ui::postedAccessibilityNotifications()) {
        posted = posted || (p.notification == ui::AccessibilityNotification::ScreenChanged && p.argument.isString() &&
                            p.argument.stringValue() == "正在登录");
      }
      auto read = platform::base::FileManager::readData(progress);
      const std::string heard = read ? std::string(read->begin(), read->end()) : std::string();
      return posted && heard.find("\"notification\", \"name\": \"正在登录\"") != std::string::npos;
    }));
    hud::PVProgressHUD::dismiss();
    waitForHudGone();
    type(login->telephone(), "13800138000");
    display_->pressKey(ui::Key::Return);
    display_->pressKey(ui::Key::Return);  // the password still empty
    const Value answer = answerOf(*watcher, out);
    std::vector<std::string> shown;
    for (const auto& event : eventsOf(answer, "object:state-changed:showing")) {
      if (event["role"].stringValue() == "notification" && event["detail1"].integerValue() == 1) {
        shown.push_back(event["name"].stringValue());
        EXPECT_TRUE(hasState(event, "showing")) << "a reader drops a notice without states: " << event.description();
      }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"正在登录", "请输入密码"})) << answer["events"].description();
    if (other) {
      const Value heard = answerOf(*other, otherOut);
      EXPECT_NE(heard["announcements"].description().find("请输入密码"), std::string::npos)
          << "the announcement still goes: " << heard.description();
    }
  }
}

// Tab goes through the fields and on to the buttons in reading order, each
// told to the reader as the one focused object; Return presses the button.
TEST_F(AccessibilityBusTest, TabReachesTheLoginButtonAndReturnPressesIt) {
  auto login = showLogin();
  type(login->telephone(), "13800138000");
  type(login->password(), "123456");
  const auto focusedNow = [&] {
    AccessibilityBus::refresh();
    return focusedIn(probe({"tree"}));
  };
  display_->pressKey(ui::Key::Tab);
  EXPECT_EQ(focusedNow(), "push button 忘记密码？;");
  EXPECT_FALSE(login->password()->isFirstResponder()) << "one focus at a time";
  display_->pressKey(ui::Key::Tab);
  EXPECT_EQ(focusedNow(), "push button 登录;");
  display_->pressKey(ui::Key::Tab, {.shift = true});
  EXPECT_EQ(focusedNow(), "push button 忘记密码？;");
  display_->pressKey(ui::Key::Tab, {.shift = true});
  EXPECT_TRUE(login->password()->isFirstResponder()) << "Shift+Tab back into the field";
  EXPECT_EQ(focusedNow(), "password text 请输入密码;");
  display_->pressKey(ui::Key::Tab);
  display_->pressKey(ui::Key::Tab);
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(waitForRequests(kLoginURI, 1)) << "Return presses the focused button";
}

// A loading HUD tapped once asks "取消?"; the error that then replaces it
// says only its own words, and goes on saying them.
TEST_F(AccessibilityBusTest, AnErrorAfterATappedLoadingHudDropsTheCancelQuestion) {
  showLogin();
  bool cancelled = false;
  hud::PVProgressHUD::showWithTitle("加载中", "", "取消?", [&] { cancelled = true; });
  display_->settle();
  auto box = hud::PVProgressHUD::sharedHUD()->hud();
  display_->tap(box->convertPointTo(g::center(box->bounds()), nullptr));
  display_->settle();
  ASSERT_EQ(box->accessibilityHint(), "取消?");
  const struct {
    const char* name;
    std::function<void()> error;
  } errors[] = {
      {"an error in place", [] { hud::PVProgressHUD::dismissWithError("", "网络错误", 30); }},
      {"a message of its own", [] { hud::PVProgressHUD::showWithStatus("网络错误"); }},
  };
  for (const auto& c : errors) {
    if (!hud::PVProgressHUD::sharedHUD()->isVisible()) {
      hud::PVProgressHUD::showWithTitle("加载中", "", "取消?", [&] { cancelled = true; });
      display_->settle();
      display_->tap(box->convertPointTo(g::center(box->bounds()), nullptr));
      display_->settle();
    }
    c.error();
    display_->settle();
    AccessibilityBus::refresh();
    auto notification = find(probe({"tree"}), "notification", "网络错误");
    ASSERT_TRUE(notification) << c.name << ": " << probe({"tree"}).description();
    EXPECT_EQ((*notification)["description"].stringValue(), "") << c.name;
    // The question's time runs out while the error shows.
    drainMain(hud::kPVHudConfirmationWindow + 0.2);
    EXPECT_EQ(box->accessibilityLabel(), "网络错误") << c.name;
    EXPECT_EQ(box->accessibilityHint(), "") << c.name;
    hud::PVProgressHUD::dismiss();
    waitForHudGone();
  }
  EXPECT_FALSE(cancelled);
}

// The window bears the name of what shows: the guide while it lies over
// the login screen, and a tab's screen without a title of its own its tab's.
TEST_F(AccessibilityBusTest, TheWindowIsNamedForTheGuideAndForAnUntitledTab) {
  delegate_ = std::make_shared<AppDelegate>();
  ASSERT_TRUE(delegate_->applicationDidFinishLaunching());
  display_->settle();
  ASSERT_TRUE(delegate_->guideController());
  Value tree = probe({"tree"});
  EXPECT_EQ(tree["children"][0]["name"].stringValue(), "蓝驿") << "not the login screen beneath";
  delegate_.reset();

  auto main = loginToMain();
  ASSERT_TRUE(probe({"press", "--role", "page tab", "--name", "包裹"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 1u; }));
  waitForHudGone();
  tree = probe({"tree"});
  EXPECT_EQ(tree["children"][0]["name"].stringValue(), "包裹");
  expectNamedAndShownOnScreen(tree);
}

// The map screen without sight: its pin a button named by its title that a
// press selects, the scale and the compass read with what they show.
TEST_F(AccessibilityBusTest, TheMapsPinPressesByNameAndItsScaleAndCompassRead) {
  auto screen = showMapWithOnePin();
  ASSERT_TRUE(runUntil([&] { return screen->annotations() && screen->annotations()->annotations().size() == 1u; }));
  screen->mapView()->setRotateDegree(90);
  drainMain(1.0);  // the pin drops in
  display_->settle();

  const Value tree = probe({"tree"});
  expectNamedAndShownOnScreen(tree);
  EXPECT_TRUE(find(tree, "push button", "阳光花园")) << told(tree);
  EXPECT_TRUE(find(tree, "push button", "指南针 北 90°")) << told(tree);
  std::vector<Value> all;
  nodes(tree, all);
  std::string scale;
  for (const auto& node : all) {
    if (node["name"].stringValue().rfind("比例尺 ", 0) == 0) scale = node["name"].stringValue();
  }
  EXPECT_TRUE(scale.ends_with("米") && scale.find_first_of("123456789") != std::string::npos)
      << "the distance the bar stands for: " << told(tree);

  ui::clearPostedAccessibilityNotifications();
  const Value pressed = probe({"press", "--role", "push button", "--name", "阳光花园"});
  EXPECT_TRUE(pressed["pressed"].boolValue()) << pressed.description();
  ASSERT_TRUE(runUntil([&] { return screen->annotations()->selectedAnnotations().size() == 1u; }))
      << "a press selects the pin, as a tap does";
  bool told = false;
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    told = told || (posted.argument.isString() && posted.argument.stringValue() == "阳光花园 阳光花园1号楼下");
  }
  EXPECT_TRUE(told) << "its callout is told as it opens";
  drainMain(1.0);  // the callout bounces in
  display_->settle();
  AccessibilityBus::refresh();
  auto pin = find(probe({"tree"}), "push button", "阳光花园");
  ASSERT_TRUE(pin);
  EXPECT_TRUE(hasState(*pin, "selected"));
  EXPECT_EQ((*pin)["description"].stringValue(), "阳光花园1号楼下") << "what its callout says";
  // Tab round the screen: every stop has a name, the callout's bubble (a
  // button of its own inside the pin) what it says.
  namespace bus = platform::ui::accessibility_bus;
  std::vector<std::string> stops;
  bool bubble = false;
  for (int i = 0; i < 8; ++i) {
    display_->pressKey(ui::Key::Tab);
    auto stop = ui::keyboardFocusedControl();
    ASSERT_TRUE(stop);
    stops.push_back(bus::accessibleName(*stop));
    if (stop->superview() && std::dynamic_pointer_cast<map::DZCalloutView>(stop->superview())) {
      bubble = true;
      EXPECT_EQ(stops.back(), "阳光花园");
      EXPECT_EQ(bus::accessibleDescription(*stop), "阳光花园1号楼下");
    }
    EXPECT_FALSE(stops.back().empty()) << "a nameless stop after " << (stops.size() > 1 ? stops[stops.size() - 2] : "");
  }
  EXPECT_TRUE(bubble) << "the callout's bubble is a stop";
  platform::device::setLocationSourceFactory({});
}

// The map is no list: walking its pins down to the screen's end tells the
// screen's end, never a list's; the map's logo and version are not read.
TEST_F(AccessibilityBusTest, WalkingPastTheMapsPinsTellsNoListsEnd) {
  auto screen = showMapWithOnePin();
  ASSERT_TRUE(runUntil([&] { return screen->annotations() && screen->annotations()->annotations().size() == 1u; }));
  display_->settle();
  AccessibilityBus::refresh();
  ui::clearPostedAccessibilityNotifications();
  std::vector<std::string> walked;
  for (int i = 0; i < 15 && !announced(ui::kScreenEndText); ++i) {
    display_->pressKey(ui::Key::Down);
    auto on = ui::assistiveFocus();
    walked.push_back(on ? platform::ui::accessibility_bus::accessibleName(*on) : std::string());
  }
  EXPECT_TRUE(announced(ui::kScreenEndText));
  EXPECT_FALSE(announced(ui::kListEndText));
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked.back(), "阳光花园") << "the pin is the last element: " << ::testing::PrintToString(walked);
  EXPECT_EQ(std::find(walked.begin(), walked.end(), map::kDZMapSDKVersion), walked.end());
  platform::device::setLocationSourceFactory({});
}

// The tabs are Tab stops too (they let touches through to their bar), and
// so are views that say they are buttons (the filter and its choices);
// Return presses the one focused.
TEST_F(AccessibilityBusTest, TabReachesTheTabsAndTheFiltersChoicesAndReturnPressesThem) {
  auto main = loginToMain();
  const auto tab = [&] {
    display_->pressKey(ui::Key::Tab);
    display_->settle();
    AccessibilityBus::refresh();
    std::vector<Value> all;
    nodes(probe({"tree"}), all);
    std::string focused;
    for (const auto& node : all) {
      if (hasState(node, "focused")) focused = node["name"].stringValue();
    }
    return focused;
  };
  const auto tabTo = [&](const std::string& name) {
    for (int i = 0; i < 12; ++i) {
      if (tab() == name) return true;
    }
    return false;
  };
  ASSERT_TRUE(tabTo("包裹"));
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 1u; }));
  waitForHudGone();
  auto packages = std::dynamic_pointer_cast<RVPackageController>(main->tabC()->selectedViewController());
  ASSERT_TRUE(packages);
  ASSERT_TRUE(tabTo("全部"));
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(runUntil([&] { return packages->popover() && packages->popover()->alpha() == 1; }));
  // The menu grows in two steps (past its size, then back): a choice takes
  // no touch, and so no Tab, until both are over.
  waitUntilStill(packages->popover());
  display_->settle();
  waitUntilStill(packages->popover());
  AccessibilityBus::refresh();
  const std::vector<std::string> choices = RVPackageController::titles();
  EXPECT_EQ(tab(), choices[1]) << "on from the choice the reader went to as the menu opened";
  ASSERT_TRUE(tabTo("已取件"));
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(runUntil([&] { return !packages->popover(); }));
  EXPECT_EQ(packages->dropBtn()->textLabel()->text(), "已取件");
  waitForHudGone();

  // Where the reader stands after a screen change, Return presses: 返回.
  probe({"press", "--role", "page tab", "--name", "我的"});
  ASSERT_TRUE(runUntil([&] { return main->tabC()->selectedIndex() == 2u; }));
  display_->settle();
  ASSERT_TRUE(probe({"press", "--role", "table cell", "--name", "关于蓝驿"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] {
    auto shown = main->presentedViewController();
    return shown && !shown->isBeingPresented();
  }));
  display_->settle();
  AccessibilityBus::refresh();
  display_->pressKey(ui::Key::Return);
  EXPECT_TRUE(runUntil([&] { return !main->presentedViewController(); })) << "the reader was on 返回";
}

// Back from a cabinet's map the reader is on the row opened, though the
// list made its rows again and the row it was shows another cabinet now.
TEST_F(AccessibilityBusTest, BackFromACabinetsMapTheReaderIsOnTheCabinetOpened) {
  (void)map::testing::sharedStandin();
  (void)map::testing::pointServicesAtStandin();
  platform::device::setLocationSourceFactory([] { return std::unique_ptr<platform::device::LocationSource>(); });
  auto main = loginToMain();
  display_->settle();
  const std::string row = "LZ1001号柜子, 阳光花园1号楼下, 剩余柜子, 大柜(0), 中柜(2), 小柜(5)";
  ASSERT_TRUE(probe({"press", "--role", "table cell", "--name", row})["pressed"].boolValue())
      << told(probe({"tree"}));
  ASSERT_NO_FATAL_FAILURE(backFromTheScreenOpened(main));
  waitForHudGone();
  AccessibilityBus::refresh();
  const Value tree = probe({"tree"});
  auto opened = find(tree, "table cell", row);
  ASSERT_TRUE(opened) << told(tree);
  EXPECT_TRUE(hasState(*opened, "focused")) << told(tree);
  platform::device::setLocationSourceFactory({});
}

// A row opened by a click where it shows (a screen reader's flat review
// clicks so) is where the reader comes back to, not where it was before the
// click; and the quit row says so before the application ends.
TEST_F(AccessibilityBusTest, BackFromAClickedRowTheReaderIsOnItAndQuittingIsSaid) {
  auto main = loginToMineTab();
  Value tree = probe({"tree"});
  auto row = find(tree, "table cell", "关于蓝驿");
  ASSERT_TRUE(row) << told(tree);
  ASSERT_FALSE(hasState(*row, "focused")) << "the reader is elsewhere before the click";
  const Value e = (*row)["extents"];
  display_->tap({static_cast<double>(e[0].integerValue() + e[2].integerValue() / 2),
                 static_cast<double>(e[1].integerValue() + e[3].integerValue() / 2)});
  ASSERT_NO_FATAL_FAILURE(backFromTheScreenOpened(main));
  display_->settle();
  AccessibilityBus::refresh();
  tree = probe({"tree"});
  row = find(tree, "table cell", "关于蓝驿");
  ASSERT_TRUE(row) << told(tree);
  EXPECT_TRUE(hasState(*row, "focused")) << told(tree);

  bool saidFirst = false;
  int exits = 0;
  RVMineController::setProcessExitForTesting([&](int) {
    ++exits;
    for (const auto& posted : ui::postedAccessibilityNotifications()) {
      saidFirst = saidFirst || (posted.argument.isString() && posted.argument.stringValue() == kQuitSaid);
    }
  });
  ui::clearPostedAccessibilityNotifications();
  const bool pressed = probe({"press", "--role", "table cell", "--name", "退出蓝驿"})["pressed"].boolValue();
  runUntil([&] { return exits > 0; });
  RVMineController::setProcessExitForTesting({});
  ASSERT_TRUE(pressed);
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(saidFirst) << "told before the application ends";
}

// The process ends only once a reader that hears no announcements has read
// the goodbye from it, however late the reader comes to it.
TEST_F(AccessibilityBusTest, QuittingEndsOnceAReaderHasReadTheGoodbye) {
  auto main = loginToMineTab();
  const std::string out = probeFolder_.file("goodbye.json");
  auto watcher = startWatcher(kQuitSaid, out, true, "1.5");
  ASSERT_TRUE(watcher);
  int exits = 0;
  RVMineController::setProcessExitForTesting([&](int) {
    ++exits;
    AccessibilityBus::stop();  // as the process ending leaves the bus
  });
  const auto focusedName = [] {
    auto focused = ui::keyboardFocusedControl();
    return focused ? platform::ui::accessibility_bus::accessibleName(*focused) : std::string();
  };
  for (int i = 0; i < 12 && focusedName() != "退出蓝驿"; ++i) display_->pressKey(ui::Key::Tab);
  ASSERT_EQ(focusedName(), "退出蓝驿");
  display_->pressKey(ui::Key::Return);
  runUntil([&] { return exits > 0; }, 30);
  RVMineController::setProcessExitForTesting({});
  EXPECT_EQ(exits, 1);
  const Value answer = answerOf(*watcher, out);
  bool read = false;
  for (const auto& event : eventsOf(answer, "object:state-changed:showing")) {
    read = read || (event["role"].stringValue() == "notification" && event["name"].stringValue() == kQuitSaid);
  }
  EXPECT_TRUE(read) << answer["events"].description();
}

// A choice sheet's window reads by its title, or, untitled, by the purpose
// its screen gives it (the avatar's 相机 / 相册), and an alert's by its title,
// else its message: never as the application.
TEST_F(AccessibilityBusTest, AChoiceSheetsOrAlertsWindowReadsByWhatItAsks) {
  auto main = loginToMineTab();
  for (const auto& [title, name] : std::vector<std::pair<std::string, std::string>>{{"", "删除该柜子"}, {"提示", "提示"}}) {
    auto alert = ui::AlertView::alertWithTitle(title, "删除该柜子", {}, std::string("取消"), {"确定"});
    alert->show();
    display_->settle();
    AccessibilityBus::refresh();
    const Value tree = probe({"tree"});
    EXPECT_TRUE(find(tree, "window", name)) << told(tree);
    // The alert bears the name too; untitled, its message is not read again
    // as a line of its own.
    EXPECT_TRUE(find(tree, "alert", name)) << told(tree);
    EXPECT_EQ(!find(tree, "label", "删除该柜子"), title.empty()) << told(tree);
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    display_->settle();
  }

  auto titled = ui::ActionSheet::sheetWithTitle("选择地图", {}, "取消", std::nullopt, {"高德", "百度"});
  titled->showInView(main->view());
  display_->settle();
  AccessibilityBus::refresh();
  Value tree = probe({"tree"});
  EXPECT_TRUE(find(tree, "window", "选择地图")) << told(tree);
  titled->dismissWithClickedButtonIndex(titled->cancelButtonIndex(), false);

  auto profile = ui::ViewController::create<RVMyDatumController>();
  main->presentViewController(profile, false);
  display_->settle();
  profile->showSelectImage();
  display_->settle();
  AccessibilityBus::refresh();
  tree = probe({"tree"});
  EXPECT_TRUE(find(tree, "window", kHeadPortraitSheetName)) << told(tree);
  for (const auto& sheet : ui::ActionSheet::visibleActionSheets()) {
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
  }
}

// Escape closes a sheet or an alert as its cancel button does, whether the
// reader is on one of its buttons or still beneath; an alert with no cancel
// stays.
TEST_F(AccessibilityBusTest, EscapeClosesASheetOrAnAlertAsItsCancelDoes) {
  auto main = loginToMineTab();
  for (const bool onAButton : {false, true}) {
    long clicked = -1;
    auto alert = ui::AlertView::alertWithTitle("提示", "删除该柜子", {}, std::string("取消"), {"确定"});
    alert->setClickedButtonHandler([&](ui::AlertView&, long index) { clicked = index; });
    alert->show();
    display_->settle();
    AccessibilityBus::refresh();
    if (onAButton) ui::focusControlByKeyboard(alert->buttonAtIndex(1));
    display_->pressKey(ui::Key::Escape);
    EXPECT_FALSE(alert->isVisible()) << "on a button: " << onAButton;
    EXPECT_EQ(clicked, alert->cancelButtonIndex());
    display_->settle();
  }
  auto lone = ui::AlertView::alertWithTitle("提示", "已保存", {}, std::nullopt, {"确定"});
  lone->show();
  display_->settle();
  display_->pressKey(ui::Key::Escape);
  EXPECT_TRUE(lone->isVisible()) << "no cancel to do";
  lone->dismissWithClickedButtonIndex(0, false);
  display_->settle();

  auto profile = ui::ViewController::create<RVMyDatumController>();
  main->presentViewController(profile, false);
  display_->settle();
  profile->showSelectImage();
  display_->settle();
  AccessibilityBus::refresh();
  ASSERT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
  display_->pressKey(ui::Key::Escape);
  EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty()) << kHeadPortraitSheetName << " stayed";
  EXPECT_FALSE(profile->presentedViewController()) << "nothing chosen";
}

// Tab under a question goes to its buttons alone: never beneath its dimmed
// window to a row the list behind has scrolled away (scrolling the list).
TEST_F(AccessibilityBusTest, TabOnAQuestionStaysOnItsButtons) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  ASSERT_GT(table->contentSize().height, table->bounds().size.height) << "rows lie scrolled away";
  const double offset = table->contentOffset().y;
  auto alert = ui::AlertView::alertWithTitle("", "删除该柜子", {}, std::string("取消"), {"确定"});
  alert->show();
  display_->settle();
  AccessibilityBus::refresh();
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string("nothing");
  };
  // From wherever the reader went in the question, Tab goes round its two
  // buttons.
  std::set<std::string> stops;
  for (int i = 0; i < 3; ++i) {
    display_->pressKey(ui::Key::Tab);
    stops.insert(name(ui::keyboardFocusedControl()));
  }
  EXPECT_EQ(stops, (std::set<std::string>{"取消", "确定"}));
  EXPECT_EQ(table->contentOffset().y, offset) << "the list behind stays";
  alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  display_->settle();
}

// The parcel's details read caption beside value in one line, as its row in
// the list does, not each caption apart from its value.
TEST_F(AccessibilityBusTest, TheParcelDetailReadsEachCaptionWithItsValue) {
  auto main = loginToMain();
  auto detail = ui::ViewController::create<RVPackageDetailContoller>();
  detail->setPackageInfo(Value::dictionary({{"status", 1}, {"number", "YT1001"}, {"arriveDate", "2015-03-02"},
                                            {"cabinetAddress", "LZ1001号柜子"}, {"receiverPhoneNumber", "13700000000"},
                                            {"expressId", 1}, {"authCode", "x"}}));
  main->presentViewController(detail, false);
  display_->settle();
  std::vector<std::string> names;
  for (const auto& element : platform::ui::accessibility_bus::elementsInReadingOrder(*detail->view()->window())) {
    names.push_back(platform::ui::accessibility_bus::accessibleName(*element));
  }
  const std::string line = "运单号:, YT1001, 投递时间:, 2015-03-02, 投递状态:, 未取件, 取件柜子:, LZ1001号柜子";
  EXPECT_NE(std::find(names.begin(), names.end(), line), names.end()) << ::testing::PrintToString(names);
  for (const char* apart : {"运单号:", "YT1001", "投递时间:", "LZ1001号柜子"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), apart), names.end()) << apart << " read apart";
  }
}

// Every row a tap opens is a Tab stop in reading order, after the tab's
// own screen and before the tabs, and Return or Space opens it.
TEST_F(AccessibilityBusTest, TabReachesEveryRowOfMineInOrderAndReturnOpensEach) {
  auto main = loginToMineTab();
  const auto focusedName = [] {
    auto focused = ui::keyboardFocusedControl();
    return focused ? platform::ui::accessibility_bus::accessibleName(*focused) : std::string();
  };
  // Once round, from the last tab.
  for (int i = 0; i < 12 && focusedName() != "我的"; ++i) display_->pressKey(ui::Key::Tab);
  ASSERT_EQ(focusedName(), "我的");
  std::vector<std::string> round;
  for (int i = 0; i < 12; ++i) {
    display_->pressKey(ui::Key::Tab);
    round.push_back(focusedName());
    if (round.back() == "我的") break;
  }
  ASSERT_GE(round.size(), 8u);
  EXPECT_NE(round[0].find("13800138000"), std::string::npos) << "the courier's own row first";
  const std::vector<std::string> rest(round.begin() + 1, round.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"我的柜子", "扫一扫", "关于蓝驿", "退出蓝驿", "快递柜", "包裹", "我的"}));
  AccessibilityBus::refresh();
  EXPECT_EQ(focusedIn(probe({"tree"})), "page tab 我的;") << "the reader goes with Tab";

  // Each row opens by Return (Space for one), and back the reader is on it.
  const struct {
    std::string row;
    ui::Key key;
  } rows[] = {{round[0], ui::Key::Return}, {"我的柜子", ui::Key::Space}, {"关于蓝驿", ui::Key::Return}};
  for (const auto& c : rows) {
    for (int i = 0; i < 12 && focusedName() != c.row; ++i) display_->pressKey(ui::Key::Tab);
    ASSERT_EQ(focusedName(), c.row);
    display_->pressKey(c.key);
    ASSERT_TRUE(runUntil([&] {
      auto shown = main->presentedViewController();
      return shown && !shown->isBeingPresented();
    })) << c.row;
    waitForHudGone();
    AccessibilityBus::refresh();
    ASSERT_TRUE(probe({"press", "--role", "push button", "--name", "返回"})["pressed"].boolValue()) << c.row;
    ASSERT_TRUE(runUntil([&] { return !main->presentedViewController(); })) << c.row;
    waitForHudGone();
  }
}

// Down walks the reader through the parcel list row by row, the list
// scrolling along and making its rows, on to "点击加载更多"; the next Down
// says the list has ended, and the one after leaves it. Up walks back.
TEST_F(AccessibilityBusTest, DownWalksTheParcelListRowByRowAndTellsItsEnd) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  display_->settle();
  AccessibilityBus::refresh();
  const auto reader = [] { return ui::assistiveFocus(); };
  const auto rowOf = [&](const std::shared_ptr<ui::View>& view) -> std::optional<ui::IndexPath> {
    auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(view);
    return cell ? table->indexPathForCell(*cell) : std::nullopt;
  };
  // From the tab pressed, up through the list to the filter above it.
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string();
  };
  for (int i = 0; i < 60 && name(reader()) != "全部"; ++i) display_->pressKey(ui::Key::Up);
  ASSERT_EQ(name(reader()), "全部");
  EXPECT_EQ(table->contentOffset().y, -table->contentInset().top) << "the list back at its top";
  display_->pressKey(ui::Key::Down);
  ASSERT_TRUE(rowOf(reader())) << name(reader());
  std::vector<ui::IndexPath> walked{*rowOf(reader())};
  ui::clearPostedAccessibilityNotifications();
  for (int i = 0; i < 60; ++i) {
    display_->pressKey(ui::Key::Down);
    auto now = reader();
    ASSERT_TRUE(now);
    if (auto row = rowOf(now)) {
      walked.push_back(*row);
      const g::Rect shown = table->convertRectTo(now->frame(), nullptr);
      const g::Rect list = table->convertRectTo(table->bounds(), nullptr);
      EXPECT_TRUE(g::contains(list, shown)) << "row " << row->section << "/" << row->row << " scrolled into sight";
    }
    if (platform::ui::accessibility_bus::accessibleName(*now) == "点击加载更多") break;
  }
  std::vector<ui::IndexPath> all;
  for (long section = 0; section < table->numberOfSections(); ++section) {
    for (long row = 0; row < table->numberOfRowsInSection(section); ++row) all.push_back({section, row});
  }
  EXPECT_EQ(walked, all) << "every row once, in order";
  ASSERT_EQ(platform::ui::accessibility_bus::accessibleName(*reader()), "点击加载更多");
  AccessibilityBus::refresh();
  EXPECT_EQ(focusedIn(probe({"tree"})), "push button 点击加载更多;");
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    EXPECT_FALSE(posted.argument.isString() && posted.argument.stringValue() == ui::kListEndText) << "not yet";
  }

  const auto lastRow = reader();
  display_->pressKey(ui::Key::Down);
  EXPECT_EQ(reader(), lastRow) << "the end is told first, where the reader is";
  bool told = false;
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    told = told || (posted.argument.isString() && posted.argument.stringValue() == ui::kListEndText);
  }
  EXPECT_TRUE(told);
  display_->pressKey(ui::Key::Down);
  ASSERT_TRUE(reader());
  EXPECT_FALSE(reader()->isDescendantOfView(table.get())) << "then out of the list";
  display_->pressKey(ui::Key::Up);
  EXPECT_EQ(reader(), lastRow) << "and Up goes back into it";
  EXPECT_EQ(requestsTo(kQueryExpressesURI).size(), 1u) << "walking loads nothing";
}

// "点击加载更多" pressed by keyboard keeps the reader at the list's end: on
// the loading line in its place, then on the first of the new rows.
TEST_F(AccessibilityBusTest, LoadMoreKeepsTheReaderAtTheEndOfTheList) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string();
  };
  AccessibilityBus::refresh();
  for (int i = 0; i < 60 && name(ui::assistiveFocus()) != "点击加载更多"; ++i) display_->pressKey(ui::Key::Up);
  ASSERT_EQ(name(ui::assistiveFocus()), "点击加载更多");
  display_->pressKey(ui::Key::Return);
  EXPECT_EQ(name(ui::assistiveFocus()), "正在加载更多的数据...") << "the loading line is spoken";
  ASSERT_TRUE(runUntil([&] { return packages->dataSource().count() == 20; }));
  ASSERT_TRUE(runUntil([&] {
    auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(ui::assistiveFocus());
    return cell && table->indexPathForCell(*cell) == ui::IndexPath{10, 0};
  })) << name(ui::assistiveFocus());
  AccessibilityBus::refresh();
  EXPECT_EQ(focusedIn(probe({"tree"})), "table cell " + name(ui::assistiveFocus()) + ";");
}

// A slow request's HUD by keyboard: Tab reaches only the HUD (nothing under
// its mask), Escape asks "取消?" and Escape again cancels.
TEST_F(AccessibilityBusTest, EscapeCancelsAHudAndTabNeverLandsUnderIt) {
  auto login = showLogin();
  bool cancelled = false;
  hud::PVProgressHUD::showWithTitle("加载中", "", "取消?", [&] { cancelled = true; });
  display_->settle();
  auto box = hud::PVProgressHUD::sharedHUD()->hud();
  for (int i = 0; i < 3; ++i) {
    display_->pressKey(ui::Key::Tab);
    EXPECT_EQ(ui::keyboardFocusedControl(), box) << "only the HUD, never under its mask";
    EXPECT_FALSE(login->telephone()->isFirstResponder());
  }
  display_->pressKey(ui::Key::Escape);
  display_->settle();
  // Asked in process: the question is open only for a few seconds.
  EXPECT_EQ(platform::ui::accessibility_bus::accessibleDescription(*box), "取消?")
      << "the question, as the first tap asks it";
  EXPECT_FALSE(cancelled);
  display_->pressKey(ui::Key::Escape);
  EXPECT_TRUE(cancelled) << "Escape again answers it";
  waitForHudGone();

  // Without a cancel there is nothing to reach: Tab stays off the screen
  // beneath while the HUD shows.
  hud::PVProgressHUD::showWithStatus("加载中");
  display_->settle();
  ui::clearKeyboardFocus();
  display_->pressKey(ui::Key::Tab);
  EXPECT_FALSE(ui::keyboardFocusedControl());
  EXPECT_FALSE(login->telephone()->isFirstResponder());
  display_->pressKey(ui::Key::Escape);
  EXPECT_TRUE(hud::PVProgressHUD::sharedHUD()->isVisible()) << "nothing to cancel";
  hud::PVProgressHUD::dismiss();
  waitForHudGone();
}

// A screen that slides in is named before the reader enters it, though the
// tree is looked at while it slides (as under load): a screen reader that
// hears the focus first keeps the window's old name.
TEST_F(AccessibilityBusTest, ANewScreensNameIsToldBeforeTheFocusEntersIt) {
  auto main = loginToMineTab();
  Follower reader(*this);
  ASSERT_TRUE(reader.ready());
  ASSERT_TRUE(reader.press("table cell", "关于蓝驿"));
  ASSERT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    auto shown = main->presentedViewController();
    return shown && !shown->isBeingPresented();
  }));
  display_->settle();
  reader.tree();
  std::size_t named = std::string::npos;
  std::size_t entered = std::string::npos;
  const auto events = reader.events();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Value& event = events[i];
    const std::string type = event["type"].stringValue();
    if (named == std::string::npos && type.rfind("object:property-change:accessible-name", 0) == 0 &&
        event["role"].stringValue() == "frame" && event["name"].stringValue() == "关于蓝驿") {
      named = i;
    }
    if (entered == std::string::npos && type.rfind("object:state-changed:focused", 0) == 0 &&
        event["detail1"].integerValue() == 1 && event["name"].stringValue() == "返回") {
      entered = i;
    }
  }
  std::string heard;
  for (const auto& event : events) heard += event.description() + "\n";
  ASSERT_NE(named, std::string::npos) << heard;
  ASSERT_NE(entered, std::string::npos) << heard;
  EXPECT_LT(named, entered);
}

// F5 refreshes the list in front, as its pull does: the refresh is told in
// the strip's own words, and the reader stays on the row it was on, though
// the list empties while it reloads.
TEST_F(AccessibilityBusTest, F5RefreshesTheListInFrontAndKeepsTheReaderOnItsRow) {
  auto packages = openParcelList();
  ASSERT_TRUE(packages);
  auto table = packages->mainTable();
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string();
  };
  const auto rowOf = [&](const std::shared_ptr<ui::View>& view) -> std::optional<ui::IndexPath> {
    auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(view);
    return cell ? table->indexPathForCell(*cell) : std::nullopt;
  };
  AccessibilityBus::refresh();
  // Up from the tab pressed, into the list from its end.
  for (int i = 0; i < 30 && rowOf(ui::assistiveFocus()) != ui::IndexPath{2, 0}; ++i) display_->pressKey(ui::Key::Up);
  ASSERT_EQ(rowOf(ui::assistiveFocus()), (ui::IndexPath{2, 0})) << name(ui::assistiveFocus());
  const std::string row = name(ui::assistiveFocus());
  ui::clearPostedAccessibilityNotifications();
  const std::size_t before = requestsTo(kQueryExpressesURI).size();
  display_->pressKey(ui::Key::F5);
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, before + 1));
  ASSERT_TRUE(runUntil([&] {
    return packages->dataSource().count() == 10 && !refresh::legendHeader(*table)->isRefreshing();
  }));
  waitForHudGone();
  ASSERT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    return name(ui::assistiveFocus()) == row;
  })) << "on " << name(ui::assistiveFocus());
  EXPECT_EQ(focusedIn(probe({"tree"})), "table cell " + row + ";");
  std::vector<std::string> told;
  for (const auto& posted : ui::postedAccessibilityNotifications()) {
    if (posted.notification == ui::AccessibilityNotification::Announcement && posted.argument.isString()) {
      told.push_back(posted.argument.stringValue());
    }
  }
  ASSERT_EQ(told.size(), 2u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0], refresh::kKWRefreshHeaderRefreshingText);
  EXPECT_EQ(told[1], refresh::legendHeader(*table)->updatedTimeLabel()->text());
  EXPECT_EQ(told[1].rfind("最后更新：", 0), 0u) << told[1];
}

// Delete on the row the reader is on asks before it deletes, as the swiped
// button does; on no row it does nothing.
TEST_F(AccessibilityBusTest, DeleteOnARowAsksBeforeDeleting) {
  auto screen = showMyCabinets();
  ASSERT_TRUE(screen);
  AccessibilityBus::refresh();
  display_->pressKey(ui::Key::Delete);
  EXPECT_FALSE(screen->deleteAlert()) << "the reader is on no row yet";
  for (int i = 0; i < 20; ++i) {
    auto at = ui::assistiveFocus();
    if (at && platform::ui::accessibility_bus::accessibleName(*at).find("LZ1001") != std::string::npos) break;
    display_->pressKey(ui::Key::Down);
  }
  const auto row = ui::assistiveFocus();
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string();
  };
  display_->pressKey(ui::Key::Delete);
  ASSERT_TRUE(runUntil([&] { return screen->deleteAlert() != nullptr; }));
  EXPECT_EQ(screen->deleteAlert()->message(), "删除该柜子");
  // Answered by keyboard: Tab to 取消, then Return.
  for (int i = 0; i < 5; ++i) {
    auto control = ui::keyboardFocusedControl();
    if (control && platform::ui::accessibility_bus::accessibleName(*control) == "取消") break;
    display_->pressKey(ui::Key::Tab);
  }
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(runUntil([&] { return !screen->deleteAlert(); }));
  EXPECT_EQ(screen->tDataSource().size(), 2u);
  ASSERT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    return !screen->deleteAlert() && ui::assistiveFocus() == row;
  })) << "back on the row asked about, not " << name(ui::assistiveFocus());
  EXPECT_EQ(focusedIn(probe({"tree"})), "table cell " + name(row) + ";");
}

// Escape reaches every loading HUD in front, whatever the one before went
// through: one whose reply came just after a first Escape, one cancelled
// and replaced while it still faded out. Its first press is heard though
// the reader is on the screen beneath.
TEST_F(AccessibilityBusTest, EscapeReachesEachNewHudAndItsQuestionIsHeard) {
  showLogin();
  int cancels = 0;
  const auto showLoading = [&] {
    // As a request's HUD: a cancel that ends the request and dismisses.
    hud::PVProgressHUD::setPresentationStyle(hud::PVProgressHUDPresentationStyle::Fade);
    hud::PVProgressHUD::showWithTitle(kHudDefaultTitle, "", kHudDefaultCancel, [&] {
      ++cancels;
      hud::PVProgressHUD::dismiss();
    });
    display_->settle();
  };
  auto shared = hud::PVProgressHUD::sharedHUD();
  const struct {
    const char* name;
    std::function<void()> before;
  } cases[] = {
      {"the reply just after a first Escape",
       [&] {
         display_->pressKey(ui::Key::Escape);
         hud::PVProgressHUD::dismissAfterDelay(0.2);
         ASSERT_TRUE(runUntil([&] { return !shared->isVisible(); }));
       }},
      {"cancelled, and replaced while it fades out",
       [&] {
         display_->pressKey(ui::Key::Escape);
         display_->pressKey(ui::Key::Escape);
         ASSERT_TRUE(runUntil([&] { return !shared->isVisible(); }));
       }},
  };
  for (const auto& c : cases) {
    showLoading();
    const int before = cancels;
    c.before();
    cancels = before;
    // Shown again before the last one's fade-out has ended.
    showLoading();
    ASSERT_TRUE(shared->isVisible()) << c.name;
    ui::clearPostedAccessibilityNotifications();
    display_->pressKey(ui::Key::Escape);
    EXPECT_TRUE(announced(std::string(kHudDefaultCancel) + " " + kHudDefaultTitle)) << c.name;
    EXPECT_EQ(cancels, before) << c.name << ": the first press only asks";
    display_->pressKey(ui::Key::Escape);
    EXPECT_EQ(cancels, before + 1) << c.name << ": the second cancels";
    waitForHudGone();
  }
}

// After a delete the reader is on the row now in the deleted one's place,
// not thrown to the screen's top through the HUD, and hears what was done.
TEST_F(AccessibilityBusTest, AfterADeleteTheReaderIsOnTheRowInItsPlaceAndHearsIt) {
  auto screen = showMyCabinets();
  ASSERT_TRUE(screen);
  AccessibilityBus::refresh();
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string();
  };
  for (int i = 0; i < 20 && name(ui::assistiveFocus()).find("LZ1001") == std::string::npos; ++i) {
    display_->pressKey(ui::Key::Down);
  }
  const std::string deleted = name(ui::assistiveFocus());
  ASSERT_NE(deleted.find("LZ1001"), std::string::npos) << deleted;
  display_->pressKey(ui::Key::Down);
  const std::string next = name(ui::assistiveFocus());
  display_->pressKey(ui::Key::Up);
  ASSERT_EQ(name(ui::assistiveFocus()), deleted);
  display_->pressKey(ui::Key::Delete);
  ASSERT_TRUE(runUntil([&] { return screen->deleteAlert() != nullptr; }));
  for (int i = 0; i < 5 && name(ui::keyboardFocusedControl()) != "确定"; ++i) display_->pressKey(ui::Key::Tab);
  ASSERT_EQ(name(ui::keyboardFocusedControl()), "确定");
  const auto cabinets = [&] {
    std::size_t count = 0;
    for (const auto& section : screen->tDataSource()) count += section.size();
    return count;
  };
  const std::size_t before = cabinets();
  ui::clearPostedAccessibilityNotifications();
  display_->pressKey(ui::Key::Return);
  ASSERT_TRUE(runUntil([&] { return cabinets() == before - 1; }));
  waitForHudGone();
  EXPECT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    return name(ui::assistiveFocus()) == next;
  })) << "on " << name(ui::assistiveFocus()) << ", not " << next;
  EXPECT_EQ(focusedIn(probe({"tree"})), "table cell " + next + ";");
  EXPECT_TRUE(announced("已删除 " + deleted));
}

// After the nickname is saved the reader is back on the profile's 昵称 row,
// which now reads with the new name, and hears what changed.
TEST_F(AccessibilityBusTest, AfterANicknameIsSavedTheReaderIsOnItsRowAndHearsIt) {
  auto main = loginToMineTab();
  const Value mine = probe({"tree"});
  std::string head;
  std::vector<Value> all;
  nodes(mine, all);
  for (const auto& node : all) {
    if (node["role"].stringValue() == "table cell" && head.empty()) head = node["name"].stringValue();
  }
  ASSERT_TRUE(probe({"press", "--role", "table cell", "--name", head})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] {
    auto shown = main->presentedViewController();
    return shown && !shown->isBeingPresented();
  }));
  auto profile = main->presentedViewController();
  display_->settle();
  AccessibilityBus::refresh();
  std::string row;
  all.clear();
  nodes(probe({"tree"}), all);
  for (const auto& node : all) {
    if (node["role"].stringValue() == "table cell" && node["name"].stringValue().rfind("昵称", 0) == 0) {
      row = node["name"].stringValue();
    }
  }
  ASSERT_FALSE(row.empty());
  ASSERT_TRUE(probe({"press", "--role", "table cell", "--name", row})["pressed"].boolValue());
  std::shared_ptr<RVChangeNicknameController> nickname;
  ASSERT_TRUE(runUntil([&] {
    nickname = std::dynamic_pointer_cast<RVChangeNicknameController>(profile->presentedViewController());
    return nickname && !nickname->isBeingPresented();
  }));
  display_->settle();
  nickname->txtNickname()->setText("");
  type(nickname->txtNickname(), "小张");
  nickname->txtNickname()->resignFirstResponder();
  AccessibilityBus::refresh();
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(probe({"press", "--role", "push button", "--name", "保存"})["pressed"].boolValue());
  ASSERT_TRUE(runUntil([&] { return !profile->presentedViewController(); }));
  waitForHudGone();
  const auto name = [](const std::shared_ptr<ui::View>& view) {
    return view ? platform::ui::accessibility_bus::accessibleName(*view) : std::string();
  };
  // Both come once the profile is back in front with its rows filled again.
  EXPECT_TRUE(runUntil([&] {
    AccessibilityBus::refresh();
    const std::string on = name(ui::assistiveFocus());
    return on.rfind("昵称", 0) == 0 && on.find("小张") != std::string::npos;
  })) << "on " << name(ui::assistiveFocus());
  EXPECT_TRUE(runUntil([&] { return announced("昵称已改为小张"); }));
}

// Without a camera the scan screen says so once it is in place, and its
// torch button tells that no camera runs instead of offering to turn a
// light off.
TEST_F(AccessibilityBusTest, TheScanScreenWithoutACameraSaysSo) {
  auto main = loginToMineTab();
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(probe({"press", "--role", "table cell", "--name", "扫一扫"})["pressed"].boolValue());
  std::shared_ptr<RVSweepController> sweep;
  ASSERT_TRUE(runUntil([&] {
    sweep = std::dynamic_pointer_cast<RVSweepController>(main->presentedViewController());
    return sweep && sweep->isViewVisible() && !sweep->cameraMessage()->isHidden();
  }));
  const std::string message = sweep->cameraMessage()->text();
  ASSERT_FALSE(message.empty());
  EXPECT_TRUE(runUntil([&] { return announced(message); })) << message;
  display_->settle();
  AccessibilityBus::refresh();
  auto torch = find(probe({"tree"}), "push button", "打开闪光灯");
  ASSERT_TRUE(torch);
  EXPECT_EQ((*torch)["description"].stringValue(), RVSweepController::kNoCameraForTorch);
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(probe({"press", "--role", "push button", "--name", "打开闪光灯"})["pressed"].boolValue());
  EXPECT_TRUE(runUntil([&] { return announced(RVSweepController::kNoCameraForTorch); }));
  EXPECT_EQ(sweep->openButton()->currentTitle(), "打开闪光灯");
}

// Log out while the reader takes the goodbye: the login is gone, so
// nothing pressed meanwhile opens a screen or sends a request, and the row
// stays selected until the process ends.
TEST_F(AccessibilityBusTest, LoggingOutTakesNoPressWhileTheReaderTakesTheGoodbye) {
  auto main = loginToMineTab();
  const std::string out = probeFolder_.file("goodbye.json");
  // A reader that reads the goodbye late keeps the application waiting.
  auto watcher = startWatcher(kQuitSaid, out, true, "3");
  ASSERT_TRUE(watcher);
  int exits = 0;
  bool selected = false;
  auto mine = std::dynamic_pointer_cast<RVMineController>(main->tabC()->selectedViewController());
  ASSERT_TRUE(mine);
  auto table = mine->mainTable();
  RVMineController::setProcessExitForTesting([&](int) {
    ++exits;
    selected = table->indexPathForSelectedRow().has_value();
    AccessibilityBus::stop();
  });
  const auto cellNamed = [&](const std::string& name) -> std::shared_ptr<ui::View> {
    for (const auto& cell : table->visibleCells()) {
      if (platform::ui::accessibility_bus::accessibleName(*cell) == name) return cell;
    }
    return nullptr;
  };
  auto quit = cellNamed("退出蓝驿");
  auto cabinets = cellNamed("我的柜子");
  ASSERT_TRUE(quit && cabinets);
  const std::size_t before = requestsTo(kMySaveCabinetURI).size();
  display_->tap(centre(quit));
  ASSERT_EQ(exits, 0) << "the reader has not read it yet";
  // A touch and a key's press on 我的柜子 while it waits.
  display_->tap(centre(cabinets));
  ui::focusControlByKeyboard(cabinets);
  display_->pressKey(ui::Key::Return);
  // The action keys do nothing either: F5 here would say there is nothing
  // to refresh, over the goodbye.
  for (const ui::Key key : {ui::Key::F5, ui::Key::Delete, ui::Key::Escape}) display_->pressKey(key);
  AccessibilityBus::refresh();
  runUntil([&] { return exits > 0; }, 30);
  RVMineController::setProcessExitForTesting({});
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(selected) << "the row stays selected to the end";
  EXPECT_FALSE(main->presentedViewController()) << "nothing opened";
  EXPECT_EQ(requestsTo(kMySaveCabinetURI).size(), before) << "nothing sent";
  EXPECT_FALSE(announced(ui::kNothingToRefreshText)) << "no action key worked";
  answerOf(*watcher, out);
}

// F5 where nothing can be refreshed says so, on a screen of rows and in a
// field alike; the list's own refresh says only its strip's words (above).
TEST_F(AccessibilityBusTest, F5WhereNothingCanBeRefreshedSaysSo) {
  auto login = showLogin();
  ASSERT_TRUE(login);
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(login->password()->becomeFirstResponder());
  display_->pressKey(ui::Key::F5);
  EXPECT_TRUE(announced(ui::kNothingToRefreshText)) << "in the password field";
  EXPECT_TRUE(login->password()->text().empty()) << "the key typed nothing";
  loginToMineTab();
  ui::clearPostedAccessibilityNotifications();
  display_->pressKey(ui::Key::F5);
  EXPECT_TRUE(announced(ui::kNothingToRefreshText)) << "on the mine tab";
}

// A paste the field cuts short is said as the field kept it.
TEST_F(AccessibilityBusTest, APasteIsSaidAsTheFieldKeptIt) {
  auto login = showLogin();
  type(login->telephone(), "");
  const std::string offered(ui::kMaxTextFieldEditLength + 100, '1');
  ui::Pasteboard::general().setString(offered);
  ui::clearPostedAccessibilityNotifications();
  ASSERT_TRUE(login->telephone()->performEditAction(ui::EditAction::Paste));
  const std::string kept = login->telephone()->text();
  ASSERT_LT(kept.size(), offered.size());
  EXPECT_TRUE(announced(std::string(ui::kPastedText) + " " + kept));
  EXPECT_FALSE(announced(std::string(ui::kPastedText) + " " + offered));
}

}  // namespace
}  // namespace courier::app::testing
