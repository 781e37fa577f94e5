// The login screen through the headless display, against the stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/rv_input_helper.h"
#include "app/rv_login_controller.h"
#include "app/rv_records.h"
#include "app/rv_retrieve_pwd_controller.h"
#include "app/rv_stored_credentials.h"
#include "app/rv_text_field.h"
#include "platform/base/file_manager.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/keyboard_window.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"
#include "tests/support/log_capture.h"
#include "tests/support/secret_service_standin.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

class LoginScreenTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RVBasicController::setMainScreenProvider([] { return ui::ViewController::create<MainStandIn>(); });
  }
  std::shared_ptr<RVLoginController> show() {
    auto login = std::dynamic_pointer_cast<RVLoginController>(RVBasicController::EnterView());
    showRoot(login);
    return login;
  }
  g::Point centre(const std::shared_ptr<ui::View>& v) { return v->convertPointTo(g::center(v->bounds()), nullptr); }
  void type(const std::shared_ptr<ui::View>& field, const std::string& text) {
    display_->tap(centre(field));
    ASSERT_TRUE(field->isFirstResponder());
    display_->typeText(text);
    display_->settle();
  }
};

TEST_F(LoginScreenTest, TypedLoginSendsExactlyItsFieldsAndStoresTheSession) {
  auto login = show();
  EXPECT_EQ(login->navLabel()->text(), "登录");
  EXPECT_FALSE(login->login()->isEnabled()) << "no stored credentials: nothing to send";
  display_->writeSnapshot("login_screen_empty");
  drainMain(0.2);
  EXPECT_TRUE(requests().empty());

  type(login->telephone(), "13800138000");
  EXPECT_FALSE(login->login()->isEnabled()) << "one field is not enough";
  type(login->password(), "123456");
  EXPECT_TRUE(login->login()->isEnabled());
  display_->writeSnapshot("login_screen");

  display_->tap(centre(login->login()));
  ASSERT_TRUE(waitForRequests(kLoginURI, 1));
  const Value sent = requestsTo(kLoginURI)[0];
  EXPECT_EQ(sent["method"].stringValue(), "POST");
  EXPECT_EQ(sent["form"].description(), Value::array({Value::array({"phone", "13800138000"}),
                                                      Value::array({"pwd", "123456"})}).description());
  EXPECT_TRUE(sent["files"].count() == 0);
  EXPECT_EQ(sent["headers"]["VersionCode"].stringValue(), "1");
  EXPECT_EQ(sent["headers"]["ChannelID"].stringValue(), "1000");
  EXPECT_EQ(sent["headers"]["Accept"].stringValue(), "application/json");
  EXPECT_FALSE(sent["headers"].contains("JSESSIONID"));

  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
  EXPECT_TRUE(std::dynamic_pointer_cast<MainStandIn>(login->presentedViewController()));
  EXPECT_EQ(cyHttp::sharedCache()[kSessionUserInfo]["id"].integerValue(), 1001);
  EXPECT_EQ(cyHttp::sharedCache()[kSessionUserCabinet].count(), 3u);
  auto stored = RVStoredCredentials::load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->username, "13800138000");
  EXPECT_EQ(stored->password, "123456");
  auto& settings = platform::base::UserDefaults::standardUserDefaults();
  EXPECT_FALSE(settings.stringForKey(kSettingsPassword)) << "the password stays out of the plain settings";
  settings.synchronize();
  auto file = platform::base::FileManager::readData(settings.file().string());
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->end()).find("123456"), std::string::npos);
  auto secret = platform::device::ProtectedItemStore::shared().secret(kCredentialService, "13800138000");
  ASSERT_TRUE(secret.ok() && *secret);
  EXPECT_EQ(std::string((*secret)->begin(), (*secret)->end()), "123456") << "kept as a protected item";

  // Later requests carry the session token.
  auto screen = ui::ViewController::create<RecordingScreen>();
  login->presentedViewController()->presentViewController(screen, false);
  screen->get("/courierController/mySaveCabinet", Value::dictionary({{"userId", 1001}}));
  ASSERT_TRUE(runUntil([&] { return screen->replies.size() == 1; }));
  EXPECT_EQ(requestsTo("/courierController/mySaveCabinet").back()["headers"]["JSESSIONID"].stringValue(),
            *cyHttp::sessionToken());
}

