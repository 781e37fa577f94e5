/*
 * Builds the login screen and runs its login: a phone field, a password field, a retrieve-password
 * link and a login button, stacked under the navigation bar. viewDidLoad makes the views. initAll
 * then gives the root view to the shared input helper, with length limits and the login button as
 * the control Return presses, and asks for stored credentials, which fill the fields and log in.
 * The delegate method keeps the button enabled only while both fields would hold text, and
 * uninitAll takes the helper off the screen.
 */
#include "app/rv_login_controller.h"

#include <cmath>

#include "app/rv_global_config.h"
#include "app/rv_input_helper.h"
#include "app/rv_retrieve_pwd_controller.h"
#include "app/rv_screen_kit.h"
#include "app/rv_stored_credentials.h"
#include "app/rv_text_field.h"
#include "platform/base/log.h"
#include "platform/base/strings.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/accessibility.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

constexpr g::Color kRetrieveBlue{36.0 / 255, 70.0 / 255, 157.0 / 255, 1};

}  // namespace

void RVLoginController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("登录", [](int) { return std::shared_ptr<View>(); });
  const double width = view()->bounds().size.width;
  auto self = std::static_pointer_cast<RVLoginController>(sharedController());

  // Each field spans the full width, 38 points tall at the given y, and reports its edits to this
  // screen so the login button can follow them.
  auto makeField = [&](double y, const std::string& placeholder) {
    auto field = RVTextField::withFrame({{0, y}, {width, 38}}, std::nullopt);
    field->setPlaceholder(placeholder);
    field->setTextColor(kColorCaptionGrey);
    field->setFont(g::Font::systemFont(16));
    field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    view()->addSubview(field);
    return field;
  };
  telephone_ = makeField(bottomOf(navView()) + 30, "请输入手机号码");
  telephone_->setKeyboardType(ui::KeyboardType::PhonePad);
  password_ = makeField(bottomOf(telephone_) + 15, "请输入密码");
  password_->setSecureTextEntry(true);
  password_->setKeyboardType(ui::KeyboardType::ASCIICapable);

  const std::string retrieveTitle = "忘记密码？";
  // n is the title's width rounded down plus one. The button is n+2 wide and starts n+12 from the
  // right edge, which leaves 10 points. For a title 69.3 wide, n is 70 and the frame runs from
  // width-82 to width-10.
  const int n = static_cast<int>(RVGlobalConfig::widthForStringWithDefault(retrieveTitle, 14) + 1);
  retrieve_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  retrieve_->setFrame({{width - (n + 12), bottomOf(password_) + 10}, {static_cast<double>(n + 2), 25}});
  retrieve_->setTitle(retrieveTitle, ui::kControlStateNormal);
  retrieve_->titleLabel()->setFont(g::Font::systemFont(14));
  retrieve_->setTitleColor(kRetrieveBlue, ui::kControlStateNormal);
  onTouchUp(*retrieve_, self, &RVLoginController::onRetrievePwd);
  view()->addSubview(retrieve_);

  login_ = makeThemeButton({{10, bottomOf(retrieve_) + 5}, {width - 20, 46}}, "登录", 19);
  onTouchUp(*login_, self, &RVLoginController::onLoginOfPwd);
  view()->addSubview(login_);

  auto separator = makeImageView({{10, bottomOf(telephone_) + 6}, {width - 20, 0.5}}, "seperator");
  separator->setAlpha(0.5);
  view()->addSubview(separator);
}

void RVLoginController::initAll() {
  auto helper = RVInputHelper::sharedInputHelper();
  helper->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  helper->limitTextLength(kPhoneLengthLimit, *telephone_);
  helper->limitTextLength(kPasswordLengthLimit, *password_);
  helper->setSubmitControl(*view(), login_);
  // The button stays disabled until both fields hold text, and the delegate method enables it.
  login_->setEnabled(false);
  std::weak_ptr<RVLoginController> weak = std::static_pointer_cast<RVLoginController>(sharedController());
  // This is true only while loadUnlocking itself is running. A reply given inside that call is
  // applied without checks. A reply that comes later finds it false and must first pass the
  // visibility test and the empty-field test.
  auto answeredAtOnce = std::make_shared<bool>(true);
  // A locked keyring answers after its unlock prompt, while this screen
  // shows: by then the courier may have typed or logged in.
  RVStoredCredentials::loadUnlocking([weak, answeredAtOnce](std::optional<RVStoredCredentials> stored) {
    auto self = weak.lock();
    if (!self || !stored) return;
    if (!*answeredAtOnce && !self->isViewVisible()) {
      platform::base::log("RVLoginController: the saved login was not used: the login screen is no longer shown");
      return;
    }
    if (!*answeredAtOnce && (!self->telephone_->text().empty() || !self->password_->text().empty())) {
      platform::base::log("RVLoginController: the saved login was not used: the courier is typing a login");
      return;
    }
    self->telephone_->setText(stored->username);
    self->password_->setText(stored->password);
    // setText does not go through the delegate method, so the button is enabled here before the
    // automatic login.
    self->login_->setEnabled(true);
    self->onLoginOfPwd();
  });
  *answeredAtOnce = false;
}

void RVLoginController::uninitAll() { RVInputHelper::sharedInputHelper()->dismissInputHelper(); }

void RVLoginController::loginRefused() {
  // The courier types the password again: a screen reader goes to its field
  // once the message has gone, not back to the top of the screen.
  ui::accessibilityPostNotification(ui::AccessibilityNotification::LayoutChanged,
                                    Value(std::shared_ptr<ui::View>(password_)));
}

void RVLoginController::onLoginOfPwd() { doRequestLoginInScene(telephone_->text(), password_->text()); }

void RVLoginController::onRetrievePwd() {
  presentViewController(ui::ViewController::create<RVRetrievePwdController>(), true);
}

bool RVLoginController::textFieldShouldChangeCharactersInRange(ui::TextField& textField, ui::TextRange range,
                                                               const std::string& replacement) {
  std::string phone = telephone_->text();
  std::string pwd = password_->text();
  // Only the edited field's copy gets the replacement, so the check below sees both texts as they
  // will be after this edit.
  std::string& edited = &textField == telephone_.get() ? phone : pwd;
  // The range counts UTF-16 units. Deleting the only character of a password gives range {0,1}
  // with an empty replacement, so pwd is empty and the button is disabled.
  edited = platform::base::utf16ReplaceRange(edited, range.location, range.length, replacement);
  login_->setEnabled(!phone.empty() && !pwd.empty());
  // The edit is always accepted. Cutting text to the length limits is left to the input helper.
  return true;
}

}  // namespace courier::app
