#include "platform/ui/controllers/image_picker_controller.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/base/strings.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/toolbar.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/views/screen.h"

namespace platform::ui {

namespace fs = std::filesystem;

void ImagePickerControllerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(
    ImagePickerController& picker, const ImagePickerMediaInfo&) {
  picker.dismissViewController(true);
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewController(true);
}

// ---- Sources ----

namespace {

bool isImageFile(const fs::path& path) {
  std::string ext = base::asciiToLower(path.extension().string());
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

std::shared_ptr<ImagePickerSource>& installedSource() {
  static std::shared_ptr<ImagePickerSource> source;
  return source;
}

}  // namespace

bool FolderImagePickerSource::isSourceTypeAvailable(ImagePickerControllerSourceType type) const {
  if (type == ImagePickerControllerSourceType::Camera) return false;
  std::error_code ec;
  return fs::is_directory(folder_, ec);
}

std::vector<std::string> FolderImagePickerSource::imageNames(ImagePickerControllerSourceType type) const {
  std::vector<std::string> names;
  if (!isSourceTypeAvailable(type)) return names;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && isImageFile(it->path())) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

graphics::Image FolderImagePickerSource::imageNamed(ImagePickerControllerSourceType type,
                                                    const std::string& name) const {
  if (!isSourceTypeAvailable(type)) return {};
  // Only names the folder listed: no climbing out of it.
  fs::path file = fs::path(name).filename();
  if (file.empty() || file.string() != name || !isImageFile(file)) return {};
  return graphics::Image::fromFile(fs::path(folder_) / file);
}

void MemoryImagePickerSource::addImage(ImagePickerControllerSourceType type, std::string name,
                                       graphics::Image image) {
  entries_.push_back({type, std::move(name), std::move(image)});
}

bool MemoryImagePickerSource::isSourceTypeAvailable(ImagePickerControllerSourceType type) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
}

std::vector<std::string> MemoryImagePickerSource::imageNames(ImagePickerControllerSourceType type) const {
  std::vector<std::string> names;
  for (const auto& e : entries_) {
    if (e.type == type) names.push_back(e.name);
  }
  return names;
}

graphics::Image MemoryImagePickerSource::imageNamed(ImagePickerControllerSourceType type,
                                                    const std::string& name) const {
  for (const auto& e : entries_) {
    if (e.type == type && e.name == name) return e.image;
  }
  return {};
}

// ---- Controller ----

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
  return source()->isSourceTypeAvailable(type);
}

void ImagePickerController::setSource(std::shared_ptr<ImagePickerSource> source) {
  installedSource() = std::move(source);
}

std::shared_ptr<ImagePickerSource> ImagePickerController::source() {
  auto& source = installedSource();
  if (!source) {
    std::string folder;
    if (const char* env = std::getenv("COURIER_PHOTO_LIBRARY"); env && *env) folder = env;
    else if (const char* home = std::getenv("HOME"); home && *home) folder = std::string(home) + "/Pictures";
    source = std::make_shared<FolderImagePickerSource>(folder);
  }
  return source;
}

class ImagePickerController::ListSource : public TableViewDataSource, public TableViewDelegate {
 public:
  explicit ListSource(std::weak_ptr<ImagePickerController> picker) : picker_(std::move(picker)) {}
  std::vector<std::string> names;

  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(names.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
    auto cell = table.dequeueReusableCellWithIdentifier("ImagePickerCell");
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "ImagePickerCell");
    cell->textLabel()->setText(names[static_cast<std::size_t>(p.row)]);
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& p) override {
    table.deselectRowAtIndexPath(p, false);
    if (auto picker = picker_.lock()) picker->pickImageNamed(names[static_cast<std::size_t>(p.row)]);
  }

 private:
  std::weak_ptr<ImagePickerController> picker_;
};

void ImagePickerController::loadView() {
  graphics::Rect screen = Screen::mainScreen().bounds();
  auto root = View::create<View>(screen);
  root->setBackgroundColor(graphics::kWhiteColor);
  toolbar_ = View::create<Toolbar>({{0, kStatusBarHeight}, {screen.size.width, Toolbar::kHeight}});
  std::weak_ptr<ViewController> weak = sharedController();
  auto cancelItem = BarButtonItem::itemWithSystemItem(
      BarButtonSystemItem::Cancel, {}, BarButtonItem::ItemAction([weak](BarButtonItem&) {
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock())) self->cancel();
      }));
  auto space = BarButtonItem::itemWithSystemItem(BarButtonSystemItem::FlexibleSpace, {}, {});
  toolbar_->setItems({space, cancelItem});
  root->addSubview(toolbar_);
  double top = kStatusBarHeight + Toolbar::kHeight;
  table_ = TableView::create({{0, top}, {screen.size.width, screen.size.height - top}}, TableViewStyle::Plain);
  list_ = std::make_shared<ListSource>(std::static_pointer_cast<ImagePickerController>(sharedController()));
  table_->setDataSource(list_);
  table_->setDelegate(list_);
  root->addSubview(table_);
  setView(root);
}

void ImagePickerController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (list_) {
    list_->names = source()->imageNames(sourceType_);
    table_->reloadData();
  }
}

void ImagePickerController::cancel() {
  auto self = sharedController();
  if (auto d = delegate_.lock()) d->imagePickerControllerDidCancel(*this);
  else dismissViewController(true);
}

void ImagePickerController::pickImageNamed(const std::string& name) {
  graphics::Image image = source()->imageNamed(sourceType_, name);
  if (image.isNull()) return;  // unreadable: stay open, the user may pick another
  ImagePickerMediaInfo info;
  info.originalImage = image;
  if (allowsEditing_) info.editedImage = image;
  auto self = sharedController();
  if (auto d = delegate_.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  else dismissViewController(true);
}

}  // namespace platform::ui
