/*
 * Shows pictures from an installable source, either as a grid of thumbnails or, for the camera, as
 * a live camera view with a shutter, and hands the picked picture to the delegate. The source is
 * shared by the whole process: setSource replaces it, and source() falls back to a folder source
 * on the photo library folder. loadView builds a toolbar with a cancel item and a table whose
 * GridSource lays names out in rows of buttons; viewWillAppear then either starts the camera or
 * reloads the names. A tap or the shutter reaches pickImage, which either finishes at once or
 * shows an ImageEditingView, whose buttons either go back through endReview or finish with the
 * crop.
 */
#include "platform/ui/controllers/image_picker_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/base/strings.h"
#include "platform/graphics/context.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/photo_library_folder.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/image_editing_view.h"
#include "platform/ui/controllers/toolbar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/views/screen.h"

namespace platform::ui {

namespace fs = std::filesystem;

void ImagePickerControllerDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(
    ImagePickerController& picker, const ImagePickerMediaInfo&) {
  // The default does not use the info; it only dismisses the picker.
  picker.dismissViewController(true);
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewController(true);
}

// ---- Sources ----

namespace {

std::shared_ptr<ImagePickerSource>& installedSource() {
  // A function-local static, so one source serves every picker; it stays empty until setSource or
  // source() fills it.
  static std::shared_ptr<ImagePickerSource> source;
  return source;
}

}  // namespace

bool FolderImagePickerSource::isSourceTypeAvailable(ImagePickerControllerSourceType type) const {
  // A folder source never offers a camera.
  if (type == ImagePickerControllerSourceType::Camera) return false;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder report false instead of throwing.
  return fs::is_directory(folder_, ec);
}

std::vector<std::string> FolderImagePickerSource::imageNames(ImagePickerControllerSourceType type) const {
  if (!isSourceTypeAvailable(type)) return {};
  return photoLibraryPictures(folder_);
}

graphics::Image FolderImagePickerSource::imageNamed(ImagePickerControllerSourceType type,
                                                    const std::string& name) const {
  // Thumbnails read only the first frame; pickedImageNamed reads every frame.
  return read(type, name, graphics::ImageFrames::First);
}

graphics::Image FolderImagePickerSource::pickedImageNamed(ImagePickerControllerSourceType type,
                                                          const std::string& name) const {
  return read(type, name, graphics::ImageFrames::All);
}

graphics::Image FolderImagePickerSource::read(ImagePickerControllerSourceType type, const std::string& name,
                                              graphics::ImageFrames frames) const {
  if (!isSourceTypeAvailable(type)) return {};
  // Only paths the library's walk gives: no climbing out of the folder.
  if (!isPhotoLibraryPicturePath(folder_, name)) return {};
  return graphics::Image::fromFile(fs::path(folder_) / name, nullptr, frames);
}

void MemoryImagePickerSource::addImage(ImagePickerControllerSourceType type, std::string name,
                                       graphics::Image image) {
  // Duplicate names are kept; imageNamed returns the first match.
  entries_.push_back({type, std::move(name), std::move(image)});
}

bool MemoryImagePickerSource::isSourceTypeAvailable(ImagePickerControllerSourceType type) const {
  // A type becomes available only once an image of that type has been added, so an empty memory
  // source offers nothing.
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
  // This goes through source(), so the first call installs the folder default.
  return source()->isSourceTypeAvailable(type);
}

void ImagePickerController::setSource(std::shared_ptr<ImagePickerSource> source) {
  // The source is shared, so every later source() call from any picker sees the new one.
  installedSource() = std::move(source);
}

std::shared_ptr<ImagePickerSource> ImagePickerController::source() {
  auto& source = installedSource();
  if (!source) {
    // Made lazily, on first use, from the photo library folder.
    source = std::make_shared<FolderImagePickerSource>(photoLibraryFolder());
  }
  return source;
}

namespace {

constexpr double kThumbnailGap = 2;
constexpr double kShutterSide = 72;
constexpr const char* kThumbnailRowIdentifier = "ImagePickerThumbnailRow";

// A picture shrunk to fill a square thumbnail of `side` points at `scale`,
// so that a grid of photos does not keep their full-size pixels.
graphics::Image thumbnailOf(const graphics::Image& image, double side, double scale) {
  // A null image or an image of zero size gives an empty image, shown as a blank thumbnail.
  if (image.isNull()) return {};
  const graphics::Size size = image.size();
  if (size.width <= 0 || size.height <= 0) return {};
  // The larger ratio makes the shorter side fill the square. For side 80 and a 1600×1200 image,
  // fill is max(0.05, 0.0667) = 0.0667, drawn is 106.7×80, and x is offset by −13.3.
  const double fill = std::max(side / size.width, side / size.height);
  // An image no larger than that, on its shorter side, is kept as it is; the aspect-fill image
  // view scales it.
  if (fill >= 1) return image;
  const graphics::Size drawn{size.width * fill, size.height * fill};
  graphics::Context context({side, side}, scale, false);
  context.drawImage(image, {{(side - drawn.width) / 2, (side - drawn.height) / 2}, drawn});
  return context.makeImage();
}

}  // namespace

// Rows of thumbnails; each thumbnail is a button over an image view.
// Thumbnails are made when their row is first shown and kept by name.
class ImagePickerController::GridSource : public TableViewDataSource, public TableViewDelegate {
 public:
  // The picker owns grid_, so a strong reference back would form a cycle.
  explicit GridSource(std::weak_ptr<ImagePickerController> picker) : picker_(std::move(picker)) {}
  std::vector<std::string> names;
  std::map<std::string, graphics::Image> thumbnails;
  double side = 0;

