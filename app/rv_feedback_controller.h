// RVFeedbackController ("意见反馈"): a free-text opinion of at most 200
// characters posted to the service; the submit button is enabled only while
// the text is not empty. Main thread only.
#pragma once

#include <memory>

#include "app/rv_basic_controller.h"

namespace platform::ui {
class TextView;
}  // namespace platform::ui

namespace courier::app {

inline constexpr std::size_t kFeedbackLimit = 200;

class RVFeedbackController : public RVBasicController {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;

  void onCommitFeedback();
  void doRequestOpinion();
  void onRequestOpinion(http::NKHTTPRequest& request, const Value& data);
  void textViewEditChanged();
  void changeCommitButtonStatus(bool enabled);

  const std::shared_ptr<platform::ui::TextView>& txtIdea() const { return txtIdea_; }
  const std::shared_ptr<platform::ui::Label>& labIdea() const { return labIdea_; }
  const std::shared_ptr<platform::ui::Label>& labPlaceHolder() const { return labPlaceHolder_; }
  const std::shared_ptr<platform::ui::Button>& btnCommit() const { return btnCommit_; }

 private:
  std::shared_ptr<platform::ui::TextView> txtIdea_;
  std::shared_ptr<platform::ui::Label> labIdea_;
  std::shared_ptr<platform::ui::Label> labPlaceHolder_;
  std::shared_ptr<platform::ui::Button> btnCommit_;
};

}  // namespace courier::app
