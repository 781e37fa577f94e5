/*
 * Works out, from the live view tree, what the accessibility bus tells assistive technology about
 * a view: which views are exposed and in what order, their kind, name, value, text, caret and
 * selection, their states and actions, and their on-screen extents. Exposure starts in collect,
 * which looks through unexposed views and skips hidden subtrees and siblings under a modal view.
 * exposedChildren then drops children wholly covered, judged by a PaintOrder rebuilt for the
 * window on each call, and sorts the rest in reading order. Text positions are converted between
 * the views' UTF-16 offsets and the character offsets given to the bus. Nothing is cached: every
 * answer reads the views as they are now.
 */
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/accessibility_bus/accessible_press.h"
#include "platform/ui/displays/accessibility_bus/accessible_screens.h"
#include "platform/ui/displays/keyboard_navigation.h"
#include "platform/ui/displays/keyboard_view_order.h"
#include "platform/ui/views/accessibility_actions.h"

#include <algorithm>
#include <unordered_map>

#include <glib.h>

#include "platform/base/strings.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/controllers/tab_bar_controller.h"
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

namespace g = platform::graphics;

// Phones treat a view this transparent as not there.
constexpr double kInvisibleAlpha = 0.01;
// A view at least this opaque hides what lies beneath it.
constexpr double kOpaqueAlpha = 0.99;
// What a secure field shows assistive technology for each character.
constexpr const char* kSecureBullet = "\u2022";

// Casts by the view's dynamic type, so a subclass counts as its base; a null result means the view
// is not a T.
template <class T>
const T* as(const View& view) {
  return dynamic_cast<const T*>(&view);
}

// Only the view's own flag and alpha are read, not its ancestors', so callers that care about
// faded parents walk up or multiply alphas themselves.
bool isGone(const View& view) { return view.isHidden() || view.alpha() < kInvisibleAlpha; }

// A control that says it is modal is a screen of its own over the rest (a
// menu's backdrop, which closes the menu when pressed): what it holds is
// read inside it.
bool isModalControl(const View& view) { return as<Control>(view) && view.accessibilityViewIsModal(); }

// A paging scroll view is exposed as a container (a scroll pane) and gets scroll actions; one that
// scrolls freely gets neither.
bool isPagingView(const View& view) {
  const auto* scroll = as<ScrollView>(view);
  return scroll && scroll->isPagingEnabled();
}

// Containers are exposed but never read as elements themselves: elementsInReadingOrder replaces
// each one with its exposed children.
bool isContainer(const View& view) {
  return as<Window>(view) || as<AlertView>(view) || as<TableView>(view) || as<TabBar>(view) ||
         isModalControl(view) || isPagingView(view);
}

// A window is its own window; any other view uses view.window(), so a view outside every window
// yields null and callers fall back to unconverted frames.
std::shared_ptr<Window> windowOf(const View& view) {
  if (as<Window>(view)) return std::dynamic_pointer_cast<Window>(const_cast<View&>(view).sharedView());
  return view.window();
}

// Overlay windows (the HUD's) sit between the application's windows and
// its alerts; what their elements say is news for the user.
bool inOverlayWindow(const View& view) {
  auto window = windowOf(view);
  return window && window->windowLevel() == kWindowLevelStatusBar;
}

// Elements by their kind, as phones make them without being asked.
bool isImplicitElement(const View& view) {
  // A label counts only while it has text and an image view only while it has an accessibility
  // label; the other listed kinds count whatever they hold.
  if (const auto* label = as<Label>(view)) return !label->text().empty();
  if (const auto* image = as<ImageView>(view)) return !image->accessibilityLabel().empty();
  return as<Button>(view) || as<Switch>(view) || as<TextField>(view) || as<TextView>(view) ||
         as<TableViewCell>(view) || as<TabBarButton>(view) || as<WebView>(view);
}

// Either the view opted in or its kind makes it one; being an element also stops exposedChildren
// from looking inside it unless it is a container as well.
bool isElement(const View& view) { return view.isAccessibilityElement() || isImplicitElement(view); }

