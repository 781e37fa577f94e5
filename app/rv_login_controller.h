// RVLoginController: the window's root screen. Takes a mobile number and a
// password, logs in automatically with the stored credentials on every
// appearance, and leads to password retrieval. The login request and its
// reply handler belong to the base screen. Main thread only.
#pragma once

#include <memory>

#include "app/rv_basic_controller.h"
#include "platform/ui/controls/text_field.h"

namespace platform::ui {
class Button;
}  // namespace platform::ui

namespace courier::app {

class RVTextField;

inline constexpr long kPhoneLengthLimit = 11;
inline constexpr long kPasswordLengthLimit = 16;

class RVLoginController : public RVBasicController, public platform::ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void loginRefused() override;

  void onLoginOfPwd();
  // Presents the password-retrieval screen.
  void onRetrievePwd();

  bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& textField, platform::ui::TextRange range,
                                              const std::string& replacement) override;

  const std::shared_ptr<RVTextField>& telephone() const { return telephone_; }
  const std::shared_ptr<RVTextField>& password() const { return password_; }
  const std::shared_ptr<platform::ui::Button>& login() const { return login_; }
  const std::shared_ptr<platform::ui::Button>& retrieveButton() const { return retrieve_; }

 private:
  std::shared_ptr<RVTextField> telephone_;
  std::shared_ptr<RVTextField> password_;
  std::shared_ptr<platform::ui::Button> login_;
  std::shared_ptr<platform::ui::Button> retrieve_;
};

}  // namespace courier::app
