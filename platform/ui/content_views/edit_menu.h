// The edit menu: a dark bar of the actions that apply to a text input now
// ("剪切", "拷贝", "粘贴", "选择", "全选"), shown over its selection or
// caret after a long press or a secondary click. One menu at a time: shown
// for another input it leaves the first. A tap on an item performs it on
// the input and hides the menu; so does any change of the input's text,
// selection or focus, and a tap on the bar between items. Each item is an
// accessible button named by its title. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

class Label;

class EditMenu : public View {
 public:
  static std::shared_ptr<EditMenu> shared();

  // Shows the actions that apply to `input` (a view that is a TextInput),
  // over `target` in the input's coordinates (under it when there is no room
  // above). Nothing applies, or the input is in no window: nothing shows.
  void showForInput(View& input, const graphics::Rect& target);
  // Hides the menu; with `input` only when shown for that input.
  void hideMenu();
  void hideMenuForInput(const View& input);
  bool isShownForInput(const View& input) const;
  bool isShown() const { return !input_.expired(); }
  // The actions on show, in order.
  const std::vector<EditAction>& actions() const { return actions_; }
  // Performs `action` on the input as a tap on its item does.
  bool pressAction(EditAction action);

  void touchesEnded(const TouchSet& touches, const Event* event) override;

 private:
  std::weak_ptr<View> input_;
  std::vector<EditAction> actions_;
  std::vector<std::shared_ptr<Label>> items_;
};

}  // namespace platform::ui
