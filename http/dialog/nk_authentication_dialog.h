#pragma once

// NKAuthenticationDialog: the engine's login sheet for server (type 0) or
// proxy (type 1) credentials. One dialog is on screen at a time; requests
// that need one meanwhile wait in a list, and a dialog's answer goes to
// every waiting request for the same host, port, scheme and realm. The
// dialog presents itself modally from an invisible controller of its own
// in a window of its own at the alert level, above the application's
// windows and the progress HUD, shown only while the dialog is.
//
// On a tablet (the device's Pad idiom) the sheet is a form sheet: 540 x 620
// points in the middle of the screen over a dimmed one, kept in the middle
// as the interface turns, with a taller header; the keyboard and the
// device's turns, which a phone's full-screen sheet follows, leave it be.
//
// install() makes the engine present this dialog for requests that allow
// it. Main thread only; answers reach each request's network thread through
// retryUsingSuppliedCredentials() and cancelAuthentication().

#include <memory>
#include <vector>

#include "http/dialog/nk_autorotating_view_controller.h"
#include "http/nk_http_request.h"
#include "platform/base/notification_center.h"
#include "platform/ui/controls/table_view.h"

namespace platform::ui {
class BarButtonItem;
class NavigationBar;
class TextField;
class Window;
}  // namespace platform::ui

namespace courier::http {

class NKAuthenticationDialog : public NKAutorotatingViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
 public:
  enum Type { kServer = 0, kProxy = 1 };

  // Registers presentAuthenticationDialogForRequest with the engine.
  static void install();
  // Shows a dialog for the request, or queues the request while one shows.
  static void presentAuthenticationDialogForRequest(const std::shared_ptr<NKHTTPRequest>& request);
  // The dialog on screen, if any (tests drive it through this).
  static std::shared_ptr<NKAuthenticationDialog> currentDialog();
  // Requests waiting for a dialog, in order.
  static std::vector<std::shared_ptr<NKHTTPRequest>> waitingRequests();
  // Dismisses the dialog on screen, animated.
  static void dismissCurrentDialog();

  ~NKAuthenticationDialog() override;
  void init() override;

  std::shared_ptr<NKHTTPRequest> request() const { return request_; }
  int type() const { return type_; }
  std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_; }
  std::shared_ptr<platform::ui::NavigationBar> navigationBar() const { return navigationBar_; }
  // Made on first use: its view lies in the dialog's own window,
  // zero-sized and deaf to touches.
  std::shared_ptr<platform::ui::ViewController> presentingController();

  void show();
  void showTitle();
  void keyboardWillShow(const platform::base::Notification& notification);
  // Phone only: the device turned; the prompt shows only upright and the
  // sheet takes the application frame of the turned screen.
  void orientationChanged(const platform::base::Notification& notification);
  bool didEnableRotationNotifications() const { return didEnableRotationNotifications_; }
  // Whether the sheet takes a tablet's form (fixed when it is made).
  bool isFormSheet() const { return formSheet_; }
  // Where a form sheet lies on the screen as it stands now.
  static platform::graphics::Rect formSheetFrame();

  // The text field of a row (null before the table made that row).
  std::shared_ptr<platform::ui::TextField> textFieldInRow(long row, long section) const;
  std::shared_ptr<platform::ui::TextField> usernameField() const { return textFieldInRow(0, 0); }
  std::shared_ptr<platform::ui::TextField> passwordField() const { return textFieldInRow(1, 0); }
  std::shared_ptr<platform::ui::TextField> domainField() const { return textFieldInRow(0, 1); }

  // The waiting requests this dialog's answer also serves, then its own.
  std::vector<std::shared_ptr<NKHTTPRequest>> requestsRequiringTheseCredentials() const;

  // The two buttons.
  void loginWithCredentialsFromDialog(platform::ui::BarButtonItem& sender);
  void cancelAuthenticationFromDialog(platform::ui::BarButtonItem& sender);
  // The dialog on screen goes through dismissCurrentDialog(); any other
  // dismisses itself from its presenter.
  void dismiss();

  void viewDidDisappear(bool animated) override;

  // Table data source and delegate.
  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView& tableView,
                                                              long section) override;
  std::optional<std::string> tableViewTitleForFooterInSection(platform::ui::TableView& tableView,
                                                              long section) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::ui::TableView& tableView, long section) override;

 private:
  static void presentNextDialog();
  bool needsDomain() const;
  bool passwordGoesInTheClear() const;
  void layoutTable();
  void placeOnScreen();
  std::shared_ptr<NKAuthenticationDialog> sharedDialog() {
    return std::static_pointer_cast<NKAuthenticationDialog>(sharedController());
  }

  std::shared_ptr<NKHTTPRequest> request_;
  int type_ = kServer;
  std::shared_ptr<platform::ui::TableView> tableView_;
  std::shared_ptr<platform::ui::NavigationBar> navigationBar_;
  std::shared_ptr<platform::ui::ViewController> presentingController_;
  std::shared_ptr<platform::ui::Window> presentingWindow_;
  // The fields by section and row, kept as the cells are made.
  std::shared_ptr<platform::ui::TextField> fields_[2][2];
  platform::base::NotificationCenter::ObserverId keyboardObserver_ = 0;
  platform::base::NotificationCenter::ObserverId orientationObserver_ = 0;
  bool didEnableRotationNotifications_ = false;
  bool formSheet_ = false;
};

}  // namespace courier::http