// Fills `out` with the nearest exposed descendants in subview order: an exposed subview is taken
// whole, an unexposed one is looked through, and a gone or hidden subview drops out with
// everything under it.
void collect(const View& view, std::vector<std::shared_ptr<View>>& out) {
  const auto& subviews = view.subviews();
  // A modal view hides its siblings: only the topmost such one counts.
  auto modal = std::find_if(subviews.rbegin(), subviews.rend(), [](const std::shared_ptr<View>& v) {
    return !isGone(*v) && !v->accessibilityElementsHidden() && v->accessibilityViewIsModal();
  });
  for (const auto& sub : subviews) {
    if (isGone(*sub) || sub->accessibilityElementsHidden()) continue;
    // Example: with subviews [A, M, B] where M is modal, only M is kept or descended into; with M
    // gone, all three count again.
    if (modal != subviews.rend() && sub != *modal) continue;
    if (isExposed(*sub)) {
      out.push_back(sub);
    } else {
      collect(*sub, out);
    }
  }
}

// Where each view of a window is painted (its place in paint order and the
// end of its subtree's), and the opaque views with the part of them that
// shows. An opaque view painted later hides what it wholly covers, unless a
// touch on it would still reach what lies beneath: a decoration that lets
// touches through to a view holding both (a tab bar's highlight) hides
// nothing. The catcher is the view a touch there ends up with.
struct PaintOrder {
  // Paint indexes of a view and of the last view painted in its subtree; view X lies in Y's
  // subtree exactly when Y.first <= X.first <= Y.last.
  struct Span {
    std::size_t first;
    std::size_t last;
  };
  // An opaque view's paint index, the part of its frame its ancestors' clipping lets show, and the
  // catcher in effect where it was painted.
  struct Cover {
    std::size_t index;
    g::Rect frame;
    const View* catcher;
  };
  // Keyed by view address; the window itself has no entry, because painting starts at its
  // subviews.
  std::unordered_map<const View*, Span> spans;
  std::vector<Cover> covers;
};

// `alpha` is the product of the view's alpha and its ancestors', so a solid view inside a
// half-faded parent is not opaque. An image view counts only when it has an image.
bool isOpaque(const View& view, double alpha) {
  if (alpha < kOpaqueAlpha) return false;
  if (view.backgroundColor() && view.backgroundColor()->alpha >= kOpaqueAlpha) return true;
  const auto* image = as<ImageView>(view);
  return image && !image->image().isNull();
}

struct PaintState {
  // Starts as the window's frame and narrows at each view that clips to its bounds.
  g::Rect clip;
  double alpha;
  // The deepest view on the path a touch could reach; it stops changing below the first view that
  // refuses touches.
  const View* catcher;
  bool touchable;  // every view above takes touches
};

// Numbers the visible subtree depth first, parent before children, and records each opaque view
// with a non-empty shown part as a cover. Example: a window holding A (with A1, A2) and then B
// gives A=0, A1=1, A2=2, B=3 and spans A {0,2}, B {3,3}. Gone subviews take no index and their
// subtrees are skipped.
void paint(const View& view, const PaintState& state, PaintOrder& order, std::size_t& next) {
  for (const auto& sub : view.subviews()) {
    if (isGone(*sub)) continue;
    const std::size_t index = next++;
    PaintState inner = state;
    inner.alpha = state.alpha * sub->alpha();
    inner.touchable = state.touchable && sub->isUserInteractionEnabled();
    if (inner.touchable) inner.catcher = sub.get();
    // The subview's frame within what its ancestors let show; if the subview clips too, this
    // becomes the clip for its own subviews.
    const g::Rect shown = g::intersection(screenFrame(*sub), state.clip);
    if (!g::isNull(shown) && !g::isEmpty(shown) && isOpaque(*sub, inner.alpha)) {
      order.covers.push_back({index, shown, inner.catcher});
    }
    if (sub->clipsToBounds()) inner.clip = shown;
    paint(*sub, inner, order, next);
    // Recorded after the recursion so `next - 1` is the last index its subtree took; a leaf gets
    // first == last.
    order.spans[sub.get()] = {index, next - 1};
  }
}

