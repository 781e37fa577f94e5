/*
 * Implements the screen frame of the base controller: the status strip, the teal navigation bar
 * with its title label and left and right items, back and right buttons, alerts, and the
 * life-cycle hooks. viewWillAppear runs initAll and viewWillDisappear runs uninitAll on every
 * appearance and disappearance. When the screen or one of its parents is being dismissed,
 * disappearing also cancels pending pictures and running requests, and closes the HUD only if it
 * shows one of them. Button actions hold the screen weakly, so a tap after the screen is gone does
 * nothing.
 */
#include "app/rv_basic_controller.h"

#include "app/rv_global_config.h"
#include "app/rv_image_cache.h"
#include "app/rv_login_controller.h"
#include "app/rv_system_version.h"
#include "platform/graphics/font.h"
#include "ui/hud/pv_progress_hud.h"
#include "platform/ui/views/application.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/navigation_item.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

constexpr double kStatusStripHeight = 20;
constexpr double kNavBarHeight = 44;
constexpr double kNavItemSide = 44;

}  // namespace

// Heap-allocated and never freed; the provider stays empty until setMainScreenProvider is called.
std::function<std::shared_ptr<ui::ViewController>()>& RVBasicController::mainScreenProvider() {
  static auto* provider = new std::function<std::shared_ptr<ui::ViewController>()>;
  return *provider;
}

std::shared_ptr<RVBasicController> RVBasicController::EnterView() {
  return ui::ViewController::create<RVLoginController>();
}

void RVBasicController::setMainScreenProvider(std::function<std::shared_ptr<ui::ViewController>()> provider) {
  mainScreenProvider() = std::move(provider);
}

void RVBasicController::initWithFrame(const g::Rect& frame, Value param) {
  arParams_ = std::move(param);
  view()->setFrame(frame);
}

void RVBasicController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // The table list is emptied on each load, so subclasses register tables through
  // setAutoReleaseKWTable after calling this.
  view()->setBackgroundColor(kColorScreenGrey);
  kwTableArray_.clear();
}

void RVBasicController::viewWillAppear(bool /*animated*/) {
  ui::ViewController::viewWillAppear(true);
  // initAll runs on every appearance, not only the first.
  initAll();
}

void RVBasicController::viewWillDisappear(bool animated) {
  uninitAll();
  // Pictures on their way to a screen that goes have no one to show them.
  if (isGoingAway()) RVImageCache::cancelLoadsInView(*view());
  if (isGoingAway()) {
    // The shared HUD may show another screen's request by now: close it only
    // when it still shows one of ours, and once.
    bool hudIsOurs = false;
    // runningRequests returns a copy, so cancelHttpRequest can erase from running_ while this loop
    // walks.
    for (const auto& request : runningRequests()) {
      hudIsOurs = hudIsOurs || showsHud(*request);
      // Through cancelHttpRequest, so that a cancelled re-login frees its slot.
      cancelHttpRequest(*request);
    }
    // Also drops entries whose requests were already freed.
    running_.clear();
    if (hudIsOurs) hud::PVProgressHUD::dismiss();
  }
  ui::ViewController::viewWillDisappear(animated);
}

bool RVBasicController::isGoingAway() const {
  if (isBeingDismissed()) return true;
  // Walks the parents upward: a screen inside a container that is being dismissed counts as going
  // away.
  for (auto vc = parentViewController(); vc; vc = vc->parentViewController()) {
    if (vc->isBeingDismissed()) return true;
  }
  return false;
}

void RVBasicController::initStatusBar() {
  const double width = view()->bounds().size.width;
  // Created at zero height on every version, so statusBarView is never null; only 7.0 and later
  // give it height and colour and add it to the view.
  statusBarView_ = View::create<ui::ImageView>({{0, 0}, {width, 0}});
  if (rvSystemVersion() >= 7.0) {
    statusBarView_->setFrame({{0, 0}, {width, kStatusStripHeight}});
    statusBarView_->setBackgroundColor(kColorTeal);
    view()->addSubview(statusBarView_);
    ui::Application::sharedApplication().setStatusBarStyle(ui::StatusBarStyle::LightContent, false);
  }
}

