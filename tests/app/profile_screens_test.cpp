// The profile, nickname and password screens against the stand-in service.
#include <gtest/gtest.h>

#include <cmath>

#include "app/rv_change_nickname_controller.h"
#include "app/rv_change_pwd_controller.h"
#include "app/platform_services.h"
#include "app/rv_my_datum_controller.h"
#include "app/rv_global_config.h"
#include "app/rv_records.h"
#include "app/rv_stored_credentials.h"
#include "app/rv_text_field.h"
#include "platform/base/base64.h"
#include "platform/device/capture_device.h"
#include "platform/capture_ui/capture_image_picker_source.h"
#include "platform/device/frame_source_file.h"
#include "platform/device/pixel_buffer_conversions.h"
#include "platform/ui/controllers/action_sheet.h"
#include "platform/ui/controllers/image_editing_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/controls/text_field.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/app/screen_driver.h"

namespace courier::app::testing {
namespace {

using ui::IndexPath;
using ui::ImagePickerControllerSourceType;

// A picture of pseudo-random grey pixels: its JPEG is far above the size
// limit at full size.
g::Image noisyImage(int width, int height) {
  // The multiplication is done in size_t, so width times height cannot overflow int.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  // A fixed seed gives the same image on every run.
  std::uint32_t state = 12345;
  for (auto& p : pixels) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte becomes the pixel, so neighbouring
    // pixels differ and the JPEG stays large.
    state = state * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  // Gray8 takes one byte per pixel, which matches the buffer of width times height bytes.
  return g::Image::fromPixels(width, height, g::PixelFormat::Gray8, pixels.data());
}

// Fixture for the profile screen and the screens it presents. TearDown clears any image picker
// source a test installed, so the next test starts without one.
class ProfileScreensTest : public LoggedInTest {
 protected:
  void TearDown() override {
    ui::ImagePickerController::setSource(nullptr);
    LoggedInTest::TearDown();
  }
  std::shared_ptr<RVMyDatumController> openProfile() {
    return present<RVMyDatumController>();
  }
  std::string detail(RVMyDatumController& profile, long section, long row) {
    // "<no cell>" turns a missing row into a failed, readable comparison instead of a null
    // dereference.
    auto cell = profile.mainTable()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, section));
    return cell ? cell->detailTextLabel()->text() : "<no cell>";
  }
  void select(RVMyDatumController& profile, long section, long row) {
    // Calls the table delegate directly rather than tapping, then settles so any presented screen
    // is in place.
    profile.tableViewDidSelectRowAtIndexPath(*profile.mainTable(), IndexPath::indexPathForRow(row, section));
    display_->settle();
  }
  // Chooses a button of the action sheet on show by its title.
  void chooseInSheet(const std::string& title) {
    // Exactly one sheet must be showing. The button is found by its title rather than by a fixed
    // index.
    auto sheets = ui::ActionSheet::visibleActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    for (long i = 0; i < sheets[0]->numberOfButtons(); ++i) {
      if (sheets[0]->buttonTitleAtIndex(i) == title) {
        tapView(*display_, sheets[0]->buttonAtIndex(i));
        return;
      }
    }
    // Reached only when no title matched. FAIL returns from this helper, and the calling test
    // carries on.
    FAIL() << "no button " << title;
  }
  void setCourierField(const std::string& key, const Value& value) {
    // Reads the session user info, sets one key and writes the whole value back, so screens that
    // read the cache see the change.
    Value info = cyHttp::sharedCache()[kSessionUserInfo];
    info.setValue(key, value);
    cyHttp::sharedCache().setValue(kSessionUserInfo, info);
  }
};

TEST_F(ProfileScreensTest, RowsShowTheSessionAndANullNicknameStartsEmpty) {
  auto profile = openProfile();
  EXPECT_EQ(profile->navLabel()->text(), "我的资料");
  // Rows 1 to 4 of section 0 show the nickname, name, phone and ID number of the seeded session.
  EXPECT_EQ(detail(*profile, 0, 1), "小王");
  EXPECT_EQ(detail(*profile, 0, 2), "王小明");
  EXPECT_EQ(detail(*profile, 0, 3), "13800138000");
  EXPECT_EQ(detail(*profile, 0, 4), "110101199001011234");
  EXPECT_TRUE(profile->headImageURL().ends_with("/images/avatar-1001.png"));
  display_->writeSnapshot("profile_screen");

  // Value() is a null value. After the reload below, the row shows "" rather than any text form of
  // null.
  setCourierField("nickName", Value());
  // Reloaded so the rows read the changed cache.
  profile->reloadData();
  display_->settle();
  EXPECT_EQ(detail(*profile, 0, 1), "");
  // Row 1 of section 0 opens the nickname screen, which starts empty for a null nickname.
  select(*profile, 0, 1);
  auto nickname = std::dynamic_pointer_cast<RVChangeNicknameController>(profile->presentedViewController());
  ASSERT_TRUE(nickname);
  EXPECT_EQ(nickname->txtNickname()->text(), "");
}

