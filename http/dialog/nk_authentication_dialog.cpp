/*
 * Shows a sheet that asks for a user name, a password and, for NTLM or Negotiate, a domain when a
 * request meets a server or proxy authentication challenge. Only one dialog is shown at a time.
 * Requests that arrive meanwhile wait in a shared queue, and when the sheet disappears the next
 * queued request gets its own dialog. Login or Cancel is applied to the dialog's request and to
 * every queued request with the same kind of challenge, host, scheme, port and realm. The sheet is
 * presented from a controller inside its own alert-level window: on a pad it is a centred form
 * sheet over a dimmed screen, and on a phone it fills the application frame and follows device
 * turns.
 */
#include "http/dialog/nk_authentication_dialog.h"

#include <algorithm>
#include <cmath>

#include "platform/device/device.h"
#include "platform/net/authentication.h"
#include "platform/threads/perform.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace courier::http {

using platform::ui::BarButtonItem;
using platform::ui::TableView;
using platform::ui::TextField;
using platform::ui::View;

namespace {

constexpr double kFieldInset = 10;
constexpr double kHeaderHeight = 30;
constexpr double kFormSheetHeaderHeight = 54;
constexpr platform::graphics::Size kFormSheetSize{540, 620};
// The screen under a form sheet is dimmed by this much black.
constexpr double kFormSheetDimming = 0.4;
constexpr double kFooterHeight = 30;
constexpr double kRotationDuration = 0.3;

// The dialog on screen and the requests queued behind it, oldest first. Nothing locks this state.
struct DialogState {
  std::shared_ptr<NKAuthenticationDialog> current;
  std::vector<std::shared_ptr<NKHTTPRequest>> waiting;
};

DialogState& state() {
  static DialogState dialogs;
  return dialogs;
}

void removeWaiting(const std::shared_ptr<NKHTTPRequest>& request) {
  auto& waiting = state().waiting;
  // Removes every copy of the request. A request that is not queued is left alone.
  waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
}

}  // namespace

// ---- the class side ----------------------------------------------------------------------

void NKAuthenticationDialog::install() {
  // Once this hook is installed, NKHTTPRequest calls presentAuthenticationDialogForRequest()
  // whenever a request needs credentials.
  NKHTTPRequest::setAuthenticationDialogPresenter(
      [](const std::shared_ptr<NKHTTPRequest>& request) { presentAuthenticationDialogForRequest(request); });
}

void NKAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<NKHTTPRequest>& request) {
  if (!request) return;
  if (state().current) {
    state().waiting.push_back(request);
    return;
  }
  auto dialog = ViewController::create<NKAuthenticationDialog>();
  dialog->request_ = request;
  // An authenticationNeeded() of 2 selects the proxy form. Any other value selects the server
  // form.
  dialog->type_ = request->authenticationNeeded() == 2 ? kProxy : kServer;
  state().current = dialog;
  dialog->show();
}

std::shared_ptr<NKAuthenticationDialog> NKAuthenticationDialog::currentDialog() { return state().current; }

std::vector<std::shared_ptr<NKHTTPRequest>> NKAuthenticationDialog::waitingRequests() { return state().waiting; }

void NKAuthenticationDialog::dismissCurrentDialog() {
  auto current = state().current;
  if (!current) return;
  // current is cleared later, in viewDidDisappear, and not here.
  if (auto presenter = current->presentingViewController()) {
    presenter->dismissViewController(true);
  } else if (auto parent = current->parentViewController()) {
    parent->dismissViewController(true);
  }
}

void NKAuthenticationDialog::presentNextDialog() {
  auto& waiting = state().waiting;
  // While a dialog is still current, the queue waits. Requests are taken in arrival order.
  if (waiting.empty() || state().current) return;
  auto next = waiting.front();
  waiting.erase(waiting.begin());
  presentAuthenticationDialogForRequest(next);
}

// ---- life ----------------------------------------------------------------------------------------

