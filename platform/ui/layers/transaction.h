// Groups layer changes: whether implicit actions run, how long implicit
// animations last, their curve, and a completion closure that runs once
// every animation added inside the transaction (nested ones included) has
// ended. Transactions nest; an outermost implicit transaction with the
// defaults is in effect when none is open. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "platform/ui/layers/timing_function.h"

namespace platform::ui {

class Transaction {
 public:
  Transaction() = delete;

  static void begin();
  // Closes the innermost transaction. Its completion runs when the last
  // animation added inside it has stopped, or on the next turn of the main
  // run loop when none was added. A commit without begin is ignored.
  static void commit();
  // Number of transactions open now.
  static int depth();

  static bool disableActions();
  static void setDisableActions(bool disable);
  // Seconds for implicit animations (0.25 by default).
  static double animationDuration();
  static void setAnimationDuration(double seconds);
  static std::optional<TimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::optional<TimingFunction> function);
  static void setCompletionBlock(std::function<void()> completion);
};

// Opens a transaction for a scope. Not copyable.
class ScopedTransaction {
 public:
  ScopedTransaction() { Transaction::begin(); }
  ~ScopedTransaction() { Transaction::commit(); }
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;
};

}  // namespace platform::ui
