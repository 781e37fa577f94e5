/*
 * Builds the screen shown after login. It holds a child tab controller with three icon-only tabs,
 * and over the tab bar a teal square one tab wide that shows the selected tab's icon. The single
 * instance lives in mainInstance and getMain makes it on first call. Both setSelectIdx and a
 * user's tab choice go through moveHighlight, which slides the square to that tab's third of the
 * width and swaps in the tab's selected icon.
 */
#include "app/rv_main_tab_bar_controller.h"

#include "app/rv_cabinet_controller.h"
#include "app/rv_mine_controller.h"
#include "app/rv_package_controller.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/views/window.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

std::shared_ptr<RVMainTabBarController>& mainInstance() {
  // The pointer sits in a heap object that is never deleted, so it is not destroyed at program
  // exit.
  static auto* instance = new std::shared_ptr<RVMainTabBarController>();
  return *instance;
}

// Tab icons are 60-pixel art for a 25-point slot of the bar: shown at their
// pixel size divided by 2.4.
g::Image tabIcon(const char* name) {
  g::Image image = g::Image::named(name);
  if (image.isNull()) return image;
  // 60-pixel art at scale 2.4 measures 25 points. A missing image comes back null and unscaled.
  return image.withScale(2.4);
}

}  // namespace

std::shared_ptr<RVMainTabBarController> RVMainTabBarController::getMain() {
  auto& instance = mainInstance();
  if (!instance) instance = ui::ViewController::create<RVMainTabBarController>();
  return instance;
}

void RVMainTabBarController::resetMainForTesting() { mainInstance().reset(); }

std::shared_ptr<ui::ViewController> RVMainTabBarController::presenterFor(ui::ViewController& screen) {
  auto& main = mainInstance();
  // isViewLoaded is checked first so that asking for the window never loads the main view. Until
  // the main screen's view is in a window, screens present from themselves.
  if (main && main->isViewLoaded() && main->view()->window()) return main;
  return screen.sharedController();
}

void RVMainTabBarController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  tabC_ = ui::ViewController::create<ui::TabBarController>();
  addChildViewController(tabC_);
  tabC_->view()->setFrame(view()->bounds());
  tabC_->setDelegate(std::static_pointer_cast<RVMainTabBarController>(sharedController()));
  view()->addSubview(tabC_->view());
  tabC_->tabBar()->setTintColor(g::Color{1, 0, 0, 1});
  tabC_->tabBar()->setSelectedImageTintColor(g::kWhiteColor);

  cabinet_ = ui::ViewController::create<RVCabinetController>();
  package_ = ui::ViewController::create<RVPackageController>();
  mine_ = ui::ViewController::create<RVMineController>();
  struct TabIcons {
    std::shared_ptr<ui::ViewController> screen;
    const char* icon;
    const char* selected;
    g::Image* keep;
    const char* name;  // the tabs are icons: what screen readers call them
  };
  const TabIcons tabs[] = {{cabinet_, "menu_eq.png", "menu_eq_on.png", &imgCabinet_, "快递柜"},
                           {package_, "menu_kystis.png", "menu_kystis_on.png", &imgPackage_, "包裹"},
                           {mine_, "menu_myself.png", "menu_myself_on.png", &imgMine_, "我的"}};
  for (const auto& tab : tabs) {
    auto item = tab.screen->tabBarItem();
    item->setAccessibilityLabel(tab.name);
    item->setImage(tabIcon(tab.icon));
    *tab.keep = tabIcon(tab.selected);
    item->setSelectedImage(*tab.keep);
    item->setImageInsets({5, 0, -5, 0});
  }
  tabC_->setViewControllers({cabinet_, package_, mine_});

  const double width = view()->bounds().size.width;
  const double height = view()->bounds().size.height;
  selectView_ = View::create({{0, height - ui::kTabBarHeight}, {width / 3, ui::kTabBarHeight}});
  selectView_->setBackgroundColor(kColorTeal);
  // Touches pass through the square to the tab bar beneath it.
  selectView_->setUserInteractionEnabled(false);
  view()->addSubview(selectView_);
  // The icon is centred in one third of the width. With width 320, x is (106.7-50)/2, about 28.3.
  imageView_ = View::create<ui::ImageView>({{(width / 3 - 50) / 2, 0}, {50, 50}});
  imageView_->setBackgroundColor(g::kClearColor);
  imageView_->setContentMode(ui::ContentMode::Center);
  imageView_->setImage(imgCabinet_);
  selectView_->addSubview(imageView_);
  setSelectIdx(0);
}

const g::Image& RVMainTabBarController::selectedIcon(long index) const {
  // Any index other than 0 or 1 yields the mine icon.
  return index == 0 ? imgCabinet_ : index == 1 ? imgPackage_ : imgMine_;
}

void RVMainTabBarController::moveHighlight(long index) {
  imageView_->setImage(selectedIcon(index));
  g::Rect frame = selectView_->frame();
  // Index 2 on a view 320 wide puts the square at x 213.3.
  frame.origin.x = static_cast<double>(index) * (view()->bounds().size.width / 3);
  selectView_->setFrame(frame);
}

void RVMainTabBarController::setSelectIdx(long index) {
  // Indexes outside 0 to 2 are ignored, so the tab and the highlight stay as they were.
  if (index < 0 || index > 2) return;
  tabC_->setSelectedIndex(static_cast<std::size_t>(index));
  moveHighlight(index);
}

void RVMainTabBarController::tabBarControllerDidSelectViewController(ui::TabBarController& /*controller*/,
                                                                     ui::ViewController& child) {
  // A child that is neither cabinet nor package is taken as the mine tab.
  const long index = &child == cabinet_.get() ? 0 : &child == package_.get() ? 1 : 2;
  moveHighlight(index);
}

std::vector<std::shared_ptr<ui::ViewController>> RVMainTabBarController::childrenForAppearanceForwarding() const {
  // Before viewDidLoad there is no tab controller to forward to.
  if (!tabC_) return {};
  return {tabC_};
}

void RVMainTabBarController::viewWillAppear(bool animated) {
  RVBasicController::viewWillAppear(animated);
  if (selectView_) selectView_->setHidden(false);
}

void RVMainTabBarController::viewWillDisappear(bool animated) {
  RVBasicController::viewWillDisappear(animated);
  if (selectView_) selectView_->setHidden(true);
}

}  // namespace courier::app
