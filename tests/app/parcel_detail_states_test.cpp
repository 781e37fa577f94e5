// The parcel detail screen for each parcel status: the state text in the
// band and in the details, the state icon beside it, and a resend button that
// only a parcel not yet picked up may use (teal), grey and inert otherwise.
#include <gtest/gtest.h>

#include "app/rv_package_detail_contoller.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "tests/app/logged_in_fixture.h"

namespace courier::app::testing {
namespace {

using ParcelDetailStatesTest = LoggedInTest;

TEST_F(ParcelDetailStatesTest, EachStatusShowsItsTextIconAndResendButton) {
  const struct {
    int status;
    const char* text;
    const char* icon;  // null: none
    bool mayResend;
  } cases[] = {
      {1, "未取件", "loading_icon", true},
      {2, "已取件", "takeing_icon", false},
      {3, "回收件", "recycling_icon", false},
      {7, "未知", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto detail = ui::ViewController::create<RVPackageDetailContoller>();
    detail->setPackageInfo(Value::dictionary({{"status", c.status},
                                              {"receiverPhoneNumber", "13800000001"},
                                              {"expressId", 5},
                                              {"authCode", "a1"}}));
    root_->presentViewController(detail, false);
    display_->settle();
    EXPECT_EQ(detail->lblState()->text(), c.text);
    EXPECT_EQ(detail->panel().state->text(), c.text) << "the delivery state repeats the band's text";
    if (c.icon) {
      EXPECT_TRUE(samePicture(detail->imgStateFlag()->image(), g::Image::named(c.icon)));
      EXPECT_DOUBLE_EQ(g::maxX(detail->imgStateFlag()->frame()) + 5, detail->lblState()->frame().origin.x)
          << "the icon sits 5 points left of the text";
    } else {
      EXPECT_TRUE(detail->imgStateFlag()->image().isNull());
    }
    EXPECT_EQ(detail->resendBtn()->isEnabled(), c.mayResend);
    EXPECT_EQ(detail->resendBtn()->backgroundColor(), std::optional<g::Color>(c.mayResend ? kColorTeal : kColorDisabledGrey));
    EXPECT_EQ(detail->resendBtn()->currentTitle(), "重发消息");
    if (c.status == 2) display_->writeSnapshot("parcel_detail_picked_up");

    const auto button = detail->resendBtn();
    display_->tap(button->convertPointTo(g::center(button->bounds()), nullptr));
    // A request shows the HUD the moment it is sent.
    EXPECT_EQ(hud()->isVisible(), c.mayResend) << "a tap sends only when it may";
    if (c.mayResend) {
      ASSERT_TRUE(waitForRequests(kSendPhoneMsgURI, 1));
    }
    ASSERT_TRUE(runUntil([&] { return detail->runningRequests().empty(); }));
    detail->dismissViewController(false);
    display_->settle();
    hud()->forceCleanup();
  }
  EXPECT_EQ(requestsTo(kSendPhoneMsgURI).size(), 1u);
}

}  // namespace
}  // namespace courier::app::testing