TEST_F(LoginScreenTest, StoredCredentialsLogInOnceAsSoonAsTheScreenShows) {
  RVStoredCredentials::store("13800138000", "123456");
  auto login = show();
  EXPECT_EQ(login->telephone()->text(), "13800138000");
  EXPECT_EQ(login->password()->text(), "123456");
  EXPECT_TRUE(login->login()->isEnabled());
  ASSERT_TRUE(waitForRequests(kLoginURI, 1));
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
  drainMain(0.3);
  const auto logins = requestsTo(kLoginURI);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(pairValue(logins[0]["form"], "phone").stringValue(), "13800138000");
  EXPECT_EQ(pairValue(logins[0]["form"], "pwd").stringValue(), "123456");
}

TEST_F(LoginScreenTest, WrongPasswordShowsTheServiceMessageAndKeepsTheFields) {
  RVStoredCredentials::store("13800138000", "wrong!");
  auto login = show();
  ASSERT_TRUE(runUntil([&] { return hud()->title() == std::optional<std::string>("手机号或密码错误"); }));
  EXPECT_EQ(login->presentedViewController(), nullptr);
  EXPECT_EQ(login->password()->text(), "wrong!");
  // The result leaves on time: 0.75 s after the update, well before 2 s.
  EXPECT_TRUE(runUntil([&] { return !hud()->isVisible(); }, 2.0));
}

TEST_F(LoginScreenTest, FieldsStopAtTheirLimitsAndEmptyingOneDisablesLogin) {
  auto login = show();
  type(login->telephone(), "1380013800099");
  EXPECT_EQ(login->telephone()->text(), "13800138000");
  type(login->password(), "密码密码密码密码密码密码密码密码多出来");
  EXPECT_EQ(login->password()->text(), "密码密码密码密码密码密码密码密码");
  EXPECT_TRUE(login->login()->isEnabled());
  display_->pressKey(ui::Key::Backspace);
  EXPECT_TRUE(login->login()->isEnabled());
  for (int i = 0; i < 15; ++i) display_->pressKey(ui::Key::Backspace);
  display_->settle();
  EXPECT_EQ(login->password()->text(), "");
  EXPECT_FALSE(login->login()->isEnabled());
}

TEST_F(LoginScreenTest, KeyboardToolBarMovesToThePasswordAndDismisses) {
  auto login = show();
  auto root = login->view();
  const double rootY = root->frame().origin.y;
  display_->tap(centre(login->telephone()));
  ASSERT_TRUE(login->telephone()->isFirstResponder());
  ASSERT_TRUE(runUntil([] { return !ui::detail::hasRunningAnimations(); }));

  // The helper's bar rides on top of the keyboard, at the bottom of the
  // screen, with "上一项" off on the first field.
  auto bar = RVInputHelper::sharedInputHelper()->toolBar();
  auto keyboard = bar->window();
  ASSERT_TRUE(keyboard);
  EXPECT_EQ(keyboard, ui::detail::KeyboardWindow::shared().window());
  const g::Rect shown = g::apply(keyboard->layer()->transformToSuperlayer(), bar->convertRectTo(bar->bounds(), nullptr));
  EXPECT_EQ(shown, g::makeRect(0, 568 - ui::Keyboard::heightForScreenWidth(320) - 40, 320, 40));
  auto shot = display_->snapshot();
  const g::Color barColour = shot.pixelColor(4 * 2, static_cast<int>((g::midY(shown)) * 2));
  EXPECT_LT(barColour.red + barColour.green + barColour.blue, 0.9) << "the black bar is drawn";
  EXPECT_FALSE(bar->items()[0]->isEnabled());
  EXPECT_TRUE(bar->items()[1]->isEnabled());

  // "下一项": the password field, where the root view stays (its field lies
  // between 74 points from the top and 80 above the assumed keyboard).
  auto next = bar->items()[1]->button();
  ASSERT_TRUE(next);
  const g::Point nextAt = g::apply(keyboard->layer()->transformToSuperlayer(),
                                   next->convertPointTo(g::center(next->bounds()), nullptr));
  display_->tap(nextAt);
  EXPECT_TRUE(login->password()->isFirstResponder());
  EXPECT_TRUE(bar->items()[0]->isEnabled());
  EXPECT_FALSE(bar->items()[1]->isEnabled());
  EXPECT_EQ(root->frame().origin.y, rootY);
  EXPECT_EQ(bar->window(), keyboard) << "the same bar stays on show";

  // "完成" dismisses the keyboard with its bar.
  auto done = bar->items()[3]->button();
  ASSERT_TRUE(done);
  display_->tap(g::apply(keyboard->layer()->transformToSuperlayer(),
                         done->convertPointTo(g::center(done->bounds()), nullptr)));
  EXPECT_FALSE(login->password()->isFirstResponder());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  ASSERT_TRUE(runUntil([&] { return keyboard->isHidden(); }));
  EXPECT_EQ(root->frame().origin.y, rootY);
}

