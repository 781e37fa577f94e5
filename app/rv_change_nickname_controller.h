// RVChangeNicknameController ("昵称"): one text field and a save button in
// the navigation bar; a successful save stores the nickname in the session
// and closes the screen, then says the new name. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_basic_controller.h"

namespace platform::ui {
class Button;
class TextField;
}  // namespace platform::ui

namespace courier::app {

// What a screen reader hears once a new nickname is saved, the name after it.
inline constexpr const char* kNicknameChangedText = "昵称已改为";

class RVChangeNicknameController : public RVBasicController {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;

  void onSaveNickname();
  void doRequestChangeNickname();
  void onRequestChangeNickname(http::NKHTTPRequest& request, const Value& data);

  const std::string& nickname() const { return nickname_; }
  void setNickname(std::string nickname) { nickname_ = std::move(nickname); }
  const std::shared_ptr<platform::ui::TextField>& txtNickname() const { return txtNickname_; }

 private:
  std::shared_ptr<platform::ui::TextField> txtNickname_;
  std::shared_ptr<platform::ui::Button> save_;
  std::string nickname_;
};

}  // namespace courier::app
