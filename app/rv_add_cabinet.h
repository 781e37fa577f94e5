// RVAddCabinet ("确定收藏"): the details of the cabinet whose code was just
// scanned, and the button that collects it into the courier's saved
// cabinets. Either way out closes it together with the scan screen below and
// shows the cabinet tab. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/rv_basic_controller.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace courier::app {

class RVAddCabinet : public RVBasicController {
 public:
  void viewDidLoad() override;
  void initUI() override;
  void initAll() override;
  void onBackPrev() override;

  void doRequestCabDetail();
  void onRequestCabDetail(http::NKHTTPRequest& request, const Value& data);
  void onAddCabinet();
  void doRequestAddCab();
  void onRequestAddCab(http::NKHTTPRequest& request, const Value& data);

  const std::optional<std::string>& qrcodeStr() const { return qrcodeStr_; }
  void setQrcodeStr(std::optional<std::string> text) { qrcodeStr_ = std::move(text); }

  const std::shared_ptr<platform::ui::ImageView>& imgView() const { return imgView_; }
  const std::shared_ptr<platform::ui::Label>& lbl12() const { return lbl12_; }
  const std::shared_ptr<platform::ui::Label>& lbl22() const { return lbl22_; }
  const std::shared_ptr<platform::ui::Label>& lbl32() const { return lbl32_; }
  const std::shared_ptr<platform::ui::Button>& confirmButton() const { return confirm_; }

 private:
  std::shared_ptr<platform::ui::ImageView> imgView_;
  std::shared_ptr<platform::ui::Label> lbl12_;
  std::shared_ptr<platform::ui::Label> lbl22_;
  std::shared_ptr<platform::ui::Label> lbl32_;
  std::shared_ptr<platform::ui::Button> confirm_;
  std::optional<std::string> qrcodeStr_;
};

}  // namespace courier::app
