#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/controllers/image_editing_view.h"
#include "platform/ui/controllers/image_picker_controller.h"
#include "platform/ui/controllers/photo_library_folder.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "tests/support/artifacts.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

class PickRecorder : public ImagePickerControllerDelegate {
 public:
  std::vector<graphics::Image> picked;
  std::vector<graphics::Image> edited;
  int cancels = 0;
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                         const ImagePickerMediaInfo& info) override {
    EXPECT_EQ(info.mediaType, kMediaTypeImage);
    picked.push_back(info.originalImage);
    edited.push_back(info.editedImage);
    picker.dismissViewController(false);
  }
  void imagePickerControllerDidCancel(ImagePickerController& picker) override {
    ++cancels;
    picker.dismissViewController(false);
  }
};

class ImagePickerTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    source_ = std::make_shared<MemoryImagePickerSource>();
    std::vector<std::uint8_t> px(8 * 6 * 4, 200);
    source_->addImage(ImagePickerControllerSourceType::PhotoLibrary, "avatar.png",
                      graphics::Image::fromPixels(8, 6, graphics::PixelFormat::RGBA8, px.data()));
    ImagePickerController::setSource(source_);
    screen_ = ViewController::create<ViewController>();
    window_->setRootViewController(screen_);
  }
  void TearDown() override {
    ImagePickerController::setSource(nullptr);
    ControlsTest::TearDown();
  }
  std::shared_ptr<MemoryImagePickerSource> source_;
  std::shared_ptr<ViewController> screen_;
};

TEST_F(ImagePickerTest, CameraIsUnavailableWithoutOne) {
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
}

TEST_F(ImagePickerTest, TappingAThumbnailHandsItsPictureToTheDelegate) {
  // Six pictures of their own colours: two rows of the grid.
  source_ = std::make_shared<MemoryImagePickerSource>();
  for (int i = 0; i < 6; ++i) {
    std::vector<std::uint8_t> px(80 * 60 * 4, 255);
    for (std::size_t p = 0; p < px.size(); p += 4) px[p] = static_cast<std::uint8_t>(40 * i);
    source_->addImage(ImagePickerControllerSourceType::PhotoLibrary, "photo" + std::to_string(i) + ".png",
                      graphics::Image::fromPixels(80, 60, graphics::PixelFormat::RGBA8, px.data()));
  }
  ImagePickerController::setSource(source_);
  auto recorder = std::make_shared<PickRecorder>();
  auto picker = ViewController::create<ImagePickerController>();
  picker->setDelegate(recorder);
  screen_->presentViewController(picker, false);
  display_->step(0.5);
  ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 2);
  const graphics::Rect fifth = picker->thumbnailRectInWindow(5);
  display_->step(0.1);
  const graphics::Image shot = display_->snapshot();
  const graphics::Point middle = graphics::center(fifth);
  const graphics::Color shown =
      shot.pixelColor(static_cast<int>(middle.x * shot.scale()), static_cast<int>(middle.y * shot.scale()));
  EXPECT_NEAR(shown.red, 200.0 / 255, 0.02) << "the thumbnail shows the picture itself";
  EXPECT_NEAR(shown.green, 1.0, 0.02);
  display_->tap(middle);
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_EQ(recorder->picked.front().size(), graphics::makeSize(80, 60));
  EXPECT_NEAR(recorder->picked.front().pixelColor(1, 1).red, 200.0 / 255, 0.002);
  EXPECT_FALSE(screen_->presentedViewController());
}

TEST_F(ImagePickerTest, CancelSendsNothingButTheCancel) {
  auto recorder = std::make_shared<PickRecorder>();
  auto picker = ViewController::create<ImagePickerController>();
  picker->setDelegate(recorder);
  screen_->presentViewController(picker, false);
  display_->step(0.5);
  picker->cancel();
  EXPECT_EQ(recorder->cancels, 1);
  EXPECT_TRUE(recorder->picked.empty());
}


// A picture: its left half red, its right half blue.
graphics::Image halves(int width, int height) {
  std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * 4, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
      p[x < width / 2 ? 0 : 2] = 255;
      p[3] = 255;
    }
  }
  return graphics::Image::fromPixels(width, height, graphics::PixelFormat::RGBA8, px.data());
}

bool isRed(const graphics::Color& c) { return c.red > 0.9 && c.blue < 0.1; }

