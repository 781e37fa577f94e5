/*
 * Keeps a process-wide stack of transaction frames, innermost last, each with optional settings
 * and a shared group that commits the frame's changes. begin pushes an explicit frame and commit
 * pops it. A setter called with nothing open pushes an implicit frame, and a closure posted to the
 * main loop commits that frame. Getters walk from the innermost frame outward, take the first
 * frame that set the value, and otherwise fall back to a default.
 */
#include "platform/ui/layers/transaction.h"

#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

namespace detail {

std::vector<TransactionFrame>& transactionStack() {
  // Allocated once and never freed, so the stack stays usable even during static destruction.
  static auto* stack = new std::vector<TransactionFrame>;
  return *stack;
}

namespace {

// Setters called with no transaction open change an implicit one that is
// committed on the next turn of the main run loop.
TransactionFrame& currentFrame() {
  auto& stack = transactionStack();
  if (stack.empty()) {
    stack.emplace_back();
    stack.back().implicit = true;
    postToMainLoop([] {
      auto& s = transactionStack();
      // Only an implicit frame at the bottom is committed here; frames begun after it nest above
      // it and are left alone.
      if (!s.empty() && s.front().implicit) {
        auto group = s.front().group;
        s.erase(s.begin());
        group->commit();
      }
    });
  }
  return stack.back();
}

}  // namespace

std::vector<std::shared_ptr<TransactionGroup>> openTransactionGroups() {
  std::vector<std::shared_ptr<TransactionGroup>> groups;
  bool viewBlockTaken = false;
  const auto& stack = transactionStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    // Keeps only the innermost view-block group, and inserting at the front returns the groups
    // outermost first. Example: a stack of A, B (view block), C (view block) gives A, C.
    if (it->group->viewBlock) {
      if (viewBlockTaken) continue;
      viewBlockTaken = true;
    }
    groups.insert(groups.begin(), it->group);
  }
  return groups;
}

bool transactionDisablesActions() {
  auto& stack = transactionStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->disableActions) return *it->disableActions;
  }
  return false;
}

double transactionAnimationDuration() {
  auto& stack = transactionStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->duration) return *it->duration;
  }
  return kDefaultAnimationDuration;
}

std::optional<TimingFunction> transactionTimingFunction() {
  auto& stack = transactionStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->timingFunction) return *it->timingFunction;
  }
  return std::nullopt;
}

}  // namespace detail

void Transaction::begin() {
  assertMainThread();
  detail::transactionStack().emplace_back();
}

void Transaction::commit() {
  assertMainThread();
  auto& stack = detail::transactionStack();
  // A commit with nothing open, or with the implicit frame on top, does nothing; the implicit
  // frame waits for its posted closure.
  if (stack.empty() || stack.back().implicit) return;
  // Holds the group before the pop, which destroys the frame that owns it, and commits the group
  // after the frame is gone.
  auto group = stack.back().group;
  stack.pop_back();
  group->commit();
}

// A pending implicit frame counts too.
int Transaction::depth() { return static_cast<int>(detail::transactionStack().size()); }

bool Transaction::disableActions() { return detail::transactionDisablesActions(); }

void Transaction::setDisableActions(bool disable) {
  detail::currentFrame().disableActions = disable;
}

double Transaction::animationDuration() { return detail::transactionAnimationDuration(); }

void Transaction::setAnimationDuration(double seconds) {
  detail::currentFrame().duration = seconds;
}

std::optional<TimingFunction> Transaction::animationTimingFunction() {
  return detail::transactionTimingFunction();
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> function) {
  detail::currentFrame().timingFunction = std::move(function);
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
  detail::currentFrame().group->completion = std::move(completion);
}

}  // namespace platform::ui