// Taps while the phone field is edited: inside its text the caret moves
// there and the keyboard stays; on the password field the focus moves; on a
// button the button acts; only the screen's background dismisses.
TEST_F(LoginScreenTest, TapsWhileTypingGoWhereTheyLand) {
  auto login = show();
  auto phone = login->telephone();
  type(phone, "13800138000");
  ASSERT_TRUE(runUntil([] { return !ui::detail::hasRunningAnimations(); }));

  // Between the third and fourth digit.
  const g::Rect text = phone->editingRectForBounds(phone->bounds());
  const double x = text.origin.x + g::textSize("138", phone->font()).width;
  display_->tap(phone->convertPointTo({x, g::midY(text)}, nullptr));
  EXPECT_TRUE(phone->isFirstResponder());
  EXPECT_TRUE(ui::Keyboard::isVisible());
  EXPECT_EQ(phone->insertionPoint(), 3u);
  display_->pressKey(ui::Key::Backspace);
  EXPECT_EQ(phone->text(), "1300138000");

  display_->tap(centre(login->password()));
  EXPECT_TRUE(login->password()->isFirstResponder());
  EXPECT_TRUE(ui::Keyboard::isVisible());
  display_->typeText("secret");
  EXPECT_EQ(login->password()->text(), "secret");
  EXPECT_TRUE(login->login()->isEnabled());

  int retrieveShown = 0;
  display_->tap(centre(login->retrieveButton()));
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
  retrieveShown += std::dynamic_pointer_cast<RVRetrievePwdController>(login->presentedViewController()) != nullptr;
  EXPECT_EQ(retrieveShown, 1) << "the button acted on the first tap";
}

TEST_F(LoginScreenTest, OnlyATapOnTheBackgroundDismissesTheKeyboard) {
  auto login = show();
  type(login->password(), "abc");
  display_->tap(centre(login->telephone()));
  EXPECT_TRUE(login->telephone()->isFirstResponder());
  // The gap above the phone field is the screen's own background.
  const g::Rect phone = login->telephone()->convertRectTo(login->telephone()->bounds(), nullptr);
  display_->tap({160, g::minY(phone) - 12});
  EXPECT_FALSE(login->telephone()->isFirstResponder());
  EXPECT_FALSE(ui::Keyboard::isVisible());
}

TEST_F(LoginScreenTest, PhoneFieldRefusesTypedAndPastedLetters) {
  auto login = show();
  type(login->telephone(), "138abc");
  EXPECT_EQ(login->telephone()->text(), "138");
  // A paste arrives as typed text, and keeps what a phone pad offers.
  display_->typeText("tel: 0013-8000");
  EXPECT_EQ(login->telephone()->text(), "13800138000");
}

// A desktop keyring that prompts and never answers: the login goes on to
// the main screen while the prompt is up, and the password is kept in the
// private file when the application ends, for the next start.
class LoginWithPromptingKeyringTest : public LoginScreenTest {
 protected:
  void SetUp() override {
    std::string why;
    keyring_ = courier::testing::SecretServiceStandIn::start(
        courier::testing::SecretServiceStandIn::Behaviour::kPromptNeverAnswered, &why);
    if (!keyring_) GTEST_SKIP() << why;
    keyringBusAddress() = keyring_->busAddress();
    LoginScreenTest::SetUp();
  }
  void TearDown() override {
    if (keyring_) LoginScreenTest::TearDown();
  }
  std::unique_ptr<courier::testing::SecretServiceStandIn> keyring_;
};

