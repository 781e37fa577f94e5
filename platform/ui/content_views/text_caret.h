// What a text-editing view draws over its text while it edits: the
// insertion caret, a thin bar that blinks (solid again right after each
// move, as phones do), and lines under an input method's composition.
// Kept in sublayers of the view's layer, so the text is not redrawn for a
// blink. Main thread only; not copyable.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace platform::threads {
class Timer;
}

namespace platform::ui {

class Layer;

// Seconds the caret stays on, then off, while blinking.
inline constexpr double kCaretBlinkInterval = 0.5;
inline constexpr double kCaretWidth = 2;

class TextCaret {
 public:
  TextCaret();
  ~TextCaret();
  TextCaret(const TextCaret&) = delete;
  TextCaret& operator=(const TextCaret&) = delete;

  // Shows the caret at `caret` (a line's x, top and height in `host`'s
  // coordinates) and restarts the blink with the caret on.
  void show(const std::shared_ptr<Layer>& host, const graphics::Rect& caret, graphics::Color color);
  // Takes the caret and the composition lines away and stops blinking.
  void hide();
  // Underlines each rect's bottom edge (the composition's extent on each
  // of its lines), in `host`'s coordinates; empty removes them.
  void markComposition(const std::shared_ptr<Layer>& host, const std::vector<graphics::Rect>& lines,
                       graphics::Color color);

  // Tints each rect (the selection's extent on each of its lines), in
  // `host`'s coordinates, and hides the caret's bar while any is shown, as
  // a selection stands in for the insertion point; empty removes them.
  void showSelection(const std::shared_ptr<Layer>& host, const std::vector<graphics::Rect>& lines,
                     graphics::Color color);
  const std::vector<graphics::Rect>& selectionRects() const { return selectionRects_; }

  // The caret's bar while shown (blinking on or off), for tests and the
  // input method's rectangle.
  bool isShown() const { return shown_; }
  // Whether the bar is drawn at this moment of its blink.
  bool isOnNow() const;
  graphics::Rect frame() const;

 private:
  std::shared_ptr<Layer> bar_;
  std::vector<std::shared_ptr<Layer>> marks_;
  std::vector<std::shared_ptr<Layer>> highlights_;
  std::vector<graphics::Rect> selectionRects_;
  std::shared_ptr<threads::Timer> blink_;
  bool shown_ = false;
};

}  // namespace platform::ui
