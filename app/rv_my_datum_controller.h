// RVMyDatumController ("我的资料"): the courier's avatar, nickname, name,
// telephone and identity-card number from the session store; the avatar is
// replaced by a picture from the camera or the photo library, uploaded as a
// JPEG; the nickname and password rows open their screens. The mine tab
// presents it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_profile_table_controller.h"
#include "platform/ui/controllers/action_sheet.h"
#include "platform/ui/controllers/image_picker_controller.h"

namespace courier::app {

// What the 相机 / 相册 choice is read as (it shows no title).
inline constexpr const char* kHeadPortraitSheetName = "更换头像";

class RVMyDatumController : public RVProfileTableController,
                            public platform::ui::ImagePickerControllerDelegate,
                            public platform::ui::ActionSheetDelegate {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void onBackPrev() override;
  void reloadData();

  long numberOfSectionsInTableView(TableView& tableView) override;
  long tableViewNumberOfRowsInSection(TableView& tableView, long section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                              const IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

  void showSelectImage();
  void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, long buttonIndex) override;
  void onTakePhoto();
  void onLocalPhoto();
  void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ui::ImagePickerController& picker,
                                                         const platform::ui::ImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
  void doRequestChangeHeadImage(const platform::graphics::Image& image);
  void onRequestChangeHeadImage(http::NKHTTPRequest& request, const Value& data);

  const std::shared_ptr<platform::ui::ImageView>& headPortrait() const { return headPortrait_; }
  // The avatar address the head row shows ("" for none).
  const std::string& headImageURL() const { return headImageURL_; }

 private:
  void presentPicker(platform::ui::ImagePickerControllerSourceType type, bool editing);

  std::shared_ptr<platform::ui::ImageView> headPortrait_;
  std::string headImageURL_;
};

}  // namespace courier::app
