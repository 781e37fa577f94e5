// RVBasicController: the base of every screen of the application. It gives
// each screen the same frame (status strip, teal navigation bar with a
// centred title and left and right items), the life-cycle hooks initUI,
// initAll (every appearance) and uninitAll (every disappearance), and the one
// road to the web service:
//
//   doHttpRequest(target, handler, uri, key, userdata)
//     -> cyHttp builds a GET or POST ("method" of the user data)
//     -> the request's user info gets {"handler": [target, handler name],
//        "userdata": userdata}; failure, headers and completion closures are
//        installed; the HUD shows unless "hud" says otherwise
//     -> on the main thread: status not 200 -> "错误代码：%d"; engine
//        failure -> "连接服务器失败"; no envelope -> "解析数据失败"; code != 0 ->
//        the reply's message (8001 also starts the silent re-login); code 0 ->
//        the handler with the request and the envelope's "data"; after every
//        outcome the registered tables' refresh controls end.
//
// The silent re-login never answers a reply to a login request, and at most
// one runs at a time in the process. A screen that is dismissed cancels its
// running requests, so a late reply never runs a handler on it.
//
// Ownership: a running request's closures hold the screen; the screen holds
// its running requests weakly. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cy_http.h"
#include "platform/base/selector.h"
#include "platform/base/value.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
class NavigationBar;
class TableView;
class View;
}  // namespace platform::ui

namespace courier::app {

// A reply handler: the request and the envelope's "data" (null when absent).
using RVHandlerSelector = platform::base::Selector<void(http::NKHTTPRequest&, const platform::base::Value&)>;

// Colours of the application.
inline constexpr platform::graphics::Color kColorTeal{102.0 / 255, 202.0 / 255, 200.0 / 255, 1};
inline constexpr platform::graphics::Color kColorScreenGrey{236.0 / 255, 236.0 / 255, 236.0 / 255, 1};

class RVBasicController : public platform::ui::ViewController, public platform::ui::AlertViewDelegate {
 public:
  using View = platform::ui::View;
  using Value = platform::base::Value;
  using MenuItemProvider = std::function<std::shared_ptr<View>(int index)>;

  // The window's first root screen: a new login screen.
  static std::shared_ptr<RVBasicController> EnterView();
  // What a successful login presents: start-up sets the main tab bar, and
  // the request-cycle tests a plain stand-in, so that a login there does not
  // build every tab. Nothing is presented while no provider is set.
  static void setMainScreenProvider(std::function<std::shared_ptr<platform::ui::ViewController>()> provider);

  // Stores `param` in arParams and sets the view's frame.
  void initWithFrame(const platform::graphics::Rect& frame, Value param);

  // --- Screen frame ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  virtual void initUI() {}
  virtual void initAll() {}
  virtual void uninitAll() {}
  virtual void onBackPrev() {}
  virtual void onRightClick() {}
  // The service refused a login this screen sent (not a silent re-login).
  virtual void loginRefused() {}

  void initStatusBar();
  void createNavWithTitle(std::optional<std::string> title, const MenuItemProvider& menuItem);
  std::shared_ptr<platform::ui::Button> addBackButton();
  std::shared_ptr<platform::ui::Button> addRightButton(const std::string& text, bool isImage);
  void changeNavText(const std::string& text);
  void changeRightText(const std::string& text);
  static void setExtraCellLineHidden(platform::ui::TableView& table);
  void showAlertWindow(const std::string& title, const std::string& text);
  // The first screen of class T up the chain of presenting screens.
  template <class T>
  std::shared_ptr<T> findPrevView() {
    for (auto vc = presentingViewController(); vc; vc = vc->presentingViewController()) {
      if (auto found = std::dynamic_pointer_cast<T>(vc)) return found;
    }
    return nullptr;
  }

