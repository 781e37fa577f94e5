#include "platform/ui/displays/accessibility_bus/accessible_facts.h"

#include <algorithm>

#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/switch_control.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

// Phones treat a view this transparent as not there.
constexpr double kInvisibleAlpha = 0.01;
// What a secure field shows assistive technology for each character.
constexpr const char* kSecureBullet = "\u2022";

template <class T>
const T* as(const View& view) {
  return dynamic_cast<const T*>(&view);
}

bool isGone(const View& view) { return view.isHidden() || view.alpha() < kInvisibleAlpha; }

bool isContainer(const View& view) {
  return as<Window>(view) || as<AlertView>(view) || as<TableView>(view);
}

// Elements by their kind, as phones make them without being asked.
bool isImplicitElement(const View& view) {
  if (const auto* label = as<Label>(view)) return !label->text().empty();
  if (const auto* image = as<ImageView>(view)) return !image->accessibilityLabel().empty();
  return as<Button>(view) || as<Switch>(view) || as<TextField>(view) || as<TextView>(view) ||
         as<TableViewCell>(view);
}

bool isElement(const View& view) { return view.isAccessibilityElement() || isImplicitElement(view); }

void collect(const View& view, std::vector<std::shared_ptr<View>>& out) {
  const auto& subviews = view.subviews();
  // A modal view hides its siblings: only the topmost such one counts.
  auto modal = std::find_if(subviews.rbegin(), subviews.rend(), [](const std::shared_ptr<View>& v) {
    return !isGone(*v) && v->accessibilityViewIsModal();
  });
  for (const auto& sub : subviews) {
    if (isGone(*sub)) continue;
    if (modal != subviews.rend() && sub != *modal) continue;
    if (isExposed(*sub)) {
      out.push_back(sub);
    } else {
      collect(*sub, out);
    }
  }
}

// A cell reads as the texts of the labels it shows, in view order.
void joinTexts(const View& view, std::string& joined) {
  for (const auto& sub : view.subviews()) {
    if (isGone(*sub)) continue;
    if (const auto* label = as<Label>(*sub); label && !label->text().empty()) {
      if (!joined.empty()) joined += ", ";
      joined += label->text();
    }
    joinTexts(*sub, joined);
  }
}

// A value that changes often, on the element or on the view that holds it
// (a progress HUD marks itself, and its box is the element): a progress.
bool updatesFrequently(const View& view) {
  for (const View* v = &view; v && !as<Window>(*v); v = v->superview().get()) {
    if (v->accessibilityTraits() & kAccessibilityTraitUpdatesFrequently) return true;
  }
  return false;
}

}  // namespace

bool isExposed(const View& view) { return isContainer(view) || isElement(view); }

AccessibleKind kindOf(const View& view) {
  if (const auto* window = as<Window>(view)) {
    return window->windowLevel() == kWindowLevelNormal ? AccessibleKind::Frame : AccessibleKind::Window;
  }
  const AccessibilityTraits traits = view.accessibilityTraits();
  if (!view.accessibilityValue().empty() && updatesFrequently(view)) return AccessibleKind::ProgressBar;
  if (as<AlertView>(view)) return AccessibleKind::Alert;
  if (as<TableView>(view)) return AccessibleKind::Table;
  if (as<TableViewCell>(view)) return AccessibleKind::TableCell;
  if (const auto* field = as<TextField>(view)) {
    return field->isSecureTextEntry() ? AccessibleKind::PasswordEntry : AccessibleKind::TextEntry;
  }
  if (as<TextView>(view)) return AccessibleKind::TextArea;
  if (as<Switch>(view)) return AccessibleKind::ToggleButton;
  if (as<Button>(view) || (traits & kAccessibilityTraitButton)) return AccessibleKind::PushButton;
  if (traits & kAccessibilityTraitLink) return AccessibleKind::Link;
  if (traits & kAccessibilityTraitHeader) return AccessibleKind::Heading;
  if (as<ImageView>(view) || (traits & kAccessibilityTraitImage)) return AccessibleKind::Image;
  return AccessibleKind::Label;
}