// A refused save leaves the screen open and the cache unchanged. An accepted save closes the
// screen and updates both the cache and the profile row.
TEST_F(ProfileScreensTest, NicknameSaveStoresItAndShowsOnReturn) {
  auto profile = openProfile();
  select(*profile, 0, 1);
  auto nickname = std::dynamic_pointer_cast<RVChangeNicknameController>(profile->presentedViewController());
  ASSERT_TRUE(nickname);
  EXPECT_EQ(nickname->txtNickname()->text(), "小王");
  display_->writeSnapshot("nickname_screen");

  // The service refuses an empty nickname: the screen stays and nothing changes.
  nickname->txtNickname()->setText("");
  nickname->onSaveNickname();
  // The empty nickname is still sent, so the refusal comes from the service's reply rather than
  // from the screen.
  ASSERT_TRUE(waitForRequests("/courierController/update", 1));
  // An empty runningRequests means the reply has been handled, so the checks that follow see its
  // effect.
  ASSERT_TRUE(runUntil([&] { return nickname->runningRequests().empty(); }));
  EXPECT_EQ(profile->presentedViewController(), nickname);
  EXPECT_EQ(cyHttp::sharedCache()[kSessionUserInfo]["nickName"].stringValue(), "小王");

  nickname->txtNickname()->setText("快递小哥");
  nickname->onSaveNickname();
  ASSERT_TRUE(waitForRequests("/courierController/update", 2));
  // The second update's form carries the new nickname.
  EXPECT_EQ(pairValue(requestsTo("/courierController/update")[1]["form"], "nickName").stringValue(), "快递小哥");
  ASSERT_TRUE(runUntil([&] { return profile->presentedViewController() == nullptr; }));
  EXPECT_EQ(cyHttp::sharedCache()[kSessionUserInfo]["nickName"].stringValue(), "快递小哥");
  display_->settle();
  EXPECT_EQ(detail(*profile, 0, 1), "快递小哥") << "the profile reloads when it shows again";
}

// The camera without a device opens nothing, and cancelling sends nothing. A picked oversize image
// goes up as a single JPEG within kJPEGLimitBytes.
TEST_F(ProfileScreensTest, AvatarFromLibraryIsUploadedAsJpegAndCameraNeedsACamera) {
  auto source = std::make_shared<ui::MemoryImagePickerSource>();
  // A picture larger than the size limit allows as it stands.
  source->addImage(ImagePickerControllerSourceType::PhotoLibrary, "big", noisyImage(1200, 900));
  // The picker reads its library images from this source until TearDown clears it.
  ui::ImagePickerController::setSource(source);
  auto profile = openProfile();

  // No camera: "相机" opens nothing.
  select(*profile, 0, 0);
  chooseInSheet("相机");
  EXPECT_EQ(profile->presentedViewController(), nullptr);

  // Cancelling the picker sends nothing.
  select(*profile, 0, 0);
  chooseInSheet("相册");
  auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(profile->presentedViewController());
  ASSERT_TRUE(picker);
  // cancel dismisses the picker, and the wait makes sure it has gone before the sheet is opened
  // again.
  picker->cancel();
  ASSERT_TRUE(runUntil([&] { return profile->presentedViewController() == nullptr; }));

  select(*profile, 0, 0);
  chooseInSheet("相册");
  picker = std::dynamic_pointer_cast<ui::ImagePickerController>(profile->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType(), ImagePickerControllerSourceType::PhotoLibrary);
  picker->pickImageNamed("big");
  ASSERT_TRUE(waitForRequests("/courierController/update", 1));
  // Each files entry is an array. It holds the field name, the file name, the content type and the
  // byte size, then the payload as hex from index 4 and as base64 from index 5.
  const Value files = requestsTo("/courierController/update")[0]["files"];
  ASSERT_EQ(files.count(), 1u);
  EXPECT_EQ(files[0][0].stringValue(), "file");
  EXPECT_EQ(files[0][1].stringValue(), "0.jpg");
  EXPECT_EQ(files[0][2].stringValue(), "application/octet-stream");
  EXPECT_GT(files[0][3].integerValue(), 0);
  // The full-size noise image encodes above the limit, so a size within kJPEGLimitBytes shows the
  // upload was reduced.
  EXPECT_LE(files[0][3].integerValue(), static_cast<long long>(kJPEGLimitBytes));
  EXPECT_TRUE(files[0][4].stringValue().starts_with("ffd8ff")) << "a JPEG";
  // The new address contains "/images/avatar-1001-" followed by a part taken from the reply.
  // Waiting for it confirms the cache took the reply.
  ASSERT_TRUE(runUntil([&] {
    return cyHttp::sharedCache()[kSessionUserInfo]["headImg"].stringValue().find("/images/avatar-1001-") !=
           std::string::npos;
  }));
  // The profile must be showing again before layout, so its head row is configured from the
  // updated cache.
  ASSERT_TRUE(runUntil([&] { return profile->isViewVisible(); }));
  // Forces the table to lay out its cells now, so headImageURL is read after the head row has been
  // configured.
  profile->mainTable()->layoutIfNeeded();
  EXPECT_EQ(profile->headImageURL(), cyHttp::sharedCache()[kSessionUserInfo]["headImg"].stringValue())
      << "the head row shows the new address";
}