void NKAuthenticationDialog::init() {
  NKAutorotatingViewController::init();
  std::weak_ptr<NKAuthenticationDialog> weak = sharedDialog();
  auto& center = platform::base::NotificationCenter::defaultCenter();
  // The observers capture only weak pointers, so they never keep the dialog alive.
  keyboardObserver_ = center.addObserver(
      std::weak_ptr<const void>(weak), platform::ui::kKeyboardWillShowNotification, nullptr,
      [weak](const platform::base::Notification& notification) {
        if (auto me = weak.lock()) me->keyboardWillShow(notification);
      });
  auto& device = platform::device::Device::current();
  formSheet_ = device.userInterfaceIdiom() == platform::device::UserInterfaceIdiom::Pad;
  if (formSheet_) {
    // The form sheet stays in the middle of the screen as the interface turns.
    orientationObserver_ = center.addObserver(
        std::weak_ptr<const void>(weak), platform::ui::kApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [weak](const platform::base::Notification&) {
          if (auto me = weak.lock()) me->placeOnScreen();
        });
    return;
  }
  // On a phone the sheet follows the device's turns.
  if (!device.isGeneratingOrientationNotifications()) {
    // Generation is turned on only if it was off, and the flag lets the destructor end only what
    // this dialog started.
    device.beginGeneratingOrientationNotifications();
    didEnableRotationNotifications_ = true;
  }
  orientationObserver_ = center.addObserver(
      std::weak_ptr<const void>(weak), platform::device::kDeviceOrientationDidChangeNotification, nullptr,
      [weak](const platform::base::Notification& notification) {
        if (auto me = weak.lock()) me->orientationChanged(notification);
      });
}

NKAuthenticationDialog::~NKAuthenticationDialog() {
  auto& center = platform::base::NotificationCenter::defaultCenter();
  // An observer id of 0 means no observer was added.
  if (keyboardObserver_ != 0) center.removeObserver(keyboardObserver_);
  if (orientationObserver_ != 0) center.removeObserver(orientationObserver_);
  if (didEnableRotationNotifications_) platform::device::Device::current().endGeneratingOrientationNotifications();
  if (presentingController_ && presentingController_->isViewLoaded()) presentingController_->view()->removeFromSuperview();
  if (presentingWindow_) presentingWindow_->setHidden(true);
}

std::shared_ptr<platform::ui::ViewController> NKAuthenticationDialog::presentingController() {
  if (!presentingController_) {
    // The presenting controller and its window are created once and reused. The controller's view
    // is zero-sized and ignores touches, so it only serves as the presenter.
    presentingController_ = ViewController::create<NKAutorotatingViewController>();
    auto view = presentingController_->view();
    view->setFrame({{0, 0}, {0, 0}});
    view->setUserInteractionEnabled(false);
    // Over the first window the sheet would lie under every window above
    // it: the progress HUD a screen shows while its request runs would take
    // the taps meant for the sheet. Its own window sits above them.
    presentingWindow_ = View::create<platform::ui::Window>(platform::ui::Screen::mainScreen().bounds());
    presentingWindow_->setWindowLevel(platform::ui::kWindowLevelAlert);
    presentingWindow_->setBackgroundColor(platform::graphics::kClearColor);
    presentingWindow_->addSubview(view);
    presentingWindow_->setHidden(false);
  }
  return presentingController_;
}

// ---- the sheet -------------------------------------------------------------------------------------

bool NKAuthenticationDialog::needsDomain() const {
  std::string scheme = type_ == kProxy ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
  // Negotiate takes the Kerberos realm there.
  return scheme == platform::net::kAuthenticationSchemeNTLM || scheme == platform::net::kAuthenticationSchemeNegotiate;
}

void NKAuthenticationDialog::show() {
  auto root = view();
  // Existing subviews are removed first, so a second call rebuilds the sheet instead of stacking
  // copies.
  for (auto& subview : std::vector<std::shared_ptr<View>>(root->subviews())) subview->removeFromSuperview();

  // 44 is only the initial bar height. showTitle() resizes the bar to fit its prompt.
  navigationBar_ = View::create<platform::ui::NavigationBar>({{0, 0}, {root->bounds().size.width, 44}});
  navigationBar_->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth);
  auto url = request_->url();
  auto item = platform::ui::NavigationItem::itemWithTitle(type_ == kProxy ? request_->proxyHost()
                                                                           : (url ? url->host() : std::string()));
  std::weak_ptr<NKAuthenticationDialog> weak = sharedDialog();
  item->setLeftBarButtonItem(BarButtonItem::itemWithSystemItem(
      platform::ui::BarButtonSystemItem::Cancel, weak, &NKAuthenticationDialog::cancelAuthenticationFromDialog));
  item->setRightBarButtonItem(BarButtonItem::itemWithTitle("Login", platform::ui::BarButtonItemStyle::Done, weak,
                                                           &NKAuthenticationDialog::loginWithCredentialsFromDialog));
  navigationBar_->setItems({item});
  root->addSubview(navigationBar_);

  tableView_ = TableView::create<TableView>(root->bounds(), platform::ui::TableViewStyle::Grouped);
  tableView_->setDataSource(std::weak_ptr<platform::ui::TableViewDataSource>(sharedDialog()));
  tableView_->setDelegate(std::weak_ptr<platform::ui::TableViewDelegate>(sharedDialog()));
  root->addSubview(tableView_);
  showTitle();
  tableView_->reloadData();
  // fields_ is filled only as cells are built, so the table must lay out before the user name
  // field can receive focus.
  tableView_->layoutIfNeeded();
  if (auto field = usernameField()) field->becomeFirstResponder();
  auto presenter = presentingController();
  if (formSheet_) presentingWindow_->setBackgroundColor(platform::graphics::Color{0, 0, 0, kFormSheetDimming});
  // A presented sheet fills its window; this one keeps clear of the status
  // bar, in the application frame, as it does after the device turns, or
  // takes a form sheet's place.
  std::weak_ptr<NKAuthenticationDialog> presented = sharedDialog();
  presenter->presentViewController(sharedDialog(), true, [presented] {
    if (auto me = presented.lock()) me->placeOnScreen();
  });
}