// With editing allowed a chosen picture is shown in a square frame: 取消 goes
// back to the grid, a drag moves the picture and a pinch scales it, 选取 hands
// on the picture as picked and the part inside the square.
TEST_F(ImagePickerTest, AChosenPictureIsFramedMovedAndScaledBeforeItIsPicked) {
  source_ = std::make_shared<MemoryImagePickerSource>();
  source_->addImage(ImagePickerControllerSourceType::PhotoLibrary, "wide.png", halves(200, 100));
  ImagePickerController::setSource(source_);
  auto recorder = std::make_shared<PickRecorder>();
  auto picker = ViewController::create<ImagePickerController>();
  picker->setDelegate(recorder);
  picker->setAllowsEditing(true);
  screen_->presentViewController(picker, false);
  display_->step(0.5);

  picker->pickImageNamed("wide.png");
  auto review = picker->editingView();
  ASSERT_TRUE(review);
  EXPECT_TRUE(recorder->picked.empty()) << "nothing is handed on before 选取";
  EXPECT_EQ(review->leadingButton()->titleForState(kControlStateNormal), "取消");
  EXPECT_EQ(review->trailingButton()->titleForState(kControlStateNormal), "选取");
  // The picture just covers the square: its middle half is inside.
  EXPECT_EQ(review->cropRectInImage(), graphics::makeRect(50, 0, 100, 100));
  display_->tap(graphics::center(review->leadingButton()->convertRectTo(review->leadingButton()->bounds(), nullptr)));
  EXPECT_FALSE(picker->editingView()) << "取消 goes back to the pictures";
  EXPECT_TRUE(recorder->picked.empty());
  EXPECT_EQ(recorder->cancels, 0);

  picker->pickImageNamed("wide.png");
  review = picker->editingView();
  ASSERT_TRUE(review);
  const graphics::Rect square = review->convertRectTo(review->cropSquare(), nullptr);
  const graphics::Point middle = graphics::center(square);
  // Dragged right as far as it goes: the left edge of the picture meets the square's.
  display_->drag(middle, {middle.x + 300, middle.y});
  EXPECT_EQ(review->cropRectInImage(), graphics::makeRect(0, 0, 100, 100));
  // Pinched to twice the size about the square's middle.
  display_->pinch(middle, 60, 120);
  const graphics::Rect zoomed = review->cropRectInImage();
  EXPECT_NEAR(zoomed.size.width, 50, 2);
  EXPECT_EQ(zoomed.size.width, zoomed.size.height);
  display_->step(0.1);
  display_->writeSnapshot("image_picker_square_frame");
  const graphics::Image shot = display_->snapshot();
  const auto shown = [&](graphics::Point p) {
    return shot.pixelColor(static_cast<int>(p.x * shot.scale()), static_cast<int>(p.y * shot.scale()));
  };
  EXPECT_TRUE(isRed(shown({square.origin.x + 10, middle.y}))) << "the picture shows in the frame";
  const graphics::Color outside = shown({middle.x, square.origin.y - 20});
  EXPECT_LT(outside.red + outside.blue, 0.9) << "outside the frame is dimmed";

  display_->tap(graphics::center(review->trailingButton()->convertRectTo(review->trailingButton()->bounds(), nullptr)));
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_EQ(recorder->picked[0].size(), graphics::makeSize(200, 100)) << "the original is the picture as picked";
  const graphics::Image& edited = recorder->edited[0];
  ASSERT_FALSE(edited.isNull());
  EXPECT_EQ(edited.pixelWidth(), edited.pixelHeight());
  EXPECT_EQ(edited.pixelWidth(), static_cast<int>(zoomed.size.width));
  EXPECT_TRUE(isRed(edited.pixelColor(1, edited.pixelHeight() / 2)));
}

// A camera view that shows nothing and takes a fixed picture.
class StillCamera : public ImagePickerCameraView {
 public:
  int starts = 0, stops = 0;
  // Stored on its side, as a camera's frames are: shown upright 48 x 64.
  graphics::Image picture = halves(64, 48).withOrientation(graphics::ImageOrientation::Right);
  void startCamera() override { ++starts; }
  void stopCamera() override { ++stops; }
  graphics::Image takePicture() override { return picture; }
};

class CameraSource : public MemoryImagePickerSource {
 public:
  mutable std::shared_ptr<StillCamera> camera;
  std::shared_ptr<ImagePickerCameraView> makeCameraView(const graphics::Rect& frame) const override {
    camera = View::create<StillCamera>(frame);
    return camera;
  }
  bool isSourceTypeAvailable(ImagePickerControllerSourceType) const override { return true; }
};

