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

TEST_F(ImagePickerTest, TappingAPictureHandsItToTheDelegate) {
  auto recorder = std::make_shared<PickRecorder>();
  auto picker = ViewController::create<ImagePickerController>();
  picker->setDelegate(recorder);
  screen_->presentViewController(picker, false);
  display_->step(0.5);
  auto table = picker->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  graphics::Rect row = table->convertRectTo(table->rectForRowAtIndexPath({0, 0}), nullptr);
  display_->tap(graphics::center(row));
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_EQ(recorder->picked.front().size(), graphics::makeSize(8, 6));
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