platform::graphics::Rect NKAuthenticationDialog::formSheetFrame() {
  namespace g = platform::graphics;
  const g::Rect screen = platform::ui::Screen::mainScreen().bounds();
  const g::Rect room = platform::ui::Screen::mainScreen().applicationFrame();
  // Capping the size to the application frame keeps the clamp bounds in order (lower bound not
  // above upper). On a 768x1024 screen whose application frame starts at y=20, width 540 and
  // height 620 give x = 384 - 270 = 114 and y = 512 - 310 = 202, both inside their ranges.
  const double width = std::min(kFormSheetSize.width, room.size.width);
  const double height = std::min(kFormSheetSize.height, room.size.height);
  const double x = std::clamp(g::midX(screen) - width / 2, room.origin.x, g::maxX(room) - width);
  const double y = std::clamp(g::midY(screen) - height / 2, room.origin.y, g::maxY(room) - height);
  // The origin is rounded to whole points.
  return g::makeRect(std::round(x), std::round(y), width, height);
}

void NKAuthenticationDialog::placeOnScreen() {
  if (!isViewLoaded()) return;
  view()->setFrame(formSheet_ ? formSheetFrame() : platform::ui::Screen::mainScreen().applicationFrame());
  // The dimmed window is reset to the whole screen after a turn.
  if (formSheet_ && presentingWindow_) presentingWindow_->setFrame(platform::ui::Screen::mainScreen().bounds());
  layoutTable();
}

void NKAuthenticationDialog::showTitle() {
  if (!navigationBar_) return;
  // A landscape sheet has no height to spare for the prompt.
  const auto orientation = platform::device::Device::current().orientation();
  const bool upright = orientation == platform::device::DeviceOrientation::Portrait ||
                       orientation == platform::device::DeviceOrientation::PortraitUpsideDown;
  if (auto item = navigationBar_->topItem()) {
    std::optional<std::string> prompt;
    if (upright) prompt = type_ == kProxy ? "Login to this secure proxy server." : "Login to this secure server.";
    item->setPrompt(std::move(prompt));
  }
  auto width = view()->bounds().size.width;
  // A prompt makes the bar taller, so the height comes from sizeThatFits and the table is laid out
  // again below the bar.
  navigationBar_->setFrame({{0, 0}, {width, navigationBar_->sizeThatFits({width, 0}).height}});
  layoutTable();
}

void NKAuthenticationDialog::layoutTable() {
  if (!tableView_ || !navigationBar_) return;
  auto bounds = view()->bounds();
  double barHeight = navigationBar_->frame().size.height;
  // The table fills the rest of the view below the bar.
  tableView_->setFrame({{bounds.origin.x, barHeight}, {bounds.size.width, bounds.size.height - barHeight}});
}

void NKAuthenticationDialog::keyboardWillShow(const platform::base::Notification& notification) {
  // Phone only: a form sheet's table keeps its insets.
  if (!tableView_ || formSheet_) return;
  // The bottom inset equals the keyboard's height, so the fields can scroll above it.
  double height = platform::ui::keyboardFrame(notification.userInfo, platform::ui::kKeyboardFrameEndUserInfoKey).size.height;
  platform::graphics::EdgeInsets insets{0, 0, height, 0};
  tableView_->setContentInset(insets);
  tableView_->setScrollIndicatorInsets(insets);
}