// "相机" as the application wires it at start-up: the picker shows the
// camera live and its shutter uploads the picture in view as a JPEG; without
// a camera the row does nothing.
TEST_F(ProfileScreensTest, CameraOfTheRunningApplicationReplacesTheAvatarWithThePictureInView) {
  namespace device = platform::device;
  // Wires "相机" as start-up does. The provider below then decides whether a device exists.
  installPlatformServices();
  std::shared_ptr<device::CaptureDevice> camera;
  // The provider captures camera by reference, so it returns null until camera is assigned.
  // previous is restored at the end.
  auto previous = device::CaptureDevice::setDefaultDeviceProvider([&camera] { return camera; });
  auto profile = openProfile();
  select(*profile, 0, 0);
  chooseInSheet("相机");
  EXPECT_EQ(profile->presentedViewController(), nullptr) << "no camera: nothing opens";

  // A stand-in camera showing orange.
  const g::Image orange = RVGlobalConfig::imageWithColor(g::Color{1, 0.5, 0, 1}, {640, 480});
  // The frame is converted once, and the lambda returns that same buffer for every frame index at
  // 30 frames per second.
  auto picture = device::pixelBufferFromImage(orange);
  device::FileFrameSource::Options options;
  options.framesPerSecond = 30;
  camera = std::make_shared<device::CaptureDevice>(
      std::make_shared<device::FileFrameSource>([picture](std::uint64_t) { return picture; }, options),
      "test camera");
  select(*profile, 0, 0);
  chooseInSheet("相机");
  auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(profile->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType(), ImagePickerControllerSourceType::Camera);
  ASSERT_TRUE(picker->cameraView()) << "the camera shows live";
  // centreOf gives point coordinates while the snapshot is in pixels, so they are multiplied by
  // its scale. For example, point 160 at scale 2 reads pixel 320.
  const g::Point inView = centreOf(picker->cameraView());
  g::Color shown;
  // Frames reach the screen through the preview's own conversion: wait for
  // the picture rather than for the first frame.
  EXPECT_TRUE(runUntil([&] {
    display_->settle();
    const g::Image shot = display_->snapshot();
    shown = shot.pixelColor(static_cast<int>(inView.x * shot.scale()), static_cast<int>(inView.y * shot.scale()));
    // Orange is red 1 and green 0.5. The tolerances allow for colour conversion on the way to the
    // screen.
    return shown.red > 0.9 && std::abs(shown.green - 0.5) < 0.1;
  })) << "the picker shows the camera's picture: " << shown.red << " " << shown.green;
  display_->writeSnapshot("camera_picker");
  // takePicture gives a null image until a frame has arrived, so waiting keeps the shutter from
  // capturing nothing.
  ASSERT_TRUE(runUntil([&] { return !picker->cameraView()->takePicture().isNull(); }));

  tapView(*display_, picker->shutterButton());
  // The review step: the photo to keep or take again; nothing is sent yet.
  auto review = picker->editingView();
  ASSERT_TRUE(review) << "the shutter shows the photo for review";
  EXPECT_EQ(review->leadingButton()->titleForState(ui::kControlStateNormal), "重拍");
  EXPECT_EQ(review->trailingButton()->titleForState(ui::kControlStateNormal), "使用照片");
  display_->settle();
  display_->writeSnapshot("camera_review");
  // The leading button goes back to live capture without sending anything.
  tapView(*display_, review->leadingButton());
  EXPECT_FALSE(picker->editingView()) << "重拍 goes back to the camera";
  tapView(*display_, picker->shutterButton());
  ASSERT_TRUE(picker->editingView());
  tapView(*display_, picker->editingView()->trailingButton());
  ASSERT_TRUE(waitForRequests("/courierController/update", 1));
  const Value files = requestsTo("/courierController/update")[0]["files"];
  ASSERT_EQ(files.count(), 1u);
  EXPECT_EQ(files[0][1].stringValue(), "0.jpg");
  // Index 5 holds the file bytes as base64. Decoding them and then the image checks the content
  // actually sent.
  const auto jpeg = platform::base::base64Decode(files[0][5].stringValue());
  ASSERT_TRUE(jpeg);
  const g::Image sent = g::Image::decode(*jpeg);
  ASSERT_FALSE(sent.isNull()) << "a JPEG";
  // The 640 by 480 frame arrives as 480 by 640, so width and height are swapped to show the
  // picture upright.
  EXPECT_EQ(sent.pixelWidth(), 480) << "upright, as the person saw it, and whole: the picture as picked";
  EXPECT_EQ(sent.pixelHeight(), 640);
  // (240, 320) is the centre of a 480 by 640 image, away from the edges.
  const g::Color middle = sent.pixelColor(240, 320);
  EXPECT_GT(middle.red, 0.9);
  EXPECT_NEAR(middle.green, 0.5, 0.1);
  EXPECT_LT(middle.blue, 0.1);
  ASSERT_TRUE(runUntil([&] { return profile->presentedViewController() == nullptr; }));
  ASSERT_TRUE(runUntil([&] {
    return cyHttp::sharedCache()[kSessionUserInfo]["headImg"].stringValue().find("/images/avatar-1001-") !=
           std::string::npos;
  })) << "the reply's address is the new avatar";
  // This fixture's TearDown resets neither the device provider nor the URL opener that
  // installPlatformServices set, so the test restores both itself.
  device::CaptureDevice::setDefaultDeviceProvider(previous);
  ui::Application::sharedApplication().setURLOpener(nullptr);
}