std::vector<std::shared_ptr<View>> exposedChildren(const View& view) {
  std::vector<std::shared_ptr<View>> children;
  if (isElement(view) && !isContainer(view)) return children;
  collect(view, children);
  return children;
}

std::shared_ptr<View> exposedParent(const View& view) {
  if (as<Window>(view)) return nullptr;
  for (auto parent = view.superview(); parent; parent = parent->superview()) {
    if (isExposed(*parent)) return parent;
  }
  return nullptr;
}

std::string accessibleName(const View& view) {
  if (!view.accessibilityLabel().empty()) return view.accessibilityLabel();
  if (const auto* label = as<Label>(view)) return label->text();
  if (const auto* button = as<Button>(view)) return button->currentTitle();
  if (const auto* field = as<TextField>(view)) return field->placeholder();
  if (const auto* alert = as<AlertView>(view)) return alert->title();
  if (as<TableViewCell>(view)) {
    std::string joined;
    joinTexts(view, joined);
    return joined;
  }
  return {};
}

std::string accessibleDescription(const View& view) { return view.accessibilityHint(); }

std::string accessibleValue(const View& view) {
  if (!view.accessibilityValue().empty()) return view.accessibilityValue();
  if (const auto* toggle = as<Switch>(view)) return toggle->isOn() ? "1" : "0";
  return {};
}

std::optional<std::string> accessibleText(const View& view) {
  if (const auto* field = as<TextField>(view)) {
    if (!field->isSecureTextEntry()) return field->text();
    std::string bullets;
    const char* p = field->text().c_str();
    for (; *p; ++p) {
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) bullets += kSecureBullet;
    }
    return bullets;
  }
  if (const auto* text = as<TextView>(view)) return text->text();
  if (const auto* label = as<Label>(view)) return label->text();
  return std::nullopt;
}

bool isPressable(const View& view) {
  if (as<TextField>(view) || as<TextView>(view)) return false;
  return as<Control>(view) || as<TableViewCell>(view) ||
         (view.accessibilityTraits() & kAccessibilityTraitButton) != 0;
}

AccessibleStates accessibleStates(const View& view) {
  AccessibleStates states;
  auto window = as<Window>(view) ? std::dynamic_pointer_cast<Window>(const_cast<View&>(view).sharedView())
                                 : view.window();
  states.showing = window && !isGone(*window);
  for (const View* v = &view; v && states.showing; v = v->superview().get()) {
    if (isGone(*v)) states.showing = false;
  }
  if (const auto* control = as<Control>(view)) {
    states.enabled = control->isEnabled();
    states.selected = control->isSelected();
  }
  if (view.accessibilityTraits() & kAccessibilityTraitNotEnabled) states.enabled = false;
  if (view.accessibilityTraits() & kAccessibilityTraitSelected) states.selected = true;
  if (const auto* cell = as<TableViewCell>(view)) {
    states.selectable = true;
    states.selected = cell->isSelected();
  }
  if (const auto* field = as<TextField>(view)) {
    states.focusable = true;
    states.editable = field->isEnabled();
  }
  if (const auto* text = as<TextView>(view)) {
    states.focusable = text->isEditable();
    states.editable = text->isEditable();
    states.multiLine = true;
  }
  if (const auto* toggle = as<Switch>(view)) {
    states.checkable = true;
    states.checked = toggle->isOn();
  }
  states.focused = view.isFirstResponder();
  if (const auto* w = as<Window>(view)) states.active = w->isKeyWindow();
  states.modal = as<AlertView>(view) != nullptr || view.accessibilityViewIsModal();
  return states;
}

graphics::Rect screenFrame(const View& view) {
  auto window = as<Window>(view) ? std::dynamic_pointer_cast<Window>(const_cast<View&>(view).sharedView())
                                 : view.window();
  const graphics::Rect inWindow = view.convertRectTo(view.bounds(), nullptr);
  if (!window) return inWindow;
  return graphics::apply(window->layer()->transformToSuperlayer(), inWindow);
}

std::vector<std::shared_ptr<Window>> shownWindows() {
  auto windows = Application::sharedApplication().visibleWindows();
  std::erase_if(windows, [](const std::shared_ptr<Window>& w) { return isGone(*w); });
  return windows;
}

}  // namespace platform::ui::accessibility_bus
