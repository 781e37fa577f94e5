// AppDelegate: the application's start-up. Hands the map API key (the
// setting DZMapAPIKey, by default the key issued to this application) to the
// map services, makes the window with the login screen as root, lays the
// guide pages over it when the stored "app_guide" differs from the running
// short version, and saves the template data stack at termination. Main
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/rv_data_stack.h"
#include "platform/base/object.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/views/application.h"

namespace platform::ui {
class Window;
}

namespace courier::app {

class RVGuideController;

inline constexpr const char* kSettingsAppGuide = "app_guide";

// The three guide images for a main screen of that size in points.
std::vector<std::string> guideImageNamesForScreen(platform::graphics::Size size);

class AppDelegate : public platform::base::Object,
                    public platform::ui::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  // The start-up sequence (the engine's network activity reaches the
  // status bar's indicator from here on); true.
  bool applicationDidFinishLaunching();
  void applicationWillTerminate() override;

  const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
  const std::shared_ptr<RVGuideController>& guideController() const { return guideController_; }
  RVDataStack& dataStack() { return dataStack_; }

 private:
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<RVGuideController> guideController_;
  RVDataStack dataStack_;
};

}  // namespace courier::app