PaintOrder paintOrderOf(const Window& window) {
  PaintOrder order;
  std::size_t next = 0;
  // The window's own frame, alpha and touchability seed the walk, and the window is the first
  // catcher.
  paint(window, {screenFrame(window), window.alpha(), &window, window.isUserInteractionEnabled()}, order, next);
  return order;
}

// Whether `view` lies wholly beneath a higher window or a view painted over
// it in its own window.
// `throughNotices`: a window that holds only notifications (the HUD's)
// covers nothing.
bool isCovered(const View& view, const Window& window, const PaintOrder& order, bool throughNotices = false) {
  // A view with no visible frame is never counted as covered.
  const g::Rect frame = visibleFrame(view);
  if (g::isNull(frame)) return false;
  // Later shown windows are taken as higher: once this view's window is passed, any later window
  // whose frame contains the view's whole visible frame covers it.
  bool above = false;
  for (const auto& other : shownWindows()) {
    if (other.get() == &window) {
      above = true;
    } else if (above && g::contains(screenFrame(*other), frame) && !(throughNotices && holdsOnlyNotices(*other))) {
      return true;
    }
  }
  // A view missing from the paint order cannot be covered by views of its own window.
  auto span = order.spans.find(&view);
  if (span == order.spans.end()) return false;
  // True when the catcher is the view or one of its ancestors, so a touch on the cover still
  // reaches what holds this view; a catcher with no span is the window, which holds everything.
  const auto holdsView = [&](const View* catcher) {
    auto found = order.spans.find(catcher);
    return found == order.spans.end() ||  // the window
           (found->second.first <= span->second.first && span->second.first <= found->second.last);
  };
  // Only covers painted after the view's whole subtree count, so its own descendants never hide
  // it. With the spans above, A2 (index 2) can cover A1 (last 1), and B can cover A1 or A2 unless
  // B's catcher is A or the child itself.
  return std::any_of(order.covers.begin(), order.covers.end(), [&](const PaintOrder::Cover& cover) {
    return cover.index > span->second.last && g::contains(cover.frame, frame) && !holdsView(cover.catcher);
  });
}

// A cell reads as the texts of the labels it shows, in view order.
void joinTexts(const View& view, std::string& joined) {
  // Depth first, a label's text comes before its own subviews' texts; empty labels add nothing.
  // Example: labels "Mail" and "3 new" join as "Mail, 3 new".
  for (const auto& sub : view.subviews()) {
    if (isGone(*sub) || sub->accessibilityElementsHidden()) continue;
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
  // Stops before the window, so a trait on the window never marks its views.
  for (const View* v = &view; v && !as<Window>(*v); v = v->superview().get()) {
    if (v->accessibilityTraits() & kAccessibilityTraitUpdatesFrequently) return true;
  }
  return false;
}

}  // namespace

// Exposed means the view appears on the bus at all: containers group children, elements are read.
bool isExposed(const View& view) { return isContainer(view) || isElement(view); }
bool isAccessibleContainer(const View& view) { return isContainer(view); }

// Flattens the exposed tree below `view` depth first, keeping only non-containers; the stack is
// filled reversed so children come off in order. Example: children [X, C, Y], with C a container
// holding [C1, C2], give X, C1, C2, Y.
std::vector<std::shared_ptr<View>> elementsInReadingOrder(const View& view) {
  std::vector<std::shared_ptr<View>> elements;
  std::vector<std::shared_ptr<View>> pending = exposedChildren(view);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    auto next = std::move(pending.back());
    pending.pop_back();
    if (!isContainer(*next)) {
      elements.push_back(std::move(next));
      continue;
    }
    auto children = exposedChildren(*next);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return elements;
}

