/*
 * Hooks the running application into the platform: a URL opener that forwards to the desktop's
 * handlers, an image-picker source that wraps the current source, the engine's authentication
 * dialog, and the background camera interruption.
 */
#include "app/platform_services.h"

#include <memory>
#include <string>

#include "http/dialog/nk_authentication_dialog.h"
#include "platform/capture_ui/capture_background_interruption.h"
#include "platform/capture_ui/capture_image_picker_source.h"
#include "platform/device/url_opener.h"
#include "platform/ui/controllers/image_picker_controller.h"
#include "platform/ui/views/application.h"

namespace courier::app {

namespace ui = platform::ui;
namespace device = platform::device;

namespace {

class DesktopURLOpener : public ui::ApplicationURLOpener {
 public:
  bool openURL(const std::string& url) override { return device::URLOpener::shared().openURL(url); }
  bool canOpenURL(const std::string& url) override { return device::URLOpener::shared().canOpenURL(url); }
};

}  // namespace

void installPlatformServices() {
  auto& application = ui::Application::sharedApplication();
  // The type checks leave an opener or picker source of the same type in place, and the new picker
  // source wraps whatever source was set before rather than discarding it.
  if (!std::dynamic_pointer_cast<DesktopURLOpener>(application.urlOpener())) {
    application.setURLOpener(std::make_shared<DesktopURLOpener>());
  }
  auto pictures = ui::ImagePickerController::source();
  if (!std::dynamic_pointer_cast<device::CaptureImagePickerSource>(pictures)) {
    ui::ImagePickerController::setSource(std::make_shared<device::CaptureImagePickerSource>(pictures));
  }
  http::NKAuthenticationDialog::install();
  device::installCaptureBackgroundInterruption();
}

}  // namespace courier::app
