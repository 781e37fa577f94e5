/*
 * Builds the advertising-cooperation screen and sends its form. viewDidLoad stacks, under the
 * navigation bar, one grey caption and one white band per item, with a running y that moves each
 * band below the last: a text view for the content, then three text fields, then the submit
 * button. initAll, run on each appearance, attaches the shared input helper to the view and caps
 * the phone field, and uninitAll dismisses it. Submitting checks that all four texts are
 * non-empty, then posts them through the base request cycle, whose success handler empties the
 * form.
 */
#include "app/rv_adv_co_controller.h"

#include "app/rv_input_helper.h"
#include "app/rv_login_controller.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// Caption colour: equal red, green and blue, fully opaque.
constexpr g::Color kCaptionLightGrey{195.0 / 255, 195.0 / 255, 195.0 / 255, 1};

// Registered once, on first use, under the name that the request's user info carries; the reply
// path looks the handler up by that name, so the string and the method must stay paired. The heap
// object is never freed, so the returned reference stays valid.
const RVHandlerSelector& advertisementHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestAdvertisement:response:", &RVAdvCoController::onRequestAdvertisement));
  return *selector;
}

}  // namespace

void RVAdvCoController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("广告合作", backButtonOnly(*this));
  const double width = ui::Screen::mainScreen().bounds().size.width;
  // Layout starts at the bottom of the navigation bar, so the bar must be created first.
  double y = bottomOf(navView());
  // A caption and the white band under it; returns the band.
  auto section = [&](const std::string& caption, double bandHeight) {
    // Each section reads and then advances the shared y, so sections appear in call order; e.g. if
    // the bar ends at 64, a caption spans 64 to 94 and a 100-high band spans 94 to 194.
    auto label = View::create<ui::Label>({{10, y}, {width - 20, 30}});
    label->setText(caption);
    label->setFont(g::Font::systemFont(15));
    label->setTextColor(kCaptionLightGrey);
    view()->addSubview(label);
    auto band = View::create<View>({{0, bottomOf(label)}, {width, bandHeight}});
    band->setBackgroundColor(g::kWhiteColor);
    view()->addSubview(band);
    y = bottomOf(band);
    return band;
  };
  auto contentBand = section("合作内容", 100);
  // The text view is a subview of the band, so its y is 0 in band coordinates.
  txtContentView_ = View::create<ui::TextView>({{10, 0}, {width - 20, 100}});
  txtContentView_->setFont(g::Font::systemFont(16));
  contentBand->addSubview(txtContentView_);
  // Each field is a 40-high section whose band holds a text field filling it; by the time the
  // field is returned, y has already moved past that band.
  auto field = [&](const std::string& caption) {
    auto band = section(caption, 40);
    auto text = View::create<ui::TextField>({{10, 0}, {width - 20, 40}});
    band->addSubview(text);
    return text;
  };
  txtCompany_ = field("公司名称");
  txtContact_ = field("联系人姓名");
  txtTelephone_ = field("联系人手机");
  txtTelephone_->setKeyboardType(ui::KeyboardType::PhonePad);
  // Placed 10 below the last band, after the whole form.
  commit_ = makeThemeButton({{10, y + 10}, {width - 20, 46}}, "提交", 19);
  onTouchUp(*commit_, std::static_pointer_cast<RVAdvCoController>(sharedController()), &RVAdvCoController::onCommitAdv);
  view()->addSubview(commit_);
}

void RVAdvCoController::initAll() {
  auto helper = RVInputHelper::sharedInputHelper();
  // Runs on every appearance from the base viewWillAppear; the helper is shared, so each
  // appearance re-binds it to this view.
  helper->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  helper->limitTextLength(kPhoneLengthLimit, *txtTelephone_);
}

// Paired with initAll: the base viewWillDisappear calls this on every disappearance.
void RVAdvCoController::uninitAll() { RVInputHelper::sharedInputHelper()->dismissInputHelper(); }

void RVAdvCoController::onBackPrev() { dismissViewController(true); }

void RVAdvCoController::onCommitAdv() { doRequestAdvertisement(); }

void RVAdvCoController::doRequestAdvertisement() {
  // All four must be non-empty; text made only of spaces still passes.
  if (txtContentView_->text().empty() || txtContact_->text().empty() || txtCompany_->text().empty() ||
      txtTelephone_->text().empty()) {
    showAlertWindow("广告合作", "请先完善各项内容,方便与您尽快联系");
    return;
  }
  // A POST whose user data contains the hudSucceed entry, so on code 0 the HUD closes with a
  // success mark instead of the plain delayed dismiss.
  doHttpRequest(sharedController(), advertisementHandler(), "/advertisement/add",
                Value::dictionary({{"cooperationContent", txtContentView_->text()},
                                   {"companyName", txtCompany_->text()},
                                   {"contactName", txtContact_->text()},
                                   {"contactPhone", txtTelephone_->text()}}),
                Value::dictionary({{kUserdataMethod, "post"}, {kUserdataHudSucceed, ""}}));
}

void RVAdvCoController::onRequestAdvertisement(http::NKHTTPRequest&, const Value&) {
  // Runs only for a code-0 reply; once the form is empty, a second tap stops at the empty-field
  // alert.
  txtCompany_->setText("");
  txtContact_->setText("");
  txtContentView_->setText("");
  txtTelephone_->setText("");
}

}  // namespace courier::app