TEST_F(ProfileScreensTest, PasswordChangeNeedsEqualNewFieldsAndUpdatesTheStoredPassword) {
  // Stores the seed password, so the update can be seen replacing it in the stored credentials.
  RVStoredCredentials::store("13800138000", "123456");
  auto profile = openProfile();
  select(*profile, 1, 0);
  auto change = std::dynamic_pointer_cast<RVChangePwdController>(profile->presentedViewController());
  ASSERT_TRUE(change);
  ASSERT_TRUE(runUntil([&] { return change->isViewVisible(); }));
  display_->writeSnapshot("change_password_screen");

  typeInto(*display_, change->txtNewPwd1(), "12345678901234567890");
  // Twenty digits are typed and only the first 16 are kept.
  EXPECT_EQ(change->txtNewPwd1()->text(), "1234567890123456") << "at most 16 characters";

  const struct {
    const char* name;
    const char* first;
    const char* second;
  } refused[] = {{"empty first, filled confirmation", "", "abcdef"}, {"different", "abcdef", "abcdeg"}};
  for (const auto& c : refused) {
    // A valid old password in every case means only the check on the new fields can refuse.
    change->txtOldPwd()->setText("123456");
    change->txtNewPwd1()->setText(c.first);
    change->txtNewPwd2()->setText(c.second);
    change->onFinishSetting();
    display_->settle();
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{"请确认密码输入一致"}) << c.name;
  }
  drainMain(0.2);
  // No updatePwd request after 0.2 seconds of main-loop time shows that both refused attempts
  // stopped before the network.
  EXPECT_TRUE(requestsTo("/courierController/updatePwd").empty());

  change->txtNewPwd1()->setText("abcdef");
  change->txtNewPwd2()->setText("abcdef");
  change->onFinishSetting();
  ASSERT_TRUE(waitForRequests("/courierController/updatePwd", 1));
  const Value sent = requestsTo("/courierController/updatePwd")[0];
  // The form sends the old password as "pwd" and the new one as "newpwd".
  EXPECT_EQ(pairValue(sent["form"], "pwd").stringValue(), "123456");
  EXPECT_EQ(pairValue(sent["form"], "newpwd").stringValue(), "abcdef");
  // The fields are cleared only after success, so waiting for the old field also waits for the
  // reply.
  ASSERT_TRUE(runUntil([&] { return change->txtOldPwd()->text().empty(); }));
  EXPECT_TRUE(change->txtNewPwd1()->text().empty());
  EXPECT_TRUE(change->txtNewPwd2()->text().empty());
  EXPECT_EQ(profile->presentedViewController(), change) << "the screen stays open";
  auto stored = RVStoredCredentials::load();
  ASSERT_TRUE(stored);
  // A successful change also replaces the stored password with the new one.
  EXPECT_EQ(stored->password, "abcdef");

  // Back to the seed password for the other tests.
  change->txtOldPwd()->setText("abcdef");
  change->txtNewPwd1()->setText("123456");
  change->txtNewPwd2()->setText("123456");
  change->onFinishSetting();
  // The second request carries the seed password back, and the wait below holds until its reply
  // has cleared the fields.
  ASSERT_TRUE(waitForRequests("/courierController/updatePwd", 2));
  ASSERT_TRUE(runUntil([&] { return change->txtOldPwd()->text().empty(); }));
}

}  // namespace
}  // namespace courier::app::testing
