// A screen that lets the user pick a picture from the photo library or the
// camera. Pictures come from an image-picker source (a folder of image files
// by default; tests install a source of their own); the picker lists the
// source's pictures and a tap on one hands it to the delegate. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {

class ImagePickerController;
class TableView;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// The media type of pictures.
inline constexpr const char* kMediaTypeImage = "public.image";

// What the delegate is handed: the media type, the picture as picked and
// (with editing allowed) the edited one, which here is the same picture.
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

// Where pictures come from. Main thread.
class ImagePickerSource {
 public:
  virtual ~ImagePickerSource() = default;
  virtual bool isSourceTypeAvailable(ImagePickerControllerSourceType type) const = 0;
  // Names of the pictures on offer, in the order to show them.
  virtual std::vector<std::string> imageNames(ImagePickerControllerSourceType type) const = 0;
  // The picture of a name; null when it cannot be read.
  virtual graphics::Image imageNamed(ImagePickerControllerSourceType type, const std::string& name) const = 0;
};

// The photo library as the image files (PNG, JPEG) of a folder; no camera.
class FolderImagePickerSource : public ImagePickerSource {
 public:
  explicit FolderImagePickerSource(std::string folder) : folder_(std::move(folder)) {}
  bool isSourceTypeAvailable(ImagePickerControllerSourceType type) const override;
  std::vector<std::string> imageNames(ImagePickerControllerSourceType type) const override;
  graphics::Image imageNamed(ImagePickerControllerSourceType type, const std::string& name) const override;

 private:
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
  // $COURIER_PHOTO_LIBRARY (else ~/Pictures). Null restores the default.
  static void setSource(std::shared_ptr<ImagePickerSource> source);
  static std::shared_ptr<ImagePickerSource> source();

  ImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerControllerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool value) { allowsEditing_ = value; }
  // Not owned.
  ImagePickerControllerDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The list of pictures (for tests: tap a row to pick it).
  std::shared_ptr<TableView> tableView() const { return table_; }
  // The cancel button's action.
  void cancel();
  // Picks the picture of `name` as a tap on its row does.
  void pickImageNamed(const std::string& name);

  void loadView() override;
  void viewWillAppear(bool animated) override;

 private:
  class ListSource;
  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::shared_ptr<TableView> table_;
  std::shared_ptr<ListSource> list_;
  std::shared_ptr<class Toolbar> toolbar_;
};

}  // namespace platform::ui