  long tableViewNumberOfRowsInSection(TableView&, long) override {
    // Rows are rounded up: with 3 per row, 7 names give (7+2)/3 = 3 rows, the last one partly
    // filled.
    return static_cast<long>((names.size() + kThumbnailsPerRow - 1) / kThumbnailsPerRow);
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
    auto cell = table.dequeueReusableCellWithIdentifier(kThumbnailRowIdentifier);
    // A reused row already has its buttons; only a new row builds them.
    if (!cell) cell = makeRow();
    const auto& views = cell->contentView()->subviews();
    for (std::size_t column = 0; column < views.size(); ++column) {
      const std::size_t index = static_cast<std::size_t>(p.row) * kThumbnailsPerRow + column;
      auto button = std::static_pointer_cast<Button>(views[column]);
      auto image = std::static_pointer_cast<ImageView>(button->subviews().front());
      // The tag carries the name index for the tap handler, and the columns past the last name in
      // the final row are hidden.
      button->setTag(static_cast<long>(index));
      button->setHidden(index >= names.size());
      image->setImage(index < names.size() ? thumbnailFor(names[index]) : graphics::Image());
    }
    return cell;
  }

 private:
  std::shared_ptr<TableViewCell> makeRow() {
    auto cell = TableViewCell::create(TableViewCellStyle::Default, kThumbnailRowIdentifier);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    for (int column = 0; column < kThumbnailsPerRow; ++column) {
      auto button = Button::buttonWithType(ButtonType::Custom);
      // x = gap + column × (side + gap); y is half a gap, so together with a row height of side +
      // gap, rows are one gap apart.
      button->setFrame({{kThumbnailGap + column * (side + kThumbnailGap), kThumbnailGap / 2}, {side, side}});
      button->setBackgroundColor(graphics::Color{0.9, 0.9, 0.9, 1});
      auto image = View::create<ImageView>(button->bounds());
      image->setContentMode(ContentMode::ScaleAspectFill);
      image->setClipsToBounds(true);
      // The image view takes no touches, so taps reach the button.
      image->setUserInteractionEnabled(false);
      button->addSubview(image);
      std::weak_ptr<ImagePickerController> picker = picker_;
      button->addAction(
          [picker](Control& control) {
            auto self = picker.lock();
            if (!self || !self->grid_) return;
            // The names are read at tap time, and a tag beyond the current list is ignored.
            const auto& shown = self->grid_->names;
            const auto index = static_cast<std::size_t>(control.tag());
            if (index < shown.size()) self->pickImageNamed(shown[index]);
          },
          kControlEventTouchUpInside);
      cell->contentView()->addSubview(button);
    }
    return cell;
  }

