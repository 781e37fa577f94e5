/*
 * Tests Observable key-value observation: a setter reports a change with didChangeValueForKey,
 * passing old and new values, and each observer of that key gets the key path, the object, the
 * change and its context. Observers may be weak pointers to KeyValueObserver objects, plain
 * references, or blocks with an optional owner. The tests cover lapsing, removal during delivery,
 * removal of absent entries and changes from other threads.
 */
#include "platform/base/observation.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::base {
namespace {

struct Offset {
  double x = 0, y = 0;
};

// A scroll view stand-in whose "contentOffset" is observable.
class Scroller : public Observable {
 public:
  void setContentOffset(Offset offset) {
    // The old value is saved before the field is overwritten, so the change carries both.
    Offset old = offset_;
    offset_ = offset;
    didChangeValueForKey("contentOffset", old, offset);
  }

 private:
  Offset offset_;
};

class Recorder : public KeyValueObserver {
 public:
  void observeValueForKeyPath(std::string_view keyPath, Observable& object, const KeyValueChange& change,
                              void* context) override {
    // Keeps only the y of each side, read back as Offset, so the test can check old and new
    // separately.
    seen.push_back({std::string(keyPath), &object, change.oldAs<Offset>()->y, change.newAs<Offset>()->y, context});
  }
  struct Seen {
    std::string keyPath;
    Observable* object;
    double oldY, newY;
    void* context;
  };
  std::vector<Seen> seen;
};

TEST(ObservationTest, ObserversHearOldAndNewValuesOfTheirKeyPath) {
  Scroller scroller;
  auto recorder = std::make_shared<Recorder>();
  int context = 0;
  scroller.addObserver(std::weak_ptr<KeyValueObserver>(recorder), "contentOffset", &context);
  // Registered for another key, so it never fires: the two records come from the two contentOffset
  // changes.
  scroller.addObserver(std::weak_ptr<KeyValueObserver>(recorder), "contentInset");
  scroller.setContentOffset({0, -30});
  scroller.setContentOffset({0, -65});
  ASSERT_EQ(recorder->seen.size(), 2u);
  EXPECT_EQ(recorder->seen[1].keyPath, "contentOffset");
  EXPECT_EQ(recorder->seen[1].object, &scroller);
  EXPECT_EQ(recorder->seen[1].oldY, -30);
  EXPECT_EQ(recorder->seen[1].newY, -65);
  EXPECT_EQ(recorder->seen[1].context, &context);
  EXPECT_TRUE(scroller.hasObservers("contentOffset"));
}

TEST(ObservationTest, WeakObserversAndOwnedBlocksLapse) {
  Scroller scroller;
  auto recorder = std::make_shared<Recorder>();
  auto owner = std::make_shared<int>(0);
  int blockCalls = 0;
  scroller.addObserver(std::weak_ptr<KeyValueObserver>(recorder), "contentOffset");
  scroller.observe("contentOffset", [&blockCalls](Observable&, const KeyValueChange&) { ++blockCalls; }, owner);
  recorder.reset();
  owner.reset();
  scroller.setContentOffset({0, 1});
  EXPECT_EQ(blockCalls, 0);
  // Expired observers and blocks whose owner is gone no longer count toward hasObservers.
  EXPECT_FALSE(scroller.hasObservers("contentOffset"));
}

TEST(ObservationTest, RemovalIsSafeDuringDeliveryAndTolerantWhenAbsent) {
  Scroller scroller;
  Recorder plain;
  std::vector<std::string> calls;
  Observable::ObservationId second = 0;
  scroller.observe("contentOffset", [&](Observable& object, const KeyValueChange&) {
    calls.push_back("first");
    // Both removals happen in the middle of delivery, so neither second nor plain is called for
    // this change.
    object.removeObserver(second);
    object.removeObserver(plain, "contentOffset");
  });
  second = scroller.observe("contentOffset", [&](Observable&, const KeyValueChange&) { calls.push_back("second"); });
  scroller.addObserver(plain, "contentOffset");
  scroller.setContentOffset({0, 5});
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(plain.seen.empty());
  EXPECT_FALSE(scroller.removeObserver(plain, "contentOffset"));  // already gone: no exception
  EXPECT_FALSE(scroller.removeObserver(Observable::ObservationId{999}));
}

TEST(ObservationTest, ChangesFromOtherThreadsReachObservers) {
  Scroller scroller;
  std::atomic<int> calls{0};
  scroller.observe("isFinished", [&calls](Observable&, const KeyValueChange& change) {
    if (*change.newAs<bool>()) ++calls;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&scroller] {
      for (int i = 0; i < 100; ++i) {
        auto id = scroller.observe("isExecuting", [](Observable&, const KeyValueChange&) {});
        // didChangeValueForKey is called here from four threads while they add and remove
        // observers of another key; 4 × 100 changes give 400.
        scroller.didChangeValueForKey("isFinished", false, true);
        scroller.removeObserver(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 400);
}

}  // namespace
}  // namespace platform::base
