/*
 * Shows one text field, prefilled with nickname_, and a save button in the navigation bar. Saving
 * posts the field's text; when the request handler is called, it stores the name in the session
 * courier info, closes the screen and announces the new name. setNickname must be called before
 * the view loads for the field to show it. viewDidLoad must run before initAll, which hands save_
 * to the input helper.
 */
#include "app/rv_change_nickname_controller.h"

#include "app/cy_http.h"
#include "app/rv_global_config.h"
#include "app/rv_input_helper.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
const RVHandlerSelector& nicknameHandler() {
  // Registered once on first use, and the object is never deleted, so the returned reference stays
  // valid for the program's life.
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestChangeNickname:res:", &RVChangeNicknameController::onRequestChangeNickname));
  return *selector;
}
}  // namespace

void RVChangeNicknameController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  const double width = ui::Screen::mainScreen().bounds().size.width;
  auto self = std::static_pointer_cast<RVChangeNicknameController>(sharedController());
  createNavWithTitle("昵称", [&](int index) -> std::shared_ptr<View> {
    if (index == 0) return addBackButton();
    if (index != 1) return nullptr;
    const float w = static_cast<float>(RVGlobalConfig::widthForStringWithDefault("保存", 20));
    auto save = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Placed 10 points from the right edge and as wide as "保存" measured at size 20.
    save->setFrame({{width - w - 10, 7}, {w, 30}});
    save->setTitle("保存", ui::kControlStateNormal);
    save->setTitleColor(g::kWhiteColor, ui::kControlStateNormal);
    onTouchUp(*save, self, &RVChangeNicknameController::onSaveNickname);
    save_ = save;
    return save;
  });
  // A white 45-point strip, 15 points below the navigation bar, holds the field.
  auto panel = View::create<View>({{0, bottomOf(navView()) + 15}, {width, 45}});
  panel->setBackgroundColor(g::kWhiteColor);
  view()->addSubview(panel);
  txtNickname_ = View::create<ui::TextField>({{10, 0}, {width - 20, 45}});
  txtNickname_->setPlaceholder("请输入昵称");
  txtNickname_->setFont(g::Font::systemFont(16));
  // Shows whatever nickname_ held when the view loaded; later setNickname calls do not reach the
  // field.
  txtNickname_->setText(nickname_);
  panel->addSubview(txtNickname_);
}

void RVChangeNicknameController::initAll() {
  auto helper = RVInputHelper::sharedInputHelper();
  helper->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  // save_ is set only inside the navigation callback, so this relies on viewDidLoad having run
  // first.
  helper->setSubmitControl(*view(), save_);
}

void RVChangeNicknameController::uninitAll() { RVInputHelper::sharedInputHelper()->dismissInputHelper(); }

void RVChangeNicknameController::onBackPrev() { dismissViewController(true); }

void RVChangeNicknameController::onSaveNickname() { doRequestChangeNickname(); }

void RVChangeNicknameController::doRequestChangeNickname() {
  // Sends the field's current text; an empty field is posted as an empty name.
  doHttpRequest(sharedController(), nicknameHandler(), "/courierController/update",
                Value::dictionary({{"nickName", txtNickname_->text()}}), Value::dictionary({{kUserdataMethod, "post"}}));
}

void RVChangeNicknameController::onRequestChangeNickname(http::NKHTTPRequest&, const Value&) {
  // The saved name is read again from the field rather than from the request or its response.
  const std::string nickname = txtNickname_->text();
  cyHttp::setCourierInfoValue("nickName", nickname);
  // Said once the profile is back in front and the reader on its row: said
  // before, a screen reader would cut it short for the screen that comes.
  dismissViewController(true, [nickname] {
    ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement,
                                      Value(std::string(kNicknameChangedText) + nickname));
  });
}

}  // namespace courier::app
