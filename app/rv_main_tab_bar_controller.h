// RVMainTabBarController: the main screen after login, one per process. A tab
// controller with the cabinets, parcels and mine tabs (icons only) and a teal
// highlight square over the selected tab, visible while this screen is on
// screen. Every later screen is presented from here. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/rv_basic_controller.h"
#include "platform/graphics/image.h"
#include "platform/ui/controllers/tab_bar_controller.h"

namespace courier::app {

class RVCabinetController;
class RVPackageController;
class RVMineController;

class RVMainTabBarController : public RVBasicController, public platform::ui::TabBarControllerDelegate {
 public:
  // The single instance, made on first call.
  static std::shared_ptr<RVMainTabBarController> getMain();
  // Forgets the instance so that the next getMain() makes a new one (tests).
  static void resetMainForTesting();
  // The screen to present from for a screen of the tabs: the main tab bar
  // once it is on screen, else `screen` itself.
  static std::shared_ptr<platform::ui::ViewController> presenterFor(platform::ui::ViewController& screen);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void setSelectIdx(long index);
  // The tab controller appears and disappears with this screen.
  std::vector<std::shared_ptr<platform::ui::ViewController>> childrenForAppearanceForwarding() const override;
  void tabBarControllerDidSelectViewController(platform::ui::TabBarController& controller,
                                               platform::ui::ViewController& child) override;

  const std::shared_ptr<platform::ui::TabBarController>& tabC() const { return tabC_; }
  const std::shared_ptr<View>& selectView() const { return selectView_; }
  const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<RVCabinetController>& cabinet() const { return cabinet_; }
  const std::shared_ptr<RVPackageController>& package() const { return package_; }
  const std::shared_ptr<RVMineController>& mine() const { return mine_; }
  // The selected-state icon of a tab.
  const platform::graphics::Image& selectedIcon(long index) const;

 private:
  void moveHighlight(long index);
  std::shared_ptr<platform::ui::TabBarController> tabC_;
  std::shared_ptr<View> selectView_;
  std::shared_ptr<RVCabinetController> cabinet_;
  std::shared_ptr<RVPackageController> package_;
  std::shared_ptr<RVMineController> mine_;
  std::shared_ptr<platform::ui::ImageView> imageView_;
  platform::graphics::Image imgCabinet_, imgPackage_, imgMine_;
};

}  // namespace courier::app