void RVBasicController::createNavWithTitle(std::optional<std::string> title, const MenuItemProvider& menuItem) {
  initStatusBar();
  const double width = view()->bounds().size.width;
  // On 7.0 and later the bar sits below the 20-point strip; before that it sits at the top.
  const double y = rvSystemVersion() >= 7.0 ? kStatusStripHeight : 0;
  navView_ = View::create<ui::NavigationBar>({{0, y}, {width, kNavBarHeight}});
  navView_->setTranslucent(false);
  navView_->setBarTintColor(kColorTeal);
  navView_->setUserInteractionEnabled(true);
  view()->addSubview(navView_);
  // Without a title the item gets an empty title and no title view, and navLabel stays null.
  auto item = ui::NavigationItem::itemWithTitle(title.value_or(""));
  if (title) {
    // 200 wide and centred: on a 320-wide view x is (320-200)/2 = 60, and y is (44-40)/2 = 2.
    navLabel_ = View::create<ui::Label>({{(width - 200) / 2, (kNavBarHeight - 40) / 2}, {200, 40}});
    navLabel_->setText(*title);
    navLabel_->setTextAlignment(g::TextAlignment::Center);
    navLabel_->setTextColor(g::kWhiteColor);
    navLabel_->setFont(g::Font::boldSystemFont(19));
    navLabel_->setBackgroundColor(g::kClearColor);
    item->setTitleView(navLabel_);
  }
  if (menuItem) {
    // Index 0 asks for the left view and 1 for the right, and either may be null; rightV_ keeps
    // the right one, or null when none is given.
    if (auto left = menuItem(0)) item->setLeftBarButtonItem(ui::BarButtonItem::itemWithCustomView(left));
    if ((rightV_ = menuItem(1))) item->setRightBarButtonItem(ui::BarButtonItem::itemWithCustomView(rightV_));
  }
  navView_->setItems({item});
}

std::shared_ptr<ui::Button> RVBasicController::addBackButton() {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  // A 44 square at y 0, because the item side equals the bar height.
  button->setFrame({{0, (kNavBarHeight - kNavItemSide) / 2}, {kNavItemSide, kNavItemSide}});
  button->setImage(g::Image::named("back"), ui::kControlStateNormal);
  button->setAccessibilityLabel("返回");
  button->setContentEdgeInsets({10, 0, 10, 0});
  button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
  button->titleLabel()->setFont(g::Font::systemFont(14));
  // Weak capture: the button does not keep the screen alive, and a tap after the screen is freed
  // does nothing.
  std::weak_ptr<RVBasicController> weak = sharedBasic();
  button->addAction([weak](ui::Control&) {
    if (auto self = weak.lock()) self->onBackPrev();
  }, ui::kControlEventTouchUpInside);
  return button;
}

std::shared_ptr<ui::Button> RVBasicController::addRightButton(const std::string& text, bool isImage) {
  const double screenWidth = ui::Screen::mainScreen().bounds().size.width;
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  const double y = (kNavBarHeight - kNavItemSide) / 2;
  if (isImage) {
    button->setFrame({{screenWidth - kNavItemSide, y}, {kNavItemSide, kNavItemSide}});
    button->setImage(g::Image::named(text), ui::kControlStateNormal);
    button->setContentEdgeInsets({10, 10, 10, 10});
    button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
  } else {
    // Text width at 14 points plus 4; the frame's right edge is the screen's right edge.
    const double width = RVGlobalConfig::widthForStringWithDefault(text, 14) + 4;
    button->setFrame({{screenWidth - width, y}, {width, kNavItemSide}});
    button->setTitle(text, ui::kControlStateNormal);
    button->setContentEdgeInsets({10, 0, 10, 0});
    button->titleLabel()->setFont(g::Font::systemFont(14));
  }
  std::weak_ptr<RVBasicController> weak = sharedBasic();
  button->addAction([weak](ui::Control&) {
    if (auto self = weak.lock()) self->onRightClick();
  }, ui::kControlEventTouchUpInside);
  // Only the most recent button is kept; changeRightText acts on it.
  rightButton_ = button;
  return button;
}

void RVBasicController::changeNavText(const std::string& text) {
  // No-op before createNavWithTitle, or when the bar was made without a title.
  if (navLabel_) navLabel_->setText(text);
}

void RVBasicController::changeRightText(const std::string& text) {
  if (rightButton_) rightButton_->titleLabel()->setText(text);
}

void RVBasicController::setExtraCellLineHidden(ui::TableView& table) {
  // An empty footer view stops the table from drawing separator lines below the last row.
  auto footer = View::create<View>();
  footer->setBackgroundColor(g::kClearColor);
  table.setTableFooterView(footer);
}

void RVBasicController::showAlertWindow(const std::string& title, const std::string& text) {
  // The screen is the alert's delegate and is held weakly.
  std::weak_ptr<ui::AlertViewDelegate> delegate =
      std::static_pointer_cast<ui::AlertViewDelegate>(sharedBasic());
  ui::AlertView::alertWithTitle(title, text, delegate, std::string("ok"))->show();
}

void RVBasicController::setAutoReleaseKWTable(const std::shared_ptr<ui::TableView>& table) {
  // Null tables are ignored; registered tables have their refresh controls ended after each
  // request outcome.
  if (table) kwTableArray_.push_back(table);
}

}  // namespace courier::app
