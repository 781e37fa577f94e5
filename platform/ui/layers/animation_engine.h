// Internal to platform_ui: the transaction stack, the clock that drives
// animations, and the scheduler that starts and ends animations on time and runs the
// display pass. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/layers/timing_function.h"

namespace platform::ui {
class Layer;
}

namespace platform::ui::detail {

// Counts the animations added while a transaction (or view animation block)
// was open, and runs its completion when they all have stopped and the
// transaction was committed.
struct TransactionGroup {
  int pending = 0;
  bool committed = false;
  bool done = false;
  bool allFinished = true;
  // Opened by a view animation block: counts only the animations of that
  // block, not those of view animation blocks nested in it.
  bool viewBlock = false;
  std::function<void()> completion;
  std::function<void(bool finished)> blockCompletion;

  void animationAdded() { ++pending; }
  void animationStopped(bool finished);
  void commit();
  // Posts the completions to the main run loop once.
  void fireIfDone();
};

struct TransactionFrame {
  std::optional<bool> disableActions;
  std::optional<double> duration;
  std::optional<std::optional<TimingFunction>> timingFunction;
  bool implicit = false;  // opened by a setter outside any transaction
  std::shared_ptr<TransactionGroup> group = std::make_shared<TransactionGroup>();
};

std::vector<TransactionFrame>& transactionStack();
// Groups that an animation added now counts towards, outermost first: every
// open plain transaction, and of the view animation blocks only the
// innermost one.
std::vector<std::shared_ptr<TransactionGroup>> openTransactionGroups();
bool transactionDisablesActions();
double transactionAnimationDuration();
std::optional<TimingFunction> transactionTimingFunction();

// Seconds on the platform clock.
double mediaTime();

// Runs `closure` on a later turn of the main run loop.
void postToMainLoop(std::function<void()> closure);

// Tells the scheduler that `layer` runs animations (ends them on time).
void scheduleAnimations(const std::shared_ptr<Layer>& layer);
// Asks for a display pass (layout and drawing of windows) on the next turn
// of the main run loop.
void scheduleDisplayPass();
// What a display pass does first: lay out and draw the windows. Set by the
// application object, which knows them, when it is made; until then there
// are no windows and a display pass only tells the observer.
void setDisplayPassPreparer(std::function<void()> preparer);
// Calls `observer` after each display pass (a windowed display learns that
// the screen may have changed and presents a frame). One observer; an empty
// function removes it.
void setDisplayPassObserver(std::function<void()> observer);
// Starts and ends what is due now (used by the display before rendering).
void finishDueAnimations();
// Whether any layer animates (a windowed display keeps redrawing).
bool hasRunningAnimations();

}  // namespace platform::ui::detail
