/*
 * Checks the kw_ shorthand accessors on a scroll view. Each setter must change only its own inset,
 * offset, content-size or frame component and leave the others as they were.
 */
#include <gtest/gtest.h>

#include "platform/ui/content_views/scroll_view.h"
#include "refresh_fixture.h"
#include "ui/refresh/kw_extension.h"

namespace courier::refresh {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;
using testing::RefreshTest;

using ExtensionTest = RefreshTest;

TEST_F(ExtensionTest, EachSetterChangesOneComponent) {
  auto scroll = ui::View::create<ui::ScrollView>(g::makeRect(1, 2, 3, 4));
  scroll->setContentInset({64, 0, 10, 0});
  kw_setInsetB(*scroll, 54);
  EXPECT_EQ(scroll->contentInset(), (g::EdgeInsets{64, 0, 54, 0}));
  kw_setInsetT(*scroll, 1);
  kw_setInsetL(*scroll, 2);
  kw_setInsetR(*scroll, 4);
  EXPECT_EQ(scroll->contentInset(), (g::EdgeInsets{1, 2, 54, 4}));
  // 1 + 2 + 54 + 4 = 61.
  EXPECT_EQ(kw_insetT(*scroll) + kw_insetL(*scroll) + kw_insetB(*scroll) + kw_insetR(*scroll), 61);

  kw_setOffsetY(*scroll, -30);
  kw_setOffsetX(*scroll, 5);
  // Each offset setter keeps the other coordinate.
  EXPECT_EQ(scroll->contentOffset(), (g::Point{5, -30}));
  kw_setContentSizeH(*scroll, 900);
  kw_setContentSizeW(*scroll, 320);
  EXPECT_EQ(scroll->contentSize(), (g::Size{320, 900}));
  EXPECT_EQ(kw_contentSizeH(*scroll), 900);

  kw_setX(*scroll, 10);
  kw_setH(*scroll, 40);
  // x and height change, while y 2 and width 3 stay from the initial frame.
  EXPECT_EQ(scroll->frame(), g::makeRect(10, 2, 3, 40));
  kw_setY(*scroll, 20);
  kw_setW(*scroll, 30);
  EXPECT_EQ(scroll->frame(), g::makeRect(10, 20, 30, 40));
  kw_setOrigin(*scroll, {7, 8});
  kw_setSize(*scroll, {9, 11});
  EXPECT_EQ(kw_origin(*scroll), (g::Point{7, 8}));
  EXPECT_EQ(kw_size(*scroll), (g::Size{9, 11}));
}

}  // namespace
}  // namespace courier::refresh