// The checks run in priority order and the first match wins: a tab button in an overlay window
// stays a page tab, and any other element there is a notification before a progress bar or
// anything else.
AccessibleKind kindOf(const View& view) {
  if (const auto* window = as<Window>(view)) {
    // Only normal-level windows are frames; every other level becomes a window.
    return window->windowLevel() == kWindowLevelNormal ? AccessibleKind::Frame : AccessibleKind::Window;
  }
  const AccessibilityTraits traits = view.accessibilityTraits();
  if (as<TabBar>(view)) return AccessibleKind::PageTabList;
  if (as<TabBarButton>(view)) return AccessibleKind::PageTab;
  if (isElement(view) && inOverlayWindow(view)) return AccessibleKind::Notification;
  if (hasProgress(view)) return AccessibleKind::ProgressBar;
  if (as<AlertView>(view)) return AccessibleKind::Alert;
  if (as<TableView>(view)) return (traits & kAccessibilityTraitMenu) ? AccessibleKind::Menu : AccessibleKind::Table;
  if (as<WebView>(view)) return AccessibleKind::Document;
  if (isPagingView(view)) return AccessibleKind::ScrollPane;
  // A cell that says it is a button is one; in a menu, one of its items.
  if (as<TableViewCell>(view)) {
    // Only the nearest enclosing table view decides: the loop stops there whether or not it is a
    // menu.
    for (auto v = view.superview(); v; v = v->superview()) {
      if (as<TableView>(*v)) {
        if (v->accessibilityTraits() & kAccessibilityTraitMenu) return AccessibleKind::MenuItem;
        break;
      }
    }
    return (traits & kAccessibilityTraitButton) ? AccessibleKind::PushButton : AccessibleKind::TableCell;
  }
  if (const auto* field = as<TextField>(view)) {
    return field->isSecureTextEntry() ? AccessibleKind::PasswordEntry : AccessibleKind::TextEntry;
  }
  if (as<TextView>(view)) return AccessibleKind::TextArea;
  if (as<Switch>(view)) return AccessibleKind::ToggleButton;
  if (as<Button>(view) || (traits & kAccessibilityTraitButton)) return AccessibleKind::PushButton;
  if (traits & kAccessibilityTraitLink) return AccessibleKind::Link;
  if ((traits & kAccessibilityTraitHeader) || isNavigationTitle(view)) return AccessibleKind::Heading;
  if (as<ImageView>(view) || (traits & kAccessibilityTraitImage)) return AccessibleKind::Image;
  return AccessibleKind::Label;
}

std::vector<std::shared_ptr<View>> exposedChildren(const View& view) {
  std::vector<std::shared_ptr<View>> children;
  // An element that isn't a container is a leaf on the bus: what lies inside it reaches assistive
  // technology through its name, text or value instead.
  if (isElement(view) && !isContainer(view)) return children;
  collect(view, children);
  if (auto window = windowOf(view)) {
    // The covered-child filter and the reading-order sort apply at every level of the exposed
    // tree.
    const PaintOrder order = paintOrderOf(*window);
    std::erase_if(children, [&](const std::shared_ptr<View>& child) { return isCovered(*child, *window, order); });
  }
  keyboard_order::sortInReadingOrder(children);
  return children;
}

std::shared_ptr<View> exposedParent(const View& view) {
  if (as<Window>(view)) return nullptr;
  // Skips unexposed ancestors, as collect looks through them; a window has no exposed parent.
  for (auto parent = view.superview(); parent; parent = parent->superview()) {
    if (isExposed(*parent)) return parent;
  }
  return nullptr;
}

