#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/threads/run_loop.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/layer.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

using testing::MapViewTest;

// Writes the region events it hears as "W" and "D", in order.
class SequenceDelegate : public testing::RecordingDelegate {
 public:
  void mapViewRegionWillChangeAnimated(DZMapView& map, bool animated) override {
    RecordingDelegate::mapViewRegionWillChangeAnimated(map, animated);
    events += 'W';
  }
  void mapViewRegionDidChangeAnimated(DZMapView& map, bool animated) override {
    RecordingDelegate::mapViewRegionDidChangeAnimated(map, animated);
    events += 'D';
  }
  std::string events;
};

class MapEventsTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    settleEvents();
    delegate_ = sequence_;
    map_->setDelegate(sequence_);
  }
  // Steps: "m+"/"z+" open a move/zoom change, "m-"/"z-" complete it, "~"
  // lets the main loop run what is ready (the queued did-change may or may
  // not have reached it), "." waits for every did-change owed.
  void run(const std::string& steps) {
    std::istringstream in(steps);
    for (std::string step; in >> step;) {
      if (step == "~") {
        platform::threads::RunLoop::main().runUntilIdle();
      } else if (step == ".") {
        settleEvents();
      } else {
        const bool zoom = step[0] == 'z';
        if (step[1] == '+') {
          map_->registerRegionChangeEventByZoom(zoom, false);
        } else {
          map_->completeRegionChangeEventByZoom(zoom, false);
        }
      }
    }
  }
  std::shared_ptr<SequenceDelegate> sequence_ = std::make_shared<SequenceDelegate>();
};

// The did-change of a completed change waits for the main thread; a new
// change may begin before it gets there. Each change still gets its own
// will-change and did-change, in order. A last change (its did-change queued
// behind every earlier operation) shows that no late did-change follows.
TEST_F(MapEventsTest, EveryChangeGetsItsOwnPairInOrder) {
  struct Case {
    const char* name;
    const char* steps;
    const char* events;
  } cases[] = {
      {"one change", "m+ m- .", "WD"},
      {"overlapping changes share one pair", "z+ m+ z- m- .", "WD"},
      {"a zoom begins before the pan's did-change arrives", "m+ m- z+ z- .", "WDWD"},
      {"a pan is still on when the queued block runs", "m+ m- m+ ~ m- .", "WDWD"},
      {"a pinch followed by a pan, both before delivery", "z+ z- z+ m+ z- ~ m- .", "WDWD"},
      {"three quick changes", "m+ m- m+ m- m+ m- .", "WDWDWD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sequence_->events.clear();
    run(c.steps);
    run("m+ m- .");
    EXPECT_EQ(sequence_->events, std::string(c.events) + "WD");
  }
}

TEST_F(MapEventsTest, ScrollAnimationDurationFromTheBoundsAnimation) {
  EXPECT_DOUBLE_EQ(map_->animationDurationForMapScrollView(), 0.3) << "no animation: the default";
  auto animation = platform::ui::BasicAnimation::animationWithKeyPath("bounds");
  animation->setDuration(0.7);
  map_->mapScrollView().layer()->addAnimation(animation, "bounds");
  EXPECT_DOUBLE_EQ(map_->animationDurationForMapScrollView(), 0.7);
  map_->mapScrollView().layer()->removeAnimationForKey("bounds");
}

}  // namespace
}  // namespace courier::map