void NKAuthenticationDialog::orientationChanged(const platform::base::Notification& /*notification*/) {
  showTitle();
  // Windows here are laid out in the interface's own orientation (the
  // screen's bounds turn with the status bar), so the sheet is already
  // upright once the interface has turned: a further quarter turn of its
  // layer would lay it on its side. It takes the application frame of the
  // turned screen, upright.
  auto root = view();
  const platform::graphics::Rect frame = platform::ui::Screen::mainScreen().applicationFrame();
  root->setTransform(platform::graphics::kAffineIdentity);
  std::weak_ptr<NKAuthenticationDialog> weak = sharedDialog();
  View::animate(kRotationDuration, [root, frame, weak] {
    root->setFrame(frame);
    if (auto me = weak.lock()) me->layoutTable();
  });
}

std::shared_ptr<TextField> NKAuthenticationDialog::textFieldInRow(long row, long section) const {
  // fields_ is 2x2: [0][0] user, [0][1] password, [1][0] domain. Any other position gives nullptr.
  if (row < 0 || row > 1 || section < 0 || section > 1) return nullptr;
  return fields_[section][row];
}

// ---- answers -----------------------------------------------------------------------------------------

std::vector<std::shared_ptr<NKHTTPRequest>> NKAuthenticationDialog::requestsRequiringTheseCredentials() const {
  std::vector<std::shared_ptr<NKHTTPRequest>> sharing;
  auto url = request_->url();
  const int needed = request_->authenticationNeeded();
  const std::string realm = type_ == kProxy ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
  for (const auto& other : state().waiting) {
    auto otherURL = other->url();
    // Requests without a URL are skipped. If the dialog's own request has no URL, only that
    // request is returned.
    if (other == request_ || !url || !otherURL || other->authenticationNeeded() != needed) continue;
    if (otherURL->host() != url->host() || otherURL->scheme() != url->scheme()) continue;
    if (nkEffectivePort(*otherURL) != nkEffectivePort(*url)) continue;
    // Realms are compared per dialog type: proxy realms for a proxy dialog, server realms
    // otherwise.
    std::string otherRealm = type_ == kProxy ? other->proxyAuthenticationRealm() : other->authenticationRealm();
    if (otherRealm != realm) continue;
    sharing.push_back(other);
  }
  // The dialog's own request comes last, after the matching queued ones.
  sharing.push_back(request_);
  return sharing;
}

void NKAuthenticationDialog::loginWithCredentialsFromDialog(BarButtonItem& /*sender*/) {
  // keep holds the dialog alive through the loop and dismiss(), even if the last outside reference
  // goes away meanwhile.
  auto keep = sharedDialog();
  // A field whose cell was never built reads as empty text.
  auto text = [](const std::shared_ptr<TextField>& field) { return field ? field->text() : std::string(); };
  const std::string user = text(usernameField());
  const std::string password = text(passwordField());
  const bool domain = needsDomain();
  const std::string accountDomain = text(domainField());
  for (const auto& request : requestsRequiringTheseCredentials()) {
    if (type_ == kProxy) {
      request->setProxyUsername(user);
      request->setProxyPassword(password);
      // The domain is set only when the scheme shows a domain row, so an unseen field never
      // overwrites a domain.
      if (domain) request->setProxyDomain(accountDomain);
    } else {
      request->setUsername(user);
      request->setPassword(password);
      if (domain) request->setDomain(accountDomain);
    }
    request->retryUsingSuppliedCredentials();
    // Matching requests leave the queue, so they never get a dialog of their own. For the dialog's
    // own request this call has no effect.
    removeWaiting(request);
  }
  dismiss();
}

void NKAuthenticationDialog::cancelAuthenticationFromDialog(BarButtonItem& /*sender*/) {
  auto keep = sharedDialog();
  for (const auto& request : requestsRequiringTheseCredentials()) {
    request->cancelAuthentication();
    removeWaiting(request);
  }
  dismiss();
}

void NKAuthenticationDialog::dismiss() {
  // Only the current dialog is dismissed through its presenter. Any other dialog dismisses itself.
  if (state().current.get() == this) {
    dismissCurrentDialog();
  } else {
    dismissViewController(true);
  }
}

void NKAuthenticationDialog::viewDidDisappear(bool animated) {
  auto keep = sharedDialog();
  NKAutorotatingViewController::viewDidDisappear(animated);
  // current is cleared here, after the sheet is gone, which allows presentNextDialog() to proceed.
  if (state().current.get() == this) state().current.reset();
  if (presentingWindow_) presentingWindow_->setHidden(true);
  // The next dialog is started through performOnMainThread, after this one has cleared current and
  // hidden its window.
  platform::threads::performOnMainThread([] { presentNextDialog(); }, false);
}

