// What assistive technology is told about a view, read from the view tree
// as phones read it: elements (views marked as accessibility elements, and
// labels with text, buttons, switches, text fields and views, table cells)
// are leaves whose subviews are not told apart; plain views are passed
// through to their subviews; windows, tables, alerts and tab bars are
// containers. Hidden or fully transparent views are left out, and so are the
// siblings of a view that says it is modal and whatever lies wholly beneath
// an opaque view or a higher window. Children come in reading order: top to
// bottom, then left to right. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/displays/accessibility_bus/accessible_text.h"

namespace platform::ui {
class View;
class Window;
}  // namespace platform::ui

namespace platform::ui::accessibility_bus {

enum class AccessibleKind {
  Frame,          // the application's main window
  Window,         // any other window (the HUD's, dialogs')
  Alert,
  Table,
  TableCell,
  TextEntry,
  PasswordEntry,
  TextArea,
  PushButton,
  ToggleButton,
  Label,
  Heading,
  Link,
  Image,
  ProgressBar,
  PageTabList,    // a tab bar
  PageTab,        // one of its tabs
  ScrollPane,     // a view that pages (a guide's pages)
  Document,       // a web page: its outline's nodes
  Paragraph,      // a web page's nodes beside headings, links, tables and cells
  List,
  ListItem,
  TableRow,
  CheckBox,       // a web page's form fields beside entries and buttons
  RadioButton,
  ComboBox,
  Notification,   // an element of an overlay window (the HUD): told when it shows
  Menu,           // a list that says it is a menu
  MenuItem,       // one of its rows
};

struct AccessibleStates {
  bool showing = false;   // in a visible window and not hidden
  bool enabled = true;
  bool focusable = false;
  bool focused = false;
  bool selectable = false;
  bool selected = false;
  bool editable = false;
  bool multiLine = false;
  bool checkable = false;
  bool checked = false;
  bool active = false;    // windows: the key window
  bool modal = false;
};

// Whether `view` is told about at all (an element or a container).
bool isExposed(const View& view);
// Whether `view` is told as a container of elements (a window, a list, a tab bar).
bool isAccessibleContainer(const View& view);
AccessibleKind kindOf(const View& view);

// The exposed views beneath `view` that are not covered, in reading order.
std::vector<std::shared_ptr<View>> exposedChildren(const View& view);
// The elements beneath `view` (not the containers), depth first in reading
// order: what a screen reader steps through.
std::vector<std::shared_ptr<View>> elementsInReadingOrder(const View& view);
// The nearest exposed ancestor, or null when the view's window is the
// parent (or the view is a window).
std::shared_ptr<View> exposedParent(const View& view);

// The accessibility label, else the visible text (never a secure field's).
std::string accessibleName(const View& view);
// The hint.
std::string accessibleDescription(const View& view);
// The accessibility value; empty when none.
std::string accessibleValue(const View& view);
// The text a text interface reads: a label's, a text field's (bullets for a
// secure one), a text view's. Nothing for other views.
std::optional<std::string> accessibleText(const View& view);
// The lines that text is shown in, in characters: as the view lays it out
// now (wrapped at its width, broken at its line breaks).
std::vector<TextSpan> accessibleLines(const View& view);
// Where the caret stands in that text, in characters, while the view is
// edited; none otherwise.
std::optional<std::size_t> accessibleCaret(const View& view);
// Moves an edited view's caret to a character offset; false when the view
// has no caret now.
bool setAccessibleCaret(View& view, std::size_t offset);
// The selected part of an edited view's text, in characters, while part of
// it is selected; none otherwise (and never for a secure field).
std::optional<TextSpan> accessibleSelection(const View& view);
// Selects characters [start, end) of an edited view's text (start == end
// ends the selection there); false when the view has no caret now.
bool setAccessibleSelection(View& view, std::size_t start, std::size_t end);
// How that text is drawn: one look for the whole text.
struct TextLook {
  graphics::Font font;
  graphics::Color color;
};
std::optional<TextLook> accessibleTextLook(const View& view);
// Whether a notification carries a progress (a value that updates
// frequently): its progress bar is told as its one child.
bool hasProgress(const View& view);
// Whether an action ("click") presses the view.
bool isPressable(const View& view);

// What assistive technology may do to a view: press it ("click"), scroll
// it a page ("scroll forward", "scroll backward": lists and pages), and the
// view's own actions (what its gestures do), in that order.
struct AccessibleAction {
  std::string name;
  std::function<bool()> perform;  // true when it did something
};
std::vector<AccessibleAction> accessibleActions(const std::shared_ptr<View>& view);
AccessibleStates accessibleStates(const View& view);

// Whether `window` is an overlay whose elements are all notifications (the
// HUD's): a passing message, not something to move the reader to.
bool holdsOnlyNotices(const Window& window);

// Whether `view` is still there for the user: in a shown window, not hidden
// and not covered (scrolled out of sight still counts as there, and so does
// lying beneath a passing notification: the HUD's window).
bool isStillThere(const View& view);

// The view's frame in its window's screen points (window origin included).
// `visibleFrame` is the part of it inside its window and the views that clip
// it (the null rect when none).
graphics::Rect screenFrame(const View& view);
graphics::Rect visibleFrame(const View& view);
// The part of the view that shows: its visible frame less what lies over a
// whole side of it (a bar over a list's last row, a higher window). What a
// reader is told as the view's extents, and where a press lands.
graphics::Rect shownPart(const View& view);

// The application's windows that are shown, lowest level first.
std::vector<std::shared_ptr<Window>> shownWindows();

}  // namespace platform::ui::accessibility_bus
