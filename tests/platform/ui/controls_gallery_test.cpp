/*
 * Builds a mock screen on the fixture's root view: a teal status strip and navigation bar with a
 * white bold title, a text field with a placeholder, a rounded teal button, a grouped three-row
 * table and a grey spinner. It then snapshots the headless display, writes the snapshot to a file
 * and samples pixels. Single-pixel checks multiply point coordinates by 2 to reach pixel
 * coordinates. countPixels instead counts matching pixels over a whole area, so glyph checks hold
 * without pinning where the text lands.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "controls_fixture.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/text_field.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

constexpr graphics::Color kTeal = graphics::colorFromRGB255(102, 202, 200);
constexpr graphics::Color kScreenGrey = graphics::colorFromRGB255(236, 236, 236);

// Serves three rows in any section. p.row must stay within 0 to 2, because that is the range of
// the titles array.
class ThreeRows : public TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 3; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
    // A cell queued under "cell" is reused when the table has one; otherwise a new cell is made
    // with that identifier so that later dequeues can find it.
    auto cell = table.dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Value1, "cell");
    const char* titles[] = {"我的柜子", "扫一扫", "关于蓝驿"};
    cell->textLabel()->setText(titles[p.row]);
    cell->detailTextLabel()->setText("v1.0");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
};

// How many pixels of `image` inside `rect` (points) are close to `color`.
int countPixels(const graphics::Image& image, const graphics::Rect& rect, graphics::Color color,
                double tolerance = 0.08) {
  // The rect is in points, so its bounds are scaled to pixels and truncated, with the max edge
  // exclusive. For example, {{110, 30}, {100, 24}} at scale 2 covers x 220 to 419 and y 60 to 107,
  // which is 200 × 48 pixels.
  double s = image.scale();
  int n = 0;
  for (int y = static_cast<int>(rect.origin.y * s); y < static_cast<int>(graphics::maxY(rect) * s); ++y) {
    for (int x = static_cast<int>(rect.origin.x * s); x < static_cast<int>(graphics::maxX(rect) * s); ++x) {
      // A pixel counts when nearlyEqual accepts it at the given tolerance, which defaults to 0.08.
      if (graphics::nearlyEqual(image.pixelColor(x, y), color, tolerance)) ++n;
    }
  }
  return n;
}

TEST_F(ControlsTest, GalleryScreenRendersItsControls) {
  root_->setBackgroundColor(kScreenGrey);
  auto status = View::create<View>({{0, 0}, {320, 20}});
  status->setBackgroundColor(kTeal);
  root_->addSubview(status);
  auto nav = View::create<ImageView>({{0, 20}, {320, 44}});
  nav->setBackgroundColor(kTeal);
  nav->setUserInteractionEnabled(true);
  root_->addSubview(nav);
  auto title = View::create<Label>({{60, 2}, {200, 40}});
  title->setText("包裹详情");
  title->setTextAlignment(graphics::TextAlignment::Center);
  title->setTextColor(graphics::kWhiteColor);
  title->setFont(graphics::Font::boldSystemFont(19));
  nav->addSubview(title);

  auto field = View::create<TextField>({{0, 94}, {320, 38}});
  field->setBackgroundColor(graphics::kWhiteColor);
  field->setPlaceholder("请输入手机号码");
  field->setFont(graphics::Font::systemFont(16));
  root_->addSubview(field);

  auto login = Button::buttonWithType(ButtonType::Custom);
  login->setFrame({{10, 150}, {300, 46}});
  login->setTitle("登录", kControlStateNormal);
  login->setBackgroundColor(kTeal);
  login->layer()->setCornerRadius(3);
  login->setClipsToBounds(true);
  login->titleLabel()->setFont(graphics::Font::systemFont(19));
  root_->addSubview(login);

  auto table = TableView::create({{0, 210}, {320, 200}}, TableViewStyle::Grouped);
  auto rows = std::make_shared<ThreeRows>();
  table->setDataSource(rows);
  root_->addSubview(table);
  // Reloads only after the data source is set, so the table asks ThreeRows for its rows.
  table->reloadData();

  auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::Gray);
  spinner->setCenter({160, 450});
  root_->addSubview(spinner);
  // Animation is started so the spokes checked at the end are drawn.
  spinner->startAnimating();

  auto shot = display_->snapshot();
  auto path = display_->writeSnapshot("controls_gallery");
  EXPECT_TRUE(std::filesystem::exists(path));

  // Point (10, 30) lies in the bar (y 20 to 64) and left of the title label, which starts at x 60,
  // so it reads pixel (20, 60) of bare teal.
  EXPECT_TRUE(graphics::nearlyEqual(shot.pixelColor(2 * 10, 2 * 30), kTeal)) << "navigation bar";
  EXPECT_TRUE(graphics::nearlyEqual(shot.pixelColor(2 * 5, 2 * 5), kTeal)) << "status strip";
  // The label spans x 60 to 260 and y 22 to 62 on screen; this 100 × 24 area sits over its centred
  // text.
  EXPECT_GT(countPixels(shot, {{110, 30}, {100, 24}}, graphics::kWhiteColor, 0.15), 40)
      << "white title glyphs on the bar";
  EXPECT_GT(countPixels(shot, {{0, 100}, {150, 26}}, graphics::makeColor(0.7, 0.7, 0.72), 0.2), 20)
      << "grey placeholder glyphs";
  // The button spans x 10 to 310 and y 150 to 196; (20, 155) is clear of its 3-point corners and
  // its centred title.
  EXPECT_TRUE(graphics::nearlyEqual(shot.pixelColor(2 * 20, 2 * 155), kTeal)) << "button background";
  EXPECT_GT(countPixels(shot, {{140, 160}, {40, 26}}, graphics::kWhiteColor, 0.15), 20) << "button title";
  // Converting to the screen, via a nullptr target, lets the samples follow wherever the table
  // places row 0.
  graphics::Rect row0 = table->convertRectTo(table->rectForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_TRUE(graphics::nearlyEqual(shot.pixelColor(static_cast<int>(2 * 200), static_cast<int>(2 * (row0.origin.y + 4))),
                                    graphics::kWhiteColor))
      << "white cell";
  EXPECT_GT(countPixels(shot, {{15, row0.origin.y + 8}, {80, 28}}, graphics::kBlackColor, 0.3), 20)
      << "cell text";
  // The spinner is centred at (160, 450), so this 20 × 20 square surrounds it.
  EXPECT_GT(countPixels(shot, {{150, 440}, {20, 20}}, graphics::makeColor(0.5, 0.5, 0.5), 0.25), 4)
      << "spinner spokes";
}

}  // namespace
}  // namespace platform::ui