// ---- the form ----------------------------------------------------------------------------------------

long NKAuthenticationDialog::numberOfSectionsInTableView(TableView& /*tableView*/) { return needsDomain() ? 2 : 1; }

long NKAuthenticationDialog::tableViewNumberOfRowsInSection(TableView& /*tableView*/, long section) {
  // Section 0 holds the user and password rows. The domain section holds one row.
  return section == 0 ? 2 : 1;
}

std::shared_ptr<platform::ui::TableViewCell> NKAuthenticationDialog::tableViewCellForRowAtIndexPath(
    TableView& /*tableView*/, const platform::ui::IndexPath& indexPath) {
  auto cell = platform::ui::TableViewCell::create<platform::ui::TableViewCell>(platform::ui::TableViewCellStyle::Default,
                                                                              std::string());
  cell->setSelectionStyle(platform::ui::TableViewCellSelectionStyle::None);
  auto content = cell->contentView();
  auto bounds = content->bounds();
  // Each call makes a new field inset by kFieldInset on every side of the cell.
  auto field = View::create<TextField>({{bounds.origin.x + kFieldInset, bounds.origin.y + kFieldInset},
                                        {bounds.size.width - 2 * kFieldInset, bounds.size.height - 2 * kFieldInset}});
  field->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  field->setAutocapitalizationType(platform::ui::TextAutocapitalizationType::None);
  field->setAutocorrectionType(platform::ui::TextAutocorrectionType::No);
  if (indexPath.section == 0 && indexPath.row == 0) {
    field->setPlaceholder("User");
  } else if (indexPath.section == 0 && indexPath.row == 1) {
    field->setPlaceholder("Password");
    field->setSecureTextEntry(true);
  } else {
    field->setPlaceholder("Domain");
  }
  content->addSubview(field);
  if (indexPath.section >= 0 && indexPath.section < 2 && indexPath.row >= 0 && indexPath.row < 2) {
    // A cell made again for the same row keeps what was typed.
    if (auto old = fields_[indexPath.section][indexPath.row]) field->setText(old->text());
    // The newest field for a position replaces the old one, so textFieldInRow() and the login read
    // the field on screen.
    fields_[indexPath.section][indexPath.row] = field;
  }
  return cell;
}

std::optional<std::string> NKAuthenticationDialog::tableViewTitleForHeaderInSection(TableView& /*tableView*/,
                                                                                    long section) {
  if (section != 0) return std::nullopt;
  // Section 0 shows the request's authenticationRealm().
  return request_->authenticationRealm();
}

std::optional<std::string> NKAuthenticationDialog::tableViewTitleForFooterInSection(TableView& tableView, long section) {
  // Only the last section gets a footer, so the note sits below the domain row when that row is
  // shown.
  if (section != numberOfSectionsInTableView(tableView) - 1) return std::nullopt;
  return passwordGoesInTheClear() ? std::string("Password will be sent in the clear.") : std::string("Password will be sent securely.");
}

// Basic shows the password to whoever sees the link it crosses. A proxy's
// challenge is answered on the link to the proxy, whatever the URL's scheme
// (a CONNECT for an https URL goes in the clear too); proxies are reached
// over plain TCP here, never over TLS.
bool NKAuthenticationDialog::passwordGoesInTheClear() const {
  // For a proxy, only the Basic scheme counts as clear text, whatever the URL's scheme.
  if (type_ == kProxy) return request_->proxyAuthenticationScheme() == platform::net::kAuthenticationSchemeBasic;
  auto url = request_->url();
  // For a server, Basic counts as clear text unless the URL is https. A request with no URL counts
  // as clear text.
  return request_->authenticationScheme() == platform::net::kAuthenticationSchemeBasic &&
         (!url || url->scheme() != "https");
}

std::optional<double> NKAuthenticationDialog::tableViewHeightForHeaderInSection(TableView& /*tableView*/, long section) {
  // Sections other than 0 get a zero-height header. A form sheet gets a taller header.
  if (section != 0) return 0.0;
  return formSheet_ ? kFormSheetHeaderHeight : kHeaderHeight;
}

std::optional<double> NKAuthenticationDialog::tableViewHeightForFooterInSection(TableView& tableView, long section) {
  // Footer height is kFooterHeight only on the last section, matching the footer title.
  return section == numberOfSectionsInTableView(tableView) - 1 ? kFooterHeight : 0;
}

}  // namespace courier::http
