#include "app/app_delegate.h"

#include <iterator>
#include <string>

#include "app/rv_basic_controller.h"
#include "app/rv_guide_controller.h"
#include "app/rv_image_cache.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_screen_kit.h"
#include "http/nk_http_request.h"
#include "map/services/dz_map_services.h"
#include "platform/base/bundle.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
using platform::base::UserDefaults;

std::vector<std::string> guideImageNamesForScreen(g::Size size) {
  std::string suffix = "@2x.png";
  if (size.width == 375 && size.height == 667) {
    suffix = "-667h@2x.png";
  } else if (size.width == 320 && size.height == 568) {
    suffix = "-568h@2x.png";
  } else if (size.width == 414 && size.height == 736) {
    suffix = "-736h@3x.png";
  }
  return {"guide1" + suffix, "guide2" + suffix, "guide3" + suffix};
}

bool AppDelegate::applicationDidFinishLaunching() {
  // The engine shows its activity in the status bar of this application
  // (on the main thread); whether it does is each caller's choice.
  http::NKHTTPRequest::setNetworkActivityIndicatorHandler(
      [](bool visible) { ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(visible); });
  map::DZMapServices::sharedServices().setApiKey(map::DZMapServices::configuredApiKey());
  RVImageCache::initImageCache();
  RVBasicController::setMainScreenProvider([] { return RVMainTabBarController::getMain(); });

  window_ = ui::View::create<ui::Window>(ui::Screen::mainScreen().bounds());
  window_->setBackgroundColor(kColorScreenGrey);
  window_->makeKeyAndVisible();
  window_->setRootViewController(RVBasicController::EnterView());
  // The first web page opened shows without waiting for its page process
  // to start; started after the first screen is drawn.
  platform::threads::DispatchQueue::main()->async([] { ui::WebView::preparePageProcess(); });

  auto& settings = UserDefaults::standardUserDefaults();
  if (!settings.stringForKey(kSettingsAppGuide)) {
    settings.setString(kSettingsAppGuide, "0");
    settings.synchronize();
  }
  const std::string stored = settings.stringForKey(kSettingsAppGuide).value_or("0");
  const std::string version = platform::base::Bundle::main().shortVersion();
  if (stored == version) return true;

  guideController_ = ui::ViewController::create<RVGuideController>();
  guideController_->initWithCoverImageNames(guideImageNamesForScreen(ui::Screen::mainScreen().bounds().size),
                                            {"", "", ""});
  window_->addSubview(guideController_->view());
  // The pages and the enter pill are pictures: what they say, for screen readers.
  static constexpr const char* kGuidePageTexts[] = {"查看包裹状态", "收藏常用快递柜", "一键重发取件短信"};
  const auto& pages = guideController_->scrollViewPages();
  for (std::size_t i = 0; i < pages.size() && i < std::size(kGuidePageTexts); ++i) {
    pages[i]->setAccessibilityLabel(kGuidePageTexts[i]);
    // Where the page lies among them, and how to turn them without a swipe.
    pages[i]->setAccessibilityHint("第" + std::to_string(i + 1) + "页，共" + std::to_string(pages.size()) +
                                   "页，左右方向键翻页");
  }
  guideController_->enterButton()->setAccessibilityLabel("立即体验");
  // It lies over the login screen without a bar of its own: readers name the
  // window by it, the application's opening, rather than by the login beneath.
  guideController_->setTitle("蓝驿");
  std::weak_ptr<AppDelegate> weak = std::static_pointer_cast<AppDelegate>(shared_from_this());
  guideController_->setDidSelectedEnter([weak, version] {
    auto self = weak.lock();
    if (!self || !self->guideController_) return;
    // The closure lives in the guide: keep the guide alive while it runs.
    auto guide = self->guideController_;
    guide->view()->removeFromSuperview();
    self->guideController_.reset();
    auto& store = UserDefaults::standardUserDefaults();
    store.setString(kSettingsAppGuide, version);
    store.synchronize();
  });
  return true;
}

void AppDelegate::applicationWillTerminate() { dataStack_.saveContext(); }

}  // namespace courier::app