TEST_F(LoginWithPromptingKeyringTest, TheScreenGoesOnWhileTheKeyringPromptsAndThePasswordSurvives) {
  ASSERT_TRUE(platform::device::ProtectedItemStore::shared().isEncrypted()) << "the stand-in keyring is in use";
  auto login = show();
  type(login->telephone(), "13800138000");
  type(login->password(), "123456");
  display_->tap(centre(login->login()));
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
  ASSERT_TRUE(keyring_->waitForPrompts(1));
  EXPECT_EQ(keyring_->promptsDismissed(), 0) << "the prompt is still up: the main screen did not wait for it";
  auto stored = RVStoredCredentials::load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, "123456");

  // The application ends with the prompt unanswered.
  ui::Application::sharedApplication().terminate();
  drainMain(0.05);  // takes the main loop's stop
  EXPECT_EQ(keyring_->promptsDismissed(), 1);
  auto kept = platform::device::ProtectedItemStore::openFile(processHome().file("Library/Keychains/items.plist"))
                  ->secret(kCredentialService, "13800138000");
  ASSERT_TRUE(kept.ok() && *kept) << "the next start finds the password";
  EXPECT_EQ(std::string((*kept)->begin(), (*kept)->end()), "123456");
}

// A login saved in the keyring, locked since (a screen lock, a reboot): the
// login screen shows at once, empty, while the keyring's unlock prompt is
// up; unlocked, the automatic login goes on as with an open keyring;
// refused, the screen stays empty, the log says why, and the saved login is
// still there for the next start.
// (One test per fixture: the protected item store is chosen once per
// process, and each fixture brings its own keyring.)
template <courier::testing::SecretServiceStandIn::Behaviour kBehaviour>
class LoginWithLockedKeyringTest : public LoginScreenTest {
 protected:
  void SetUp() override {
    std::string why;
    keyring_ =
        courier::testing::SecretServiceStandIn::start(kBehaviour, &why, {kCredentialService, "13800138000", "123456"});
    if (!keyring_) GTEST_SKIP() << why;
    keyringBusAddress() = keyring_->busAddress();
    LoginScreenTest::SetUp();
  }
  void TearDown() override {
    if (keyring_) LoginScreenTest::TearDown();
  }

  // The saved login (the number in the settings, the password in the
  // locked keyring) and the login screen shown over it.
  std::shared_ptr<RVLoginController> showOverSavedLogin() {
    EXPECT_TRUE(platform::device::ProtectedItemStore::shared().isEncrypted()) << "the stand-in keyring is in use";
    platform::base::UserDefaults::standardUserDefaults().setString(kSettingsUsername, "13800138000");
    auto login = show();
    EXPECT_TRUE(runUntil([&] { return keyring_->promptsShown() >= 1; })) << "the keyring was asked to unlock";
    return login;
  }

  std::unique_ptr<courier::testing::SecretServiceStandIn> keyring_;
};

using LoginWithKeyringTheCourierUnlocksTest =
    LoginWithLockedKeyringTest<courier::testing::SecretServiceStandIn::Behaviour::kLockedItemUnlocks>;
using LoginWithKeyringTheCourierKeepsLockedTest =
    LoginWithLockedKeyringTest<courier::testing::SecretServiceStandIn::Behaviour::kLockedItemStaysLocked>;

TEST_F(LoginWithKeyringTheCourierUnlocksTest, TheAutomaticLoginGoesOnOnceUnlocked) {
  auto login = showOverSavedLogin();
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }))
      << "the automatic login went on once the keyring was unlocked";
  const auto logins = requestsTo(kLoginURI);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(pairValue(logins[0]["form"], "pwd").stringValue(), "123456");
  platform::device::ProtectedItemStore::shared().waitForPendingWrites();
  EXPECT_EQ(keyring_->promptsShown(), 1) << "the unlocked keyring keeps the new login without a prompt";
  EXPECT_FALSE(platform::device::ProtectedItemStore::openFile(processHome().file("Library/Keychains/items.plist"))
                   ->secret(kCredentialService, "13800138000")
                   .value())
      << "the password stayed out of the private file";
}

