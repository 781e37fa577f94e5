/*
 * Checks how map images and the embedded certificate are read: embedded images at a given scale,
 * images found by name in a resource bundle under the main resource path, and the report given
 * when that bundle is absent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/services/dz_resource_reader.h"
#include "platform/base/bundle.h"
#include "platform/graphics/context.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/threads/run_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

class ResourceReaderTest : public ::testing::Test {
 protected:
  // Clears the resource path a test may set, so a later test does not find this test's temporary
  // bundle.
  void TearDown() override { platform::base::Bundle::setMainResourcePath(""); }
  courier::testing::TempDir resources_{"map-resources"};
};

TEST_F(ResourceReaderTest, EmbeddedLogoAtBothScales) {
  const auto logo2x = DZResourceReader::logoImage(2.0);
  ASSERT_FALSE(logo2x.isNull());
  // At scale 2 the image is 244 pixels wide, but its size in points is 244 / 2 = 122, the same as
  // the scale-1 image.
  EXPECT_EQ(logo2x.pixelWidth(), 244);
  EXPECT_EQ(logo2x.size(), platform::graphics::makeSize(122, 29));
  const auto logo = DZResourceReader::embeddedImageNamed("duzezori", 1.0);
  EXPECT_EQ(logo.pixelWidth(), 122);
  EXPECT_EQ(logo.size(), platform::graphics::makeSize(122, 29));

  {
    courier::testing::LogCapture log;
    EXPECT_TRUE(DZResourceReader::embeddedImageNamed("nothing", 1.0).isNull());
    // A missing embedded image gives a null image and exactly one log line.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Could not find an embedded image for nothing"}));
  }
}

TEST_F(ResourceReaderTest, BundleImagesByName) {
  // A bundle holding one image in its images folder, drawn here.
  platform::graphics::Context context(platform::graphics::makeSize(4, 6));
  const auto png = context.makeImage().encodePNG();
  resources_.writeFile("DIru.bundle/images/pin@2x.png", std::string(png.begin(), png.end()));
  platform::base::Bundle::setMainResourcePath(resources_.path());

  DZResourceReader reader;
  ASSERT_TRUE(reader.bundlePath());
  const auto pin = reader.imageNamed("pin");
  ASSERT_FALSE(pin.isNull());
  // The PNG is 4 by 6 pixels, so at scale 2 its size in points is 2 by 3.
  EXPECT_EQ(pin.size(), platform::graphics::makeSize(2, 3)) << "the @2x variant at scale 2";
  EXPECT_TRUE(reader.imageNamed(std::nullopt).isNull());
  EXPECT_TRUE(reader.imageNamed("missing").isNull());
  // A name that climbs out of the images folder is refused, even though it leads back to an
  // existing file.
  EXPECT_TRUE(reader.imageNamed("../DIru.bundle/images/pin").isNull());
}

TEST_F(ResourceReaderTest, MissingBundleIsReportedAndGivesNoImages) {
  platform::base::Bundle::setMainResourcePath(resources_.path());
  courier::testing::LogCapture log;
  DZResourceReader reader;
  EXPECT_FALSE(reader.bundlePath());
  EXPECT_TRUE(reader.imageNamed("pin").isNull());
  // The missing bundle is logged with a prefix and also shown as an alert, which appears only
  // after the main loop runs, for up to 10 seconds.
  EXPECT_EQ(log.lines, (std::vector<std::string>{std::string("[VIVurOzu] ") + kDZMissingBundleMessage}));

  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil(
      [] { return !platform::ui::AlertView::visibleAlertViews().empty(); }, 10));
  auto alert = platform::ui::AlertView::visibleAlertViews().front();
  EXPECT_EQ(alert->title(), kDZMissingBundleMessage);
  EXPECT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  // Dismissing the alert keeps it from showing up in later tests.
  alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(ResourceReaderTest, EmbeddedCertificateDecodes) {
  const auto der = DZResourceReader::publicKeyData();
  ASSERT_GT(der.size(), 500u);
  EXPECT_EQ(der[0], 0x30) << "a DER sequence";
}

}  // namespace
}  // namespace courier::map
