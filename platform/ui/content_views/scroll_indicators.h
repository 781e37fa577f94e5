// The thin bars a scroll view shows while its content moves: one along the
// right edge for the vertical position and one along the bottom for the
// horizontal, each sized by how much of the content is visible and kept
// within the scroll view's indicator insets. They appear when the content
// moves, stay while it keeps moving, and fade out once it rests; at rest
// they are not in the view tree at all. Main thread only.
#pragma once

#include <memory>

namespace platform::ui {

class ScrollView;
class View;

class ScrollIndicators {
 public:
  // Thickness of a bar and its gap to the edge, in points.
  static constexpr double kThickness = 2.5;
  static constexpr double kEdgeGap = 2.5;
  // The shortest a bar gets (when pulled past an edge).
  static constexpr double kMinimumLength = 7.0;
  // How long a bar stays after the content rests, then fades.
  static constexpr double kFadeDelay = 0.25;
  static constexpr double kFadeDuration = 0.25;

  ScrollIndicators() = default;
  ScrollIndicators(const ScrollIndicators&) = delete;
  ScrollIndicators& operator=(const ScrollIndicators&) = delete;

  // Shows the bars `scrollView` allows and can use, placed for its current
  // offset, and cancels a pending fade.
  void show(ScrollView& scrollView);
  // The content rests: the bars fade out after kFadeDelay.
  void fade(ScrollView& scrollView);
  // Takes the bars away at once.
  void hide();

  // The bars while they are in the view tree (tests look at their pixels).
  const std::shared_ptr<View>& vertical() const { return vertical_; }
  const std::shared_ptr<View>& horizontal() const { return horizontal_; }

 private:
  void place(ScrollView& scrollView, std::shared_ptr<View>& bar, bool vertical, bool wanted, bool both);
  void remove(std::shared_ptr<View>& bar);

  std::shared_ptr<View> vertical_;
  std::shared_ptr<View> horizontal_;
  // Counts show/fade/hide calls, so that a fade ending after the content
  // moved again leaves the bars alone. Shared with the fade's completion,
  // which may outlive this object.
  std::shared_ptr<unsigned> changes_ = std::make_shared<unsigned>(0);
};

}  // namespace platform::ui