std::string accessibleName(const View& view) {
  // An explicit accessibility label wins over anything derived from the kind; a text field falls
  // back to its placeholder, not its text, and an alert to its message only when its title is
  // empty.
  if (!view.accessibilityLabel().empty()) return view.accessibilityLabel();
  if (const auto* tab = as<TabBarButton>(view)) return tab->name();
  if (const auto* label = as<Label>(view)) return label->text();
  if (const auto* button = as<Button>(view)) return button->currentTitle();
  if (const auto* field = as<TextField>(view)) return field->placeholder();
  if (const auto* alert = as<AlertView>(view)) return alert->title().empty() ? alert->message() : alert->title();
  if (const auto* page = as<WebView>(view)) {
    // At most one byte more than the maximum title length is passed on, however long the page
    // title is.
    return cutWebPageTitle(page->pageTitle().substr(0, kWebPageMaximumTitleBytes + 1));
  }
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
  // A switch without an explicit value reports "1" when on and "0" when off; other views without
  // one report an empty value.
  if (const auto* toggle = as<Switch>(view)) return toggle->isOn() ? "1" : "0";
  return {};
}

// Views with no text of their own give nullopt, which the selection methods use to refuse them.
std::optional<std::string> accessibleText(const View& view) {
  if (const auto* field = as<TextField>(view)) {
    if (!field->isSecureTextEntry()) return field->text();
    std::string bullets;
    const char* p = field->text().c_str();
    for (; *p; ++p) {
      // A byte not of the form 10xxxxxx starts a UTF-8 character, so this adds one bullet per
      // character. Example: "né" is three bytes, two of them leading, giving two bullets.
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) bullets += kSecureBullet;
    }
    return bullets;
  }
  if (const auto* text = as<TextView>(view)) return text->text();
  if (const auto* label = as<Label>(view)) return label->text();
  // A page holds its outline's top nodes, each standing in its text as an
  // embedded object.
  if (const auto* page = as<WebView>(view)) {
    const auto outline = page->pageOutline();
    std::string text;
    // One U+FFFC per top outline node; a page with no outline yields an empty string rather than
    // nullopt.
    for (std::size_t i = 0; outline && i < outline->top.size(); ++i) text += "\uFFFC";
    return text;
  }
  return std::nullopt;
}

namespace {

std::size_t charactersIn(const std::string& text) {
  // Invalid UTF-8 counts as no characters, so offsets taken from such text come out as zero.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
             ? static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())))
             : 0;
}

// The UTF-16 offset of character `offset` of `text`.
std::size_t utf16OffsetOf(const std::string& text, std::size_t offset) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return 0;
  const std::size_t characters = charactersIn(text);
  // Offsets past the end are clamped to the character count. Example: "a😀b" with offset 2 ends
  // after the emoji, giving 3 UTF-16 units; offset 9 gives 4.
  const char* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(std::min(offset, characters)));
  return base::utf16Length(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

// `lines` (UTF-16 offsets into `text`, in order) in characters.
std::vector<TextSpan> inCharacters(const std::string& text, const std::vector<graphics::TextLine>& lines) {
  std::vector<TextSpan> spans;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return spans;
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t units = 0;
  std::size_t characters = 0;
  // Moves the shared cursor forward until `target` UTF-16 units are passed and returns the
  // character count there; it never moves back, so lines must come in order, and a target inside a
  // surrogate pair lands after the pair.
  const auto charactersTo = [&](std::size_t target) {
    for (; p < end && units < target; p = g_utf8_next_char(p), ++characters) {
      units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    }
    return characters;
  };
  // Example: "a😀b" with one line {0, 4} in UTF-16 gives the span {0, 3} in characters.
  for (const auto& line : lines) {
    const std::size_t start = charactersTo(line.start);
    spans.push_back({start, charactersTo(line.end)});
  }
  return spans;
}

}  // namespace

std::vector<TextSpan> accessibleLines(const View& view) {
  if (const auto* field = as<TextField>(view)) return inCharacters(field->text(), field->textLines());
  if (const auto* text = as<TextView>(view)) return inCharacters(text->text(), text->textLines());
  if (const auto* label = as<Label>(view)) return inCharacters(label->text(), label->textLines());
  // Views other than text fields, text views and labels report no lines.
  return {};
}

