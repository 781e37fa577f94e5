/*
 * Builds the navigation bar, then a web view filling the rest of the view below it. It loads the
 * address made of the service domain followed by the page path. Back dismisses the screen.
 */
#include "app/rv_web_page_controller.h"

#include "app/cy_http.h"
#include "app/rv_screen_kit.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"

namespace courier::app {

void RVWebPageController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle(title_, backButtonOnly(*this));
  // The web view starts at the bar's bottom edge, so its height is the view's height minus that
  // edge.
  const double top = bottomOf(navView());
  webView_ = View::create<platform::ui::WebView>(
      platform::graphics::Rect{{0, top}, {view()->bounds().size.width, view()->bounds().size.height - top}});
  view()->addSubview(webView_);
  webView_->loadRequest(pageURL());
}

void RVWebPageController::onBackPrev() { dismissViewController(true); }

std::string RVWebPageController::pageURL() const { return cyHttp::GetDomain() + pagePath_; }

}  // namespace courier::app