  const graphics::Image& thumbnailFor(const std::string& name) {
    auto it = thumbnails.find(name);
    if (it == thumbnails.end()) {
      auto picker = picker_.lock();
      // Thumbnails come from the full first frame, shrunk once and cached by name.
      graphics::Image picture = picker ? source()->imageNamed(picker->sourceType(), name) : graphics::Image();
      it = thumbnails.emplace(name, thumbnailOf(picture, side, Screen::mainScreen().scale())).first;
    }
    return it->second;
  }

  std::weak_ptr<ImagePickerController> picker_;
};

void ImagePickerController::loadView() {
  graphics::Rect screen = Screen::mainScreen().bounds();
  auto root = View::create<View>(screen);
  root->setBackgroundColor(graphics::kWhiteColor);
  // The toolbar sits just below the status bar, and the table fills the rest of the screen below
  // it.
  toolbar_ = View::create<Toolbar>({{0, kStatusBarHeight}, {screen.size.width, Toolbar::kHeight}});
  std::weak_ptr<ViewController> weak = sharedController();
  // A closure action with no target: the item's sendAction sends closures without needing a
  // target.
  auto cancelItem = BarButtonItem::itemWithSystemItem(
      BarButtonSystemItem::Cancel, {}, BarButtonItem::ItemAction([weak](BarButtonItem&) {
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock())) self->cancel();
      }));
  auto space = BarButtonItem::itemWithSystemItem(BarButtonSystemItem::FlexibleSpace, {}, {});
  toolbar_->setItems({space, cancelItem});
  root->addSubview(toolbar_);
  double top = kStatusBarHeight + Toolbar::kHeight;
  table_ = TableView::create({{0, top}, {screen.size.width, screen.size.height - top}}, TableViewStyle::Plain);
  grid_ = std::make_shared<GridSource>(std::static_pointer_cast<ImagePickerController>(sharedController()));
  // side = floor((width − gap × (perRow + 1)) / perRow); with width 320 and 4 per row that is
  // floor(310/4) = 77.
  grid_->side = std::floor((screen.size.width - kThumbnailGap * (kThumbnailsPerRow + 1)) / kThumbnailsPerRow);
  table_->setRowHeight(grid_->side + kThumbnailGap);
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table_->setDataSource(grid_);
  table_->setDelegate(grid_);
  root->addSubview(table_);
  setView(root);
}

void ImagePickerController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // A null grid_ means the view was never loaded.
  if (!grid_) return;
  // The camera view is made once, on the first camera-mode appearance, in the area the table would
  // fill.
  if (sourceType_ == ImagePickerControllerSourceType::Camera && !cameraView_) {
    const graphics::Rect area = table_->frame();
    cameraView_ = source()->makeCameraView(area);
    // When the source gives no camera view, the code falls through and shows the grid instead.
    if (cameraView_) {
      table_->setHidden(true);
      view()->addSubview(cameraView_);
      shutter_ = Button::buttonWithType(ButtonType::Custom);
      // The shutter is centred horizontally, 24 above the bottom of the area; a radius of half the
      // side makes it round.
      shutter_->setFrame({{(area.size.width - kShutterSide) / 2, graphics::maxY(area) - kShutterSide - 24},
                          {kShutterSide, kShutterSide}});
      shutter_->setBackgroundColor(graphics::Color{1, 1, 1, 0.9});
      shutter_->layer()->setCornerRadius(kShutterSide / 2);
      shutter_->setTitle("拍照", kControlStateNormal);
      shutter_->setTitleColor(graphics::kBlackColor, kControlStateNormal);
      std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(sharedController());
      shutter_->addAction([weak](Control&) {
        if (auto self = weak.lock()) self->takePicture();
      }, kControlEventTouchUpInside);
      view()->addSubview(shutter_);
    }
  }
  // On later appearances the camera is simply restarted, and the grid is not reloaded.
  if (cameraView_) {
    cameraView_->startCamera();
    return;
  }
  // The names are reread on each appearance, so pictures added meanwhile appear.
  grid_->names = source()->imageNames(sourceType_);
  table_->reloadData();
}