std::optional<std::size_t> accessibleCaret(const View& view) {
  // Only the first responder has a caret; its UTF-16 insertion point becomes a character offset by
  // counting the characters in the text before it.
  if (!view.isFirstResponder()) return std::nullopt;
  if (const auto* field = as<TextField>(view)) {
    return charactersIn(base::utf16Prefix(field->text(), field->insertionPoint()));
  }
  if (const auto* text = as<TextView>(view)) {
    return charactersIn(base::utf16Prefix(text->text(), text->insertionPoint()));
  }
  return std::nullopt;
}

bool setAccessibleCaret(View& view, std::size_t offset) {
  // The bus's character offset becomes a UTF-16 insertion point, with offsets past the end landing
  // at the end; views that aren't the first responder, or aren't text fields or text views,
  // refuse.
  if (!view.isFirstResponder()) return false;
  if (auto* field = dynamic_cast<TextField*>(&view)) {
    field->setInsertionPoint(utf16OffsetOf(field->text(), offset));
    return true;
  }
  if (auto* text = dynamic_cast<TextView*>(&view)) {
    text->setInsertionPoint(utf16OffsetOf(text->text(), offset));
    return true;
  }
  return false;
}

std::optional<TextSpan> accessibleSelection(const View& view) {
  const auto* input = dynamic_cast<const TextInput*>(&view);
  const auto text = accessibleText(view);
  if (!input || !text || !view.isFirstResponder()) return std::nullopt;
  const TextRange selected = input->selectedTextRange();
  // An empty selection is reported as none rather than as a zero-length span.
  if (selected.length == 0) return std::nullopt;
  return TextSpan{charactersIn(base::utf16Prefix(*text, selected.location)),
                  charactersIn(base::utf16Prefix(*text, selected.location + selected.length))};
}

bool setAccessibleSelection(View& view, std::size_t start, std::size_t end) {
  auto* input = dynamic_cast<TextInput*>(&view);
  const auto text = accessibleText(view);
  if (!input || !text || !view.isFirstResponder()) return false;
  // Start and end may come in either order. Example: (5, 2) selects from character 2 for the
  // UTF-16 length between characters 2 and 5.
  const std::size_t from = utf16OffsetOf(*text, std::min(start, end));
  input->setSelectedTextRange({from, utf16OffsetOf(*text, std::max(start, end)) - from});
  return true;
}

std::optional<TextLook> accessibleTextLook(const View& view) {
  if (const auto* field = as<TextField>(view)) return TextLook{field->font(), field->textColor()};
  if (const auto* text = as<TextView>(view)) return TextLook{text->font(), text->textColor()};
  if (const auto* label = as<Label>(view)) return TextLook{label->font(), label->textColor()};
  return std::nullopt;
}

// Needs both a non-empty value and the updates-frequently trait on the view or an ancestor below
// the window.
bool hasProgress(const View& view) { return !view.accessibilityValue().empty() && updatesFrequently(view); }

bool isPressable(const View& view) {
  // Text fields and text views are never pressable, even when they carry the button trait.
  if (as<TextField>(view) || as<TextView>(view)) return false;
  return as<Control>(view) || as<TableViewCell>(view) || as<TabBarButton>(view) ||
         (view.accessibilityTraits() & kAccessibilityTraitButton) != 0;
}

std::vector<AccessibleAction> accessibleActions(const std::shared_ptr<View>& view) {
  std::vector<AccessibleAction> actions;
  if (!view) return actions;
  // Each action holds the view weakly, so the actions do not keep a removed view alive, and
  // performing one after the view is gone returns false. Order: click, then scroll forward and
  // backward, then the view's custom actions.
  std::weak_ptr<View> weak = view;
  if (isPressable(*view)) {
    actions.push_back({"click", [weak] {
                         auto pressed = weak.lock();
                         if (pressed) press(pressed);
                         return pressed != nullptr;
                       }});
  }
  if (as<TableView>(*view) || isPagingView(*view)) {
    for (const bool forward : {true, false}) {
      actions.push_back({forward ? "scroll forward" : "scroll backward", [weak, forward] {
                           // Fails when the view is gone or isn't a ScrollView, and whenever
                           // scrollByPage reports no scroll.
                           auto scroll = std::dynamic_pointer_cast<ScrollView>(weak.lock());
                           return scroll && scrollByPage(*scroll, forward);
                         }});
    }
  }
  for (auto& custom : accessibilityCustomActions(*view)) actions.push_back({custom.name, custom.perform});
  return actions;
}

