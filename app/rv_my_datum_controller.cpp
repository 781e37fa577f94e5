/*
 * Shows the courier's details: section 0 holds avatar, nickname, couName, tel and cardId, and
 * section 1 holds a password-change row. Each cell reads the session store's courier info when it
 * is built, so reloadData only redraws the table. Avatar, nickname and password rows open their
 * editors. The avatar goes through an action sheet to an image picker, and the picked image is
 * uploaded as JPEG. The reply is stored as headImg in the courier info and the table is redrawn
 * from it.
 */
#include "app/rv_my_datum_controller.h"

#include "app/cy_http.h"
#include "app/rv_change_nickname_controller.h"
#include "app/rv_change_pwd_controller.h"
#include "app/rv_global_config.h"
#include "app/rv_image_cache.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

constexpr const char* kHeadCellID = "MyDatumHeadCellID";

// Registered once on first use and kept for the life of the process, pairing the upload reply with
// onRequestChangeHeadImage.
const RVHandlerSelector& headImageHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestChangeHeadImage:res:", &RVMyDatumController::onRequestChangeHeadImage));
  return *selector;
}

const platform::base::Value& courierInfo() { return cyHttp::sharedCache()[kSessionUserInfo]; }

}  // namespace

void RVMyDatumController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("我的资料", backButtonOnly(*this));
  addMainTable(0);
  const double width = ui::Screen::mainScreen().bounds().size.width;
  // One avatar view for the whole screen, right-aligned. On a 375-wide screen, x is 375 - 10 - 25
  // - 63 = 277.
  headPortrait_ = View::create<ui::ImageView>({{width - 10 - 25 - 63, 10}, {63, 63}});
}

void RVMyDatumController::initAll() { reloadData(); }

void RVMyDatumController::reloadData() { mainTable_->reloadData(); }

void RVMyDatumController::onBackPrev() { dismissViewController(true); }

long RVMyDatumController::numberOfSectionsInTableView(TableView&) { return 2; }

long RVMyDatumController::tableViewNumberOfRowsInSection(TableView&, long section) {
  // Five rows, then one; any other section has none.
  return section == 0 ? 5 : section == 1 ? 1 : 0;
}

std::shared_ptr<ui::TableViewCell> RVMyDatumController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                       const IndexPath& indexPath) {
  const Value& info = courierInfo();
  std::shared_ptr<ui::TableViewCell> cell;
  // Only the avatar row is dequeued; every other row is a fresh cell with an empty identifier.
  if (indexPath.section == 0 && indexPath.row == 0) {
    cell = tableView.dequeueReusableCellWithIdentifier(kHeadCellID);
    if (!cell) cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, kHeadCellID);
    // The single headPortrait_ view is moved into whichever cell shows row 0; the check skips
    // re-adding it when it is already there.
    if (headPortrait_->superview() != cell->contentView()) cell->contentView()->addSubview(headPortrait_);
    const Value& url = info["headImg"];
    // A non-string headImg leaves the URL empty and passes no URL at all to the loader.
    headImageURL_ = url.isString() ? url.stringValue() : "";
    RVImageCache::loadFromUrl(headPortrait_, url.isString() ? std::optional<std::string>(headImageURL_) : std::nullopt,
                              std::string("user_head"));
  } else {
    cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, "");
  }
  cell->textLabel()->setFont(g::Font::systemFont(16));
  cell->textLabel()->setTextColor(kColorCaptionGrey);
  cell->detailTextLabel()->setFont(g::Font::systemFont(14));
  cell->detailTextLabel()->setTextColor(kColorValueGrey);
  auto disclose = [&] { cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator); };
  auto plain = [&](const char* text, const char* key) {
    cell->textLabel()->setText(text);
    // Rows built through plain show the raw string value and cannot be selected.
    cell->detailTextLabel()->setText(info[key].stringValue());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  };
  if (indexPath.section == 0) {
    switch (indexPath.row) {
      case 0:
        cell->textLabel()->setText("头像");
        disclose();
        break;
      case 1:
        cell->textLabel()->setText("昵称");
        cell->detailTextLabel()->setText(info["nickName"].isString() ? info["nickName"].stringValue() : "");
        disclose();
        break;
      case 2: plain("姓名", "couName"); break;
      case 3: plain("手机号", "tel"); break;
      // Row 4, and any row beyond it, shows cardId.
      default: plain("身份证", "cardId"); break;
    }
  } else {
    cell->textLabel()->setText("密码修改");
    disclose();
  }
  return cell;
}