TEST_F(ImagePickerTest, AfterTheShutterThePhotoIsRetakenOrUsed) {
  auto source = std::make_shared<CameraSource>();
  ImagePickerController::setSource(source);
  auto recorder = std::make_shared<PickRecorder>();
  auto picker = ViewController::create<ImagePickerController>();
  picker->setDelegate(recorder);
  picker->setAllowsEditing(true);
  picker->setSourceType(ImagePickerControllerSourceType::Camera);
  screen_->presentViewController(picker, false);
  display_->step(0.5);
  ASSERT_TRUE(source->camera);
  EXPECT_EQ(source->camera->starts, 1);

  picker->takePicture();
  auto review = picker->editingView();
  ASSERT_TRUE(review);
  EXPECT_EQ(review->leadingButton()->titleForState(kControlStateNormal), "重拍");
  EXPECT_EQ(review->trailingButton()->titleForState(kControlStateNormal), "使用照片");
  EXPECT_EQ(source->camera->stops, 1) << "the camera rests while the photo is reviewed";
  EXPECT_TRUE(recorder->picked.empty());
  display_->tap(graphics::center(review->leadingButton()->convertRectTo(review->leadingButton()->bounds(), nullptr)));
  EXPECT_FALSE(picker->editingView());
  EXPECT_EQ(source->camera->starts, 2) << "重拍: the camera again";

  picker->takePicture();
  review = picker->editingView();
  ASSERT_TRUE(review);
  display_->tap(graphics::center(review->trailingButton()->convertRectTo(review->trailingButton()->bounds(), nullptr)));
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_EQ(recorder->picked[0].size(), graphics::makeSize(48, 64));
  // The square of the upright picture: its middle, across both halves
  // (turned a quarter, the red half is on top).
  EXPECT_EQ(review->cropRectInImage(), graphics::makeRect(0, 8, 48, 48));
  const graphics::Image& edited = recorder->edited[0];
  EXPECT_EQ(edited.pixelWidth(), 48);
  EXPECT_EQ(edited.pixelHeight(), 48);
  EXPECT_EQ(edited.size(), graphics::makeSize(48, 48));
  EXPECT_TRUE(isRed(edited.pixelColor(24, 2)));
  EXPECT_FALSE(isRed(edited.pixelColor(24, 45)));
}

// The album folder offers a picture in every format the decoder reads, and
// nothing else that lies there.
TEST(FolderImagePickerSourceTest, OffersEveryPictureFormat) {
  namespace fs = std::filesystem;
  const fs::path pictures = fs::path(courier::testing::sourceDir()) / "tests/fuzz/corpus/image_decode";
  courier::testing::TempDir folder("album");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"rgba.png", "a.png"},           {"baseline_rgb.jpg", "b.jpeg"},          {"two_frames.gif", "c.gif"},
      {"lossless.webp", "d.webp"},     {"hevc.heic", "e.HEIC"},                 {"alpha_bitfields.bmp", "f.bmp"},
      {"lzw_rgba_rotated.tif", "g.tiff"}, {"animated_disposals_loop.gif", "h.gif"}, {"not_an_image", "notes.txt"}};
  for (const auto& [from, to] : files) fs::copy_file(pictures / from, fs::path(folder.path()) / to);
  FolderImagePickerSource source(folder.path());
  auto names = source.imageNames(ImagePickerControllerSourceType::PhotoLibrary);
  std::sort(names.begin(), names.end());  // the order is the next test's
  EXPECT_EQ(names,
            (std::vector<std::string>{"a.png", "b.jpeg", "c.gif", "d.webp", "e.HEIC", "f.bmp", "g.tiff", "h.gif"}));
  for (const std::string& name : names) {
    EXPECT_FALSE(source.imageNamed(ImagePickerControllerSourceType::PhotoLibrary, name).isNull()) << name;
  }
  // An animation: a still first frame for the thumbnail, every frame once picked.
  EXPECT_FALSE(source.imageNamed(ImagePickerControllerSourceType::PhotoLibrary, "h.gif").isAnimated());
  EXPECT_EQ(source.pickedImageNamed(ImagePickerControllerSourceType::PhotoLibrary, "h.gif").images().size(), 4u);
}

// A JPEG whose Exif says when it was taken: an APP1 segment with
// DateTimeOriginal put in after the start of image.
std::string jpegTakenAt(const std::string& jpeg, const std::string& when) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto put16 = [&](unsigned v) { tiff.push_back(char(v & 0xFF)), tiff.push_back(char(v >> 8)); };
  auto put32 = [&](unsigned v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(1), put16(0x8769), put16(4), put32(1), put32(26), put32(0);  // IFD0: the Exif IFD at 26
  put16(1), put16(0x9003), put16(2), put32(20), put32(44), put32(0);  // Exif IFD: the date at 44
  tiff += when;
  tiff.push_back('\0');
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = payload.size() + 2;
  return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + payload + jpeg.substr(2);
}