void ImagePickerController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // The camera stops while off screen; viewWillAppear starts it again.
  if (cameraView_) cameraView_->stopCamera();
}

graphics::Rect ImagePickerController::thumbnailRectInWindow(std::size_t index) {
  // Every thumbnail is in section 0, at row index / perRow.
  const IndexPath row{0, static_cast<long>(index / kThumbnailsPerRow)};
  // The table is scrolled without animation and laid out before the row's rectangle is read, so
  // that rectangle is current.
  table_->scrollToRowAtIndexPath(row, TableViewScrollPosition::None, false);
  table_->layoutIfNeeded();
  graphics::Rect rect = table_->rectForRowAtIndexPath(row);
  const double column = static_cast<double>(index % kThumbnailsPerRow);
  // This is the same column formula makeRow uses to frame the button.
  rect = {{rect.origin.x + kThumbnailGap + column * (grid_->side + kThumbnailGap), rect.origin.y + kThumbnailGap / 2},
          {grid_->side, grid_->side}};
  // Converting to a null view gives window coordinates.
  return table_->convertRectTo(rect, nullptr);
}

void ImagePickerController::takePicture() {
  if (!cameraView_) return;
  // A failed capture gives a null image, which pickImage ignores.
  pickImage(cameraView_->takePicture());
}

void ImagePickerController::cancel() {
  // Keeps the controller alive while the delegate dismisses it.
  auto self = sharedController();
  // With no delegate, the picker dismisses itself, as the default delegate does.
  if (auto d = delegate_.lock()) d->imagePickerControllerDidCancel(*this);
  else dismissViewController(true);
}

void ImagePickerController::pickImageNamed(const std::string& name) {
  // The picked picture is read in full, with all its frames, not as the thumbnail.
  pickImage(source()->pickedImageNamed(sourceType_, name));
}

void ImagePickerController::pickImage(const graphics::Image& image) {
  // editing_ being set means a review is on screen, so further picks wait until endReview clears
  // it.
  if (image.isNull() || editing_) return;  // unreadable or not there yet: stay open, the user may pick again
  if (allowsEditing_) {
    review(image);
  } else {
    finishPicking(image, {});
  }
}

void ImagePickerController::review(const graphics::Image& image) {
  editing_ = View::create<ImageEditingView>(view()->bounds());
  // Whether a camera view exists decides the button titles and whether the camera is restarted
  // afterwards.
  const bool fromCamera = cameraView_ != nullptr;
  editing_->setButtonTitles(fromCamera ? "重拍" : "取消", fromCamera ? "使用照片" : "选取");
  editing_->setImage(image);
  std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(sharedController());
  editing_->setActions(
      [weak] {
        if (auto self = weak.lock()) self->endReview();
      },
      [weak, image] {
        auto self = weak.lock();
        if (!self || !self->editing_) return;
        const graphics::Image edited = self->editing_->croppedImage();
        self->finishPicking(image, edited.isNull() ? image : edited);
      });
  // The camera pauses during the review; endReview restarts it.
  if (cameraView_) cameraView_->stopCamera();
  view()->addSubview(editing_);
  // Laid out at once, so the square and the buttons are framed before the first draw.
  editing_->layoutIfNeeded();
}

// Back to the camera or the grid, to take or choose again.
void ImagePickerController::endReview() {
  if (!editing_) return;
  editing_->removeFromSuperview();
  // Releasing the view lets pickImage accept picks again.
  editing_.reset();
  if (cameraView_) cameraView_->startCamera();
}

void ImagePickerController::finishPicking(const graphics::Image& original, const graphics::Image& edited) {
  ImagePickerMediaInfo info;
  info.originalImage = original;
  // editedImage is filled only when editing is allowed; otherwise it keeps its default.
  if (allowsEditing_) info.editedImage = edited;
  // Keeps the controller alive while the delegate dismisses it.
  auto self = sharedController();
  if (auto d = delegate_.lock()) d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  else dismissViewController(true);
}

}  // namespace platform::ui