void RVMyDatumController::tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  if (indexPath.section == 0 && indexPath.row == 0) {
    showSelectImage();
  } else if (indexPath.section == 0 && indexPath.row == 1) {
    auto nickname = ui::ViewController::create<RVChangeNicknameController>();
    auto cell = tableView.cellForRowAtIndexPath(indexPath);
    // The editor starts from the visible cell's detail text; if the table has no cell for the row,
    // it starts from an empty string.
    nickname->setNickname(cell ? cell->detailTextLabel()->text() : std::string());
    presentViewController(nickname, true);
  } else if (indexPath.section == 1 && indexPath.row == 0) {
    presentViewController(ui::ViewController::create<RVChangePwdController>(), true);
  }
  tableView.deselectRowAtIndexPath(indexPath, true);
}

void RVMyDatumController::showSelectImage() {
  auto sheet = ui::ActionSheet::sheetWithTitle(
      std::nullopt, std::static_pointer_cast<RVMyDatumController>(sharedController()), "取消", std::nullopt,
      {"相机", "相册"});
  sheet->setAccessibilityLabel(kHeadPortraitSheetName);
  sheet->showInView(view());
}

void RVMyDatumController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, long buttonIndex) {
  // Indices count from the first other button: that button is 相机 and the next is 相册. Cancel and
  // anything else do nothing.
  const long first = sheet.firstOtherButtonIndex();
  if (buttonIndex == first) {
    onTakePhoto();
  } else if (buttonIndex == first + 1) {
    onLocalPhoto();
  }
}

void RVMyDatumController::presentPicker(ui::ImagePickerControllerSourceType type, bool editing) {
  auto picker = ui::ViewController::create<ui::ImagePickerController>();
  picker->setDelegate(std::static_pointer_cast<RVMyDatumController>(sharedController()));
  // Editing is allowed for the camera and not for the photo library.
  picker->setAllowsEditing(editing);
  picker->setSourceType(type);
  presentViewController(picker, true);
}

void RVMyDatumController::onTakePhoto() {
  // Without a camera, choosing 相机 does nothing.
  if (!ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera)) return;
  presentPicker(ui::ImagePickerControllerSourceType::Camera, true);
}

void RVMyDatumController::onLocalPhoto() { presentPicker(ui::ImagePickerControllerSourceType::PhotoLibrary, false); }

void RVMyDatumController::imagePickerControllerDidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                                            const ui::ImagePickerMediaInfo& info) {
  // Only image media is uploaded. The picker is dismissed after the upload request has been
  // started.
  if (info.mediaType != ui::kMediaTypeImage) return;
  doRequestChangeHeadImage(info.originalImage);
  picker.dismissViewController(true);
}

void RVMyDatumController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
  picker.dismissViewController(true);
}

void RVMyDatumController::doRequestChangeHeadImage(const g::Image& image) {
  const std::vector<std::uint8_t> jpeg = RVGlobalConfig::imageToJPG(image);
  // If the image cannot be turned into JPEG, no request is sent.
  if (jpeg.empty()) return;
  // The JPEG goes as a one-element byte array under "file", sent by post.
  doHttpRequest(sharedController(), headImageHandler(), "/courierController/update",
                Value::dictionary({{"file", Value::array({Value(platform::base::Bytes(jpeg))})}}),
                Value::dictionary({{kUserdataMethod, "post"}}));
}

void RVMyDatumController::onRequestChangeHeadImage(http::NKHTTPRequest&, const Value& data) {
  // The reply becomes the new headImg in the session's courier info, and the redraw reloads the
  // avatar from it.
  cyHttp::setCourierInfoValue("headImg", data);
  reloadData();
}

}  // namespace courier::app