// The library is the whole tree of the pictures folder, newest first: the
// time a photo was taken where its Exif says it, else the time last
// modified. Subfolders count to a depth; links are not followed (a loop
// back to the top, a link to a picture); hidden entries stay out.
TEST(FolderImagePickerSourceTest, WalksSubfoldersNewestFirst) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(courier::testing::sourceDir()) / "tests/fuzz/corpus/image_decode";
  const std::string png = courier::testing::readFile((corpus / "rgba.png").string());
  const std::string jpeg = courier::testing::readFile((corpus / "baseline_rgb.jpg").string());
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  courier::testing::TempDir folder("album-tree");
  auto at = [](int year) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 12, tm.tm_isdst = -1;
    return std::mktime(&tm);
  };
  auto put = [&](const std::string& name, const std::string& bytes, int modifiedYear) {
    const std::string path = folder.writeFile(name, bytes);
    const struct timespec times[2] = {{at(modifiedYear), 0}, {at(modifiedYear), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << name;
  };
  put("top-2020.png", png, 2020);
  put("Screenshots/shot-2024.png", png, 2024);
  put("Screenshots/also-2024.png", png, 2024);
  // Imported in 2025, taken in 2019: the Exif date counts.
  put("2019/06/taken-2019.jpg", jpegTakenAt(jpeg, "2019:06:01 12:00:00"), 2025);
  // A blank Exif date (as some cameras write): the file's time counts.
  put("2019/06/blank-date-2022.jpg", jpegTakenAt(jpeg, "    :  :     :  :  "), 2022);
  put("a/b/c/d/depth-four-2021.png", png, 2021);
  put("a/b/c/d/e/too-deep-2026.png", png, 2026);
  put(".thumbnails/hidden-2026.png", png, 2026);
  put("notes-2026.txt", "not a picture", 2026);
  fs::create_directory_symlink(folder.path(), folder.file("Screenshots/loop"));
  fs::create_symlink(folder.file("top-2020.png"), folder.file("link-2020.png"));

  FolderImagePickerSource source(folder.path());
  const auto names = source.imageNames(ImagePickerControllerSourceType::PhotoLibrary);
  EXPECT_EQ(names, (std::vector<std::string>{"Screenshots/also-2024.png", "Screenshots/shot-2024.png",
                                             "2019/06/blank-date-2022.jpg", "a/b/c/d/depth-four-2021.png",
                                             "top-2020.png", "2019/06/taken-2019.jpg"}));
  for (const std::string& name : names) {
    EXPECT_FALSE(source.imageNamed(ImagePickerControllerSourceType::PhotoLibrary, name).isNull()) << name;
  }
  // Only what the walk could list is read: nothing through a link, nothing
  // outside the folder or below the depth.
  for (const char* name : {"Screenshots/loop/top-2020.png", "link-2020.png", "Screenshots/../top-2020.png",
                           "a/b/c/d/e/too-deep-2026.png", "/etc/hostname.png", "./top-2020.png"}) {
    EXPECT_TRUE(source.imageNamed(ImagePickerControllerSourceType::PhotoLibrary, name).isNull()) << name;
  }
  // Past the count, the newest stay.
  PhotoLibraryLimits limits;
  limits.pictures = 2;
  EXPECT_EQ(photoLibraryPictures(folder.path(), limits),
            (std::vector<std::string>{"Screenshots/also-2024.png", "Screenshots/shot-2024.png"}));
}

// The album is the desktop's pictures folder, as the XDG user folders file
// names it, before ~/Pictures; COURIER_PHOTO_LIBRARY before both. GLib reads
// that file once per process, so each case asks in a fresh one.
TEST(PhotoLibraryFolderTest, FollowsTheDesktopsPicturesFolder) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const struct {
    const char* name;
    const char* userDirs;  // nullptr: no file
    const char* libraryVariable;
    const char* expected;  // under the home
  } cases[] = {
      {"a Chinese session's folder", "XDG_PICTURES_DIR=\"$HOME/图片\"\n", nullptr, "/图片"},
      {"no user folders file", nullptr, nullptr, "/Pictures"},
      {"the folder turned off (the home itself)", "XDG_PICTURES_DIR=\"$HOME/\"\n", nullptr, "/Pictures"},
      {"the variable before the desktop", "XDG_PICTURES_DIR=\"$HOME/图片\"\n", "/Album", "/Album"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    courier::testing::TempDir home("photo-home");
    if (c.userDirs) home.writeFile(".config/user-dirs.dirs", c.userDirs);
    courier::testing::ScopedEnvironment environment;
    environment.set("HOME", home.path());
    environment.set("XDG_CONFIG_HOME", home.path() + "/.config");
    if (c.libraryVariable) {
      environment.set("COURIER_PHOTO_LIBRARY", home.path() + c.libraryVariable);
    } else {
      environment.unset("COURIER_PHOTO_LIBRARY");
    }
    // The fresh process runs this test again up to here, with a home of its
    // own: it checks the answer itself.
    EXPECT_EXIT(
        {
          const std::string folder = photoLibraryFolder();
          std::fprintf(stderr, "album: %s\n", folder.c_str());
          const bool expected = folder == home.path() + c.expected;
          std::error_code ignored;
          std::filesystem::remove_all(home.path(), ignored);
          std::_Exit(expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "album: ");
  }
}

}  // namespace
}  // namespace platform::ui
