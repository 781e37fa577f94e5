#include <gtest/gtest.h>

#include <vector>

#include "controls_fixture.h"
#include "platform/ui/controllers/image_picker_controller.h"
#include "platform/ui/controls/table_view.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

class PickRecorder : public ImagePickerControllerDelegate {
 public:
  std::vector<graphics::Image> picked;
  int cancels = 0;
  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                         const ImagePickerMediaInfo& info) override {
    EXPECT_EQ(info.mediaType, kMediaTypeImage);
    picked.push_back(info.originalImage);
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

}  // namespace
}  // namespace platform::ui