AccessibleStates accessibleStates(const View& view) {
  // Later checks overwrite earlier ones: the not-enabled and selected traits override a control's
  // own flags, and a tab button's or cell's own selection overrides those traits in turn.
  AccessibleStates states;
  auto window = windowOf(view);
  // Showing needs a window that isn't gone, no gone view from here up, and a non-empty visible
  // frame.
  states.showing = window && !isGone(*window);
  for (const View* v = &view; v && states.showing; v = v->superview().get()) {
    if (isGone(*v)) states.showing = false;
  }
  if (states.showing) {
    const g::Rect visible = visibleFrame(view);
    states.showing = !g::isNull(visible) && !g::isEmpty(visible);
  }
  if (const auto* control = as<Control>(view)) {
    states.enabled = control->isEnabled();
    states.selected = control->isSelected();
  }
  if (view.accessibilityTraits() & kAccessibilityTraitNotEnabled) states.enabled = false;
  if (view.accessibilityTraits() & kAccessibilityTraitSelected) states.selected = true;
  if (const auto* tab = as<TabBarButton>(view)) {
    states.selectable = true;
    states.selected = tab->isSelected();
    states.enabled = tab->isEnabled();
  }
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
  // A page is where a reader's browse mode reads from.
  if (as<WebView>(view)) states.focusable = true;
  states.focused = view.isFirstResponder();
  if (const auto* w = as<Window>(view)) states.active = w->isKeyWindow();
  states.modal = as<AlertView>(view) != nullptr || view.accessibilityViewIsModal();
  return states;
}

graphics::Rect screenFrame(const View& view) {
  auto window = windowOf(view);
  // The bounds in window coordinates, then taken through the window layer's transform to its
  // superlayer; without a window the window-coordinate rect is returned as it is.
  const graphics::Rect inWindow = view.convertRectTo(view.bounds(), nullptr);
  if (!window) return inWindow;
  return graphics::apply(window->layer()->transformToSuperlayer(), inWindow);
}

bool holdsOnlyNotices(const Window& window) {
  // Otherwise true only when the exposed tree holds at least one notification and every branch
  // ends in one; an empty window gives false.
  if (window.windowLevel() == kWindowLevelNormal) return false;
  bool notices = false;
  std::vector<std::shared_ptr<View>> pending = exposedChildren(window);
  while (!pending.empty()) {
    auto view = std::move(pending.back());
    pending.pop_back();
    if (kindOf(*view) == AccessibleKind::Notification) {
      notices = true;
      continue;
    }
    auto children = exposedChildren(*view);
    if (children.empty()) return false;
    for (auto& child : children) pending.push_back(std::move(child));
  }
  return notices;
}

bool isStillThere(const View& view) {
  // The view must sit in a window still shown, with every view from it up visible, not hidden from
  // accessibility and not beneath a modal sibling.
  auto window = windowOf(view);
  if (!window) return false;
  const auto windows = shownWindows();
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) return false;
  for (const View* v = &view; v; v = v->superview().get()) {
    if (isGone(*v) || v->accessibilityElementsHidden()) return false;
    // A modal view over it (an open menu) takes it out of reach.
    if (auto parent = v->superview()) {
      const auto& siblings = parent->subviews();
      auto modal = std::find_if(siblings.rbegin(), siblings.rend(), [](const std::shared_ptr<View>& s) {
        return !isGone(*s) && s->accessibilityViewIsModal();
      });
      if (modal != siblings.rend() && modal->get() != v) return false;
    }
  }
  // Windows are never treated as covered; for other views, windows holding only notifications are
  // looked through.
  return as<Window>(view) || !isCovered(view, *window, paintOrderOf(*window), true);
}

