/*
 * Runs the opinion form. viewDidLoad lays out a white box holding the text view under the
 * navigation bar, the submit button beneath it, and a counter and a placeholder inside the text
 * view. initAll wires the keyboard helper and a text-change observer, and uninitAll undoes both,
 * so the two are meant to be paired. Each edit is cut to kFeedbackLimit UTF-16 units and refreshes
 * the counter, placeholder and button. Submit posts the text to "/opinion/add", and
 * onRequestOpinion clears the form.
 */
#include "app/rv_feedback_controller.h"

#include "app/rv_input_helper.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
namespace base = platform::base;

namespace {

const RVHandlerSelector& opinionHandler() {
  // The handler is registered once, on first use. The heap object is never deleted, so the
  // returned reference stays valid for the whole run.
  static const auto* selector = new RVHandlerSelector(
      RVHandlerSelector::registerNamed("onRequestOpinion:response:", &RVFeedbackController::onRequestOpinion));
  return *selector;
}

// A length of 37 gives "37/200".
std::string counterText(std::size_t length) { return std::to_string(length) + "/" + std::to_string(kFeedbackLimit); }

}  // namespace

void RVFeedbackController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("意见反馈", backButtonOnly(*this));
  const g::Size screen = ui::Screen::mainScreen().bounds().size;
  // The box starts 10 points under the navigation bar and is a third of the screen high. The text
  // view fills it except for 10-point insets on each side.
  auto container = View::create<View>({{0, bottomOf(navView()) + 10}, {screen.width, screen.height / 3}});
  container->setBackgroundColor(g::kWhiteColor);
  view()->addSubview(container);
  txtIdea_ = View::create<ui::TextView>({{10, 0}, {screen.width - 20, container->frame().size.height}});
  txtIdea_->setFont(g::Font::systemFont(16));
  container->addSubview(txtIdea_);

  btnCommit_ = makeThemeButton({{10, bottomOf(container) + 10}, {screen.width - 20, 46}}, "提交", 19);
  // The action holds the controller weakly, so the button does not keep the screen alive.
  onTouchUp(*btnCommit_, std::static_pointer_cast<RVFeedbackController>(sharedController()),
            &RVFeedbackController::onCommitFeedback);
  view()->addSubview(btnCommit_);
  // The form starts empty, so the button starts disabled.
  changeCommitButtonStatus(false);

  const g::Size textSize = txtIdea_->frame().size;
  // The counter is 150 by 20 points in the text view's bottom-right corner, placed in the text
  // view's own coordinates.
  labIdea_ = View::create<ui::Label>({{textSize.width - 150, textSize.height - 20}, {150, 20}});
  labIdea_->setTextAlignment(g::TextAlignment::Right);
  labIdea_->setText(counterText(0));
  labIdea_->setEnabled(false);
  labIdea_->setBackgroundColor(g::kClearColor);
  txtIdea_->addSubview(labIdea_);
  labPlaceHolder_ = View::create<ui::Label>(
      {{txtIdea_->frame().origin.x, txtIdea_->frame().origin.y + 5}, {screen.width - 20, 20}});
  labPlaceHolder_->setText("请输入您的建议");
  labPlaceHolder_->setEnabled(false);
  labPlaceHolder_->setBackgroundColor(g::kClearColor);
  txtIdea_->addSubview(labPlaceHolder_);
}

void RVFeedbackController::initAll() {
  RVInputHelper::sharedInputHelper()->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  // The observer captures a weak pointer, so the notification center does not keep the controller
  // alive. removeObserver(this) in uninitAll is keyed by the same this pointer.
  std::weak_ptr<RVFeedbackController> weak = std::static_pointer_cast<RVFeedbackController>(sharedController());
  base::NotificationCenter::defaultCenter().addObserver(this, ui::kTextViewTextDidChangeNotification, txtIdea_.get(),
                                                        [weak](const base::Notification&) {
                                                          if (auto self = weak.lock()) self->textViewEditChanged();
                                                        });
}

void RVFeedbackController::uninitAll() {
  RVInputHelper::sharedInputHelper()->dismissInputHelper();
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

void RVFeedbackController::onBackPrev() { dismissViewController(true); }

void RVFeedbackController::onCommitFeedback() {
  txtIdea_->resignFirstResponder();
  doRequestOpinion();
}

void RVFeedbackController::doRequestOpinion() {
  // opinionHandler, which names onRequestOpinion, is passed along with this controller. The body
  // carries the whole current text as "content".
  doHttpRequest(sharedController(), opinionHandler(), "/opinion/add",
                Value::dictionary({{"content", txtIdea_->text()}}),
                Value::dictionary({{kUserdataMethod, "post"}, {kUserdataHudSucceed, ""}}));
}

void RVFeedbackController::onRequestOpinion(http::NKHTTPRequest&, const Value&) {
  // The placeholder, counter and button are reset directly here rather than being left to
  // textViewEditChanged.
  txtIdea_->setText("");
  labPlaceHolder_->setHidden(false);
  labIdea_->setText(counterText(0));
  // An empty form has nothing to send again.
  changeCommitButtonStatus(false);
}

void RVFeedbackController::textViewEditChanged() {
  // While an input method composes, the count and the cut wait for its end.
  if (!txtIdea_->markedTextRange()) {
    std::string text = txtIdea_->text();
    if (base::utf16Length(text) > kFeedbackLimit) {
      // The cut counts UTF-16 units. With 205 units the first 200 are kept, so a paste past the
      // limit is trimmed at the end rather than refused.
      text = base::utf16Prefix(text, kFeedbackLimit);
      txtIdea_->setText(text);
    }
    const std::size_t length = base::utf16Length(txtIdea_->text());
    labIdea_->setText(counterText(length));
    // The button follows the length: 0 disables it, and any length from 1 to 200 enables it.
    changeCommitButtonStatus(length != 0);
  }
  // This line sits outside the composition check, so the placeholder follows the view's text even
  // while an input method is composing.
  labPlaceHolder_->setHidden(!txtIdea_->text().empty());
}

void RVFeedbackController::changeCommitButtonStatus(bool enabled) {
  if (btnCommit_->isEnabled() != enabled) btnCommit_->setEnabled(enabled);
}

}  // namespace courier::app
