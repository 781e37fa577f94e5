// RVAdvCoController ("广告合作"): an advertising-cooperation request of four
// fields posted to the service once all are filled. Main thread only.
#pragma once

#include <memory>

#include "app/rv_basic_controller.h"

namespace platform::ui {
class TextField;
class TextView;
}  // namespace platform::ui

namespace courier::app {

// Lays out a four-field form in viewDidLoad and posts it; initAll and uninitAll bind and release
// the shared input helper around each appearance.
class RVAdvCoController : public RVBasicController {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;

  void onCommitAdv();
  void doRequestAdvertisement();
  // Handler for a code-0 reply, found through its registered name; it only clears the four inputs.
  void onRequestAdvertisement(http::NKHTTPRequest& request, const Value& data);

  const std::shared_ptr<platform::ui::TextView>& txtContentView() const { return txtContentView_; }
  const std::shared_ptr<platform::ui::TextField>& txtCompany() const { return txtCompany_; }
  const std::shared_ptr<platform::ui::TextField>& txtContact() const { return txtContact_; }
  const std::shared_ptr<platform::ui::TextField>& txtTelephone() const { return txtTelephone_; }
  const std::shared_ptr<platform::ui::Button>& commitButton() const { return commit_; }

 private:
  // Multi-line content; the other three are single-line fields, and the phone field has a phone
  // keypad and a length cap.
  std::shared_ptr<platform::ui::TextView> txtContentView_;
  std::shared_ptr<platform::ui::TextField> txtCompany_;
  std::shared_ptr<platform::ui::TextField> txtContact_;
  std::shared_ptr<platform::ui::TextField> txtTelephone_;
  std::shared_ptr<platform::ui::Button> commit_;
};

}  // namespace courier::app