TEST_F(LoginWithKeyringTheCourierKeepsLockedTest, TheLogSaysWhyAndNothingSavedIsLost) {
  courier::testing::LogCapture log;
  auto login = showOverSavedLogin();
  ASSERT_TRUE(runUntil([&] {
    return std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
      return line.find("the saved login was not used") != std::string::npos && line.find("locked") != std::string::npos;
    });
  })) << "the log says why the saved login was not used";
  drainMain(0.2);
  EXPECT_TRUE(login->isViewVisible());
  EXPECT_TRUE(requestsTo(kLoginURI).empty());
  EXPECT_EQ(login->telephone()->text(), "");
  EXPECT_FALSE(login->login()->isEnabled());
  EXPECT_EQ(platform::base::UserDefaults::standardUserDefaults().stringForKey(kSettingsUsername),
            std::optional<std::string>("13800138000"))
      << "the saved login is kept for the next start";
  EXPECT_FALSE(keyring_->itemUnlocked());
  // Showing the screen again does not prompt again in this run.
  login->viewWillAppear(false);
  drainMain(0.2);
  EXPECT_EQ(keyring_->promptsShown(), 1);
}

// The courier said no to the unlock prompt, then logs out (退出蓝驿 forgets
// the saved login): the keyring, still locked, keeps its copy, whose removal
// is owed and carried out at the next start that reaches the keyring
// unlocked. (A fixture of its own: a process of its own.)
class LogOutAfterTheCourierKeptTheKeyringLockedTest : public LoginWithKeyringTheCourierKeepsLockedTest {};

TEST_F(LogOutAfterTheCourierKeptTheKeyringLockedTest, TheKeyringsCopyGoesAtTheNextStart) {
  auto login = showOverSavedLogin();
  RVStoredCredentials::remove();
  platform::device::ProtectedItemStore::shared().waitForPendingWrites();
  EXPECT_EQ(keyring_->promptsShown(), 1) << "forgetting the login asked to unlock the keyring";
  EXPECT_TRUE(keyring_->holdsItem()) << "a locked keyring removed an item";
  keyring_->unlockKeyring();  // the courier's next desktop login
  {
    // The next start's store, over the same private file.
    auto next = platform::device::ProtectedItemStore::openKeyring(processHome().file("Library/Keychains/items.plist"));
    ASSERT_TRUE(next);
    next->waitForPendingWrites();
  }
  EXPECT_FALSE(keyring_->holdsItem()) << "the forgotten login is still in the keyring";
}

// The courier said no to the unlock prompt, then logs in by hand: the login
// is saved without a second prompt, in the private file at once, and the log
// says so. (A fixture of its own: a process of its own.)
class LoginAfterTheCourierKeptTheKeyringLockedTest : public LoginWithKeyringTheCourierKeepsLockedTest {};

TEST_F(LoginAfterTheCourierKeptTheKeyringLockedTest, ALoginTypedAfterTheRefusalIsKeptInThePrivateFileWithoutAsking) {
  courier::testing::LogCapture log;
  auto login = showOverSavedLogin();
  ASSERT_TRUE(runUntil([&] {
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [](const std::string& line) { return line.find("the saved login was not used") != std::string::npos; });
  }));
  type(login->telephone(), "13800138000");
  type(login->password(), "123456");
  display_->tap(centre(login->login()));
  ASSERT_TRUE(runUntil([&] { return login->presentedViewController() != nullptr; }));
  platform::device::ProtectedItemStore::shared().waitForPendingWrites();

  EXPECT_EQ(keyring_->promptsShown(), 1) << "saving the login asked the keyring again";
  auto kept = platform::device::ProtectedItemStore::openFile(processHome().file("Library/Keychains/items.plist"))
                  ->secret(kCredentialService, "13800138000");
  ASSERT_TRUE(kept.ok() && *kept) << "the login is in the private file";
  EXPECT_EQ(std::string((*kept)->begin(), (*kept)->end()), "123456");
  EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
    return line.find("unlock was refused") != std::string::npos && line.find("without asking again") != std::string::npos;
  })) << "the log says where the login went";
}

}  // namespace
}  // namespace courier::app::testing
