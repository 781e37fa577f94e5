// A screen that lets the user pick a picture from the photo library or the
// camera. Pictures come from an image-picker source (a folder of image files
// by default; the application installs one with the camera; tests install
// their own). The library shows as a grid of thumbnails, a tap on one hands
// its picture to the delegate. The camera shows as its live view with a
// shutter button "拍照" when the source has one, else as a grid like the
// library. With editing allowed, a picture taken or chosen is reviewed first
// (ImageEditingView): "重拍" / "使用照片" after the shutter, "取消" / "选取"
// with a square frame to move and scale for a chosen one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {

class ImagePickerController;
class TableView;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// The media type of pictures.
inline constexpr const char* kMediaTypeImage = "public.image";

// What the delegate is handed: the media type, the picture as picked and
// (with editing allowed) the edited one: the part of it inside the square.
struct ImagePickerMediaInfo {
  std::string mediaType = kMediaTypeImage;
  graphics::Image originalImage;
  graphics::Image editedImage;
};

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  // The default dismisses the picker.
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                 const ImagePickerMediaInfo& info);
  // The default dismisses the picker.
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker);
};

// A camera's live view inside the picker: what the camera sees, and the
// picture to take. Main thread.
class ImagePickerCameraView : public View {
 public:
  // The picker calls these as it appears and disappears.
  virtual void startCamera() = 0;
  virtual void stopCamera() = 0;
  // The picture in view now; null before the first one arrived.
  virtual graphics::Image takePicture() = 0;
};

// Where pictures come from. Main thread.
class ImagePickerSource {
 public:
  virtual ~ImagePickerSource() = default;
  // The camera's live view, made for `frame`; null where the source has
  // none.
  virtual std::shared_ptr<ImagePickerCameraView> makeCameraView(const graphics::Rect& /*frame*/) const {
    return nullptr;
  }
  virtual bool isSourceTypeAvailable(ImagePickerControllerSourceType type) const = 0;
  // Names of the pictures on offer, in the order to show them.
  virtual std::vector<std::string> imageNames(ImagePickerControllerSourceType type) const = 0;
  // The picture of a name; null when it cannot be read.
  virtual graphics::Image imageNamed(ImagePickerControllerSourceType type, const std::string& name) const = 0;
  // The picture of a name as it is picked: an animated one with all its
  // frames (the grid's thumbnails take imageNamed, a still of the first).
  virtual graphics::Image pickedImageNamed(ImagePickerControllerSourceType type, const std::string& name) const {
    return imageNamed(type, name);
  }
};

// The photo library as the pictures of a folder and its subfolders, newest
// first (photoLibraryPictures); names are paths relative to the folder. No
// camera.
class FolderImagePickerSource : public ImagePickerSource {
 public:
  explicit FolderImagePickerSource(std::string folder) : folder_(std::move(folder)) {}
  bool isSourceTypeAvailable(ImagePickerControllerSourceType type) const override;
  std::vector<std::string> imageNames(ImagePickerControllerSourceType type) const override;
  graphics::Image imageNamed(ImagePickerControllerSourceType type, const std::string& name) const override;
  graphics::Image pickedImageNamed(ImagePickerControllerSourceType type, const std::string& name) const override;

 private:
  graphics::Image read(ImagePickerControllerSourceType type, const std::string& name, graphics::ImageFrames frames) const;

  std::string folder_;
};

// Pictures held in memory per source type, for tests and tools.
class MemoryImagePickerSource : public ImagePickerSource {
 public:
  void addImage(ImagePickerControllerSourceType type, std::string name, graphics::Image image);
  bool isSourceTypeAvailable(ImagePickerControllerSourceType type) const override;
  std::vector<std::string> imageNames(ImagePickerControllerSourceType type) const override;
  graphics::Image imageNamed(ImagePickerControllerSourceType type, const std::string& name) const override;

 private:
  struct Entry {
    ImagePickerControllerSourceType type;
    std::string name;
    graphics::Image image;
  };
  std::vector<Entry> entries_;
};

class ImagePickerController : public ViewController {
 public:
  // Whether the installed source offers `type`.
  static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
  // The source every picker uses. By default a folder source over
  // photoLibraryFolder(). Null restores the default.
  static void setSource(std::shared_ptr<ImagePickerSource> source);
  static std::shared_ptr<ImagePickerSource> source();

  ImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerControllerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool value) { allowsEditing_ = value; }
  // Not owned.
  ImagePickerControllerDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  static constexpr int kThumbnailsPerRow = 4;

  // The grid of thumbnails: rows of kThumbnailsPerRow.
  std::shared_ptr<TableView> tableView() const { return table_; }
  // Where the thumbnail of the index-th picture is, in window coordinates
  // (its row is scrolled into view first).
  graphics::Rect thumbnailRectInWindow(std::size_t index);
  // The camera's live view and the shutter; null without a live view.
  std::shared_ptr<ImagePickerCameraView> cameraView() const { return cameraView_; }
  std::shared_ptr<class Button> shutterButton() const { return shutter_; }
  // The cancel button's action.
  void cancel();
  // Picks the picture of `name` as a tap on its thumbnail does.
  void pickImageNamed(const std::string& name);
  // The shutter's action: picks the picture the camera shows now.
  void takePicture();
  // The review of the picture picked, while editing is allowed; else null.
  std::shared_ptr<class ImageEditingView> editingView() const { return editing_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  class GridSource;
  void pickImage(const graphics::Image& image);
  void review(const graphics::Image& image);
  void endReview();
  void finishPicking(const graphics::Image& original, const graphics::Image& edited);
  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::shared_ptr<TableView> table_;
  std::shared_ptr<GridSource> grid_;
  std::shared_ptr<class Toolbar> toolbar_;
  std::shared_ptr<ImagePickerCameraView> cameraView_;
  std::shared_ptr<class Button> shutter_;
  std::shared_ptr<class ImageEditingView> editing_;
};

}  // namespace platform::ui