  const std::shared_ptr<platform::ui::ImageView>& statusBarView() const { return statusBarView_; }
  // The navigation bar: its top item shows navLabel and the menu items.
  const std::shared_ptr<platform::ui::NavigationBar>& navView() const { return navView_; }
  const std::shared_ptr<platform::ui::Label>& navLabel() const { return navLabel_; }
  const std::shared_ptr<platform::ui::Button>& rightButton() const { return rightButton_; }
  const std::shared_ptr<View>& rightV() const { return rightV_; }
  const Value& arParams() const { return arParams_; }
  const std::vector<std::shared_ptr<platform::ui::TableView>>& kwTableArray() const { return kwTableArray_; }

  // --- Request cycle ---
  void doHttpRequest(const std::shared_ptr<platform::base::Object>& target, const RVHandlerSelector& selector,
                     const std::string& uri, const Value& key, const Value& userdata);
  std::shared_ptr<http::NKHTTPRequest> setHttpRequest(const std::shared_ptr<http::NKHTTPRequest>& request,
                                                      const std::shared_ptr<platform::base::Object>& target,
                                                      const RVHandlerSelector& selector, const Value& userdata);
  void doHttpRequest(const std::shared_ptr<http::NKHTTPRequest>& request);
  static bool requsetNeedHud(const http::NKHTTPRequest* request);
  // Whether `request` is the last one the shared HUD was shown for.
  static bool showsHud(const http::NKHTTPRequest& request);
  void showHud(std::optional<std::string> title, std::optional<std::string> text,
               std::optional<std::string> cancelText, const std::shared_ptr<http::NKHTTPRequest>& request);
  void dismissHud(http::NKHTTPRequest& request, bool succeed, std::optional<std::string> text);
  void cancelHttpRequest(http::NKHTTPRequest& request);
  void onHttpRequestFaild(http::NKHTTPRequest& request);
  void onHttpResponseHeader(http::NKHTTPRequest& request);
  void onHttpResponseFinished(http::NKHTTPRequest& request);
  void onJsonResponseError(http::NKHTTPRequest& request, const Value& envelope);
  void onJsonResponseData(http::NKHTTPRequest& request, const Value& data);
  void didHttpRequestFinished();
  void setAutoReleaseKWTable(const std::shared_ptr<platform::ui::TableView>& table);

  // --- Login ---
  // A null phone logs in with the stored credentials.
  void doRequestLoginInScene(std::optional<std::string> phone, std::optional<std::string> password);
  void onRequestLoginInScene(http::NKHTTPRequest& request, const Value& data);
  void doRequestLoginOnError8001();
  void doRequestLoginInScene8001();
  void onRequestLoginInScene8001(http::NKHTTPRequest& request, const Value& data);
  // Whether a silent re-login is running somewhere in the process.
  static bool isReloginInFlight();

  // Requests this screen started that have not ended (for tests).
  std::vector<std::shared_ptr<http::NKHTTPRequest>> runningRequests() const;

 private:
  std::shared_ptr<RVBasicController> sharedBasic() {
    return std::static_pointer_cast<RVBasicController>(shared_from_this());
  }
  static std::function<std::shared_ptr<platform::ui::ViewController>()>& mainScreenProvider();
  bool isGoingAway() const;
  void requestEnded(http::NKHTTPRequest& request);
  void sendLogin(const std::string& phone, const std::string& password, const RVHandlerSelector& handler,
                 bool relogin);

  std::vector<std::shared_ptr<platform::ui::TableView>> kwTableArray_;
  std::shared_ptr<platform::ui::Button> rightButton_;
  std::shared_ptr<platform::ui::Label> navLabel_;
  std::shared_ptr<platform::ui::ImageView> statusBarView_;
  std::shared_ptr<platform::ui::NavigationBar> navView_;
  Value arParams_;
  std::shared_ptr<View> rightV_;
  std::vector<std::weak_ptr<http::NKHTTPRequest>> running_;
};

}  // namespace courier::app