graphics::Rect visibleFrame(const View& view) {
  // Narrowed by each clipping ancestor below the window, then by the window's frame; returns as
  // soon as the intersection is null, as nothing of the view shows.
  g::Rect visible = screenFrame(view);
  auto window = windowOf(view);
  if (!window) return visible;
  for (auto ancestor = view.superview(); ancestor && ancestor != window; ancestor = ancestor->superview()) {
    if (ancestor->clipsToBounds()) visible = g::intersection(visible, screenFrame(*ancestor));
    if (g::isNull(visible)) return visible;
  }
  return g::intersection(visible, screenFrame(*window));
}

namespace {

// `part` less what `cover` hides of it where the cover lies across a whole
// side of it (a bar over a list's last row); a cover in its middle leaves
// it as it is.
g::Rect trimmedBy(g::Rect part, const g::Rect& cover) {
  if (g::isNull(part) || !g::intersects(part, cover)) return part;
  const bool acrossWidth = g::minX(cover) <= g::minX(part) && g::maxX(cover) >= g::maxX(part);
  const bool acrossHeight = g::minY(cover) <= g::minY(part) && g::maxY(cover) >= g::maxY(part);
  // Example: part {0, 0, 100, 50} under a cover {0, 40, 100, 20} that spans its width and runs
  // past its bottom keeps the top 40 points.
  if (acrossWidth && g::maxY(cover) >= g::maxY(part) && g::minY(cover) > g::minY(part)) {
    part.size.height = g::minY(cover) - g::minY(part);
  } else if (acrossWidth && g::minY(cover) <= g::minY(part) && g::maxY(cover) < g::maxY(part)) {
    part.size.height = g::maxY(part) - g::maxY(cover);
    part.origin.y = g::maxY(cover);
  } else if (acrossHeight && g::maxX(cover) >= g::maxX(part) && g::minX(cover) > g::minX(part)) {
    part.size.width = g::minX(cover) - g::minX(part);
  } else if (acrossHeight && g::minX(cover) <= g::minX(part) && g::maxX(cover) < g::maxX(part)) {
    part.size.width = g::maxX(part) - g::maxX(cover);
    part.origin.x = g::maxX(cover);
  }
  return part;
}

}  // namespace

graphics::Rect shownPart(const View& view) {
  // Unlike isCovered, which drops a wholly hidden view, this trims the visible frame by each
  // higher window that holds more than notices and by each later-painted cover lying across a
  // whole side of it; views outside the paint order are trimmed by windows only.
  g::Rect part = visibleFrame(view);
  auto window = windowOf(view);
  if (!window || as<Window>(view) || g::isNull(part)) return part;
  bool above = false;
  for (const auto& other : shownWindows()) {
    if (other.get() == window.get()) {
      above = true;
    } else if (above && !holdsOnlyNotices(*other)) {
      part = trimmedBy(part, screenFrame(*other));
    }
  }
  const PaintOrder order = paintOrderOf(*window);
  auto span = order.spans.find(&view);
  if (span == order.spans.end()) return part;
  for (const auto& cover : order.covers) {
    if (cover.index <= span->second.last) continue;
    // What holds the view (its own background) hides nothing of it.
    auto holder = order.spans.find(cover.catcher);
    if (holder != order.spans.end() && holder->second.first <= span->second.first &&
        span->second.first <= holder->second.last) {
      continue;
    }
    part = trimmedBy(part, cover.frame);
  }
  return part;
}

std::vector<std::shared_ptr<Window>> shownWindows() {
  // The application's visible windows less any hidden or nearly transparent ones, in the
  // application's order, which isCovered and shownPart read from bottom to top.
  auto windows = Application::sharedApplication().visibleWindows();
  std::erase_if(windows, [](const std::shared_ptr<Window>& w) { return isGone(*w); });
  return windows;
}

}  // namespace platform::ui::accessibility_bus
