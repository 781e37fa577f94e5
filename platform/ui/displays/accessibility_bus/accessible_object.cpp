#include "platform/ui/displays/accessibility_bus/accessible_object.h"

#include <atk/atk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <unordered_map>

#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "platform/ui/displays/accessibility_bus/accessible_keys.h"
#include "platform/ui/displays/accessibility_bus/accessible_press.h"
#include "platform/ui/displays/accessibility_bus/accessible_screens.h"
#include "platform/ui/displays/accessibility_bus/accessible_text.h"
#include "platform/ui/displays/accessibility_bus/accessible_text_geometry.h"
#include "platform/ui/displays/accessibility_bus/accessible_web_interfaces.h"
#include "platform/ui/displays/accessibility_bus/accessible_web_page.h"
#include "platform/ui/displays/accessibility_bus/listener_watch.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

// The interfaces an object offers beyond the component every one has.
enum Interface : unsigned {
  kActionInterface = 1u << 0,
  kTextInterface = 1u << 1,
  kValueInterface = 1u << 2,
  kWindowInterface = 1u << 3,
  // Objects standing in another's text (a web page's nodes) and those
  // holding such objects.
  kHypertextInterface = 1u << 4,
  kHyperlinkImplInterface = 1u << 5,
  kDocumentInterface = 1u << 6,  // a web page's document
};

struct Node {
  std::weak_ptr<View> view;  // empty for the application's object
  bool isRoot = false;
  // What the object was made as: screen readers keep an object's role, so
  // a view told as something else (the HUD's box moving into its overlay
  // window) gets a new object.
  AccessibleKind kind = AccessibleKind::Label;
  // The progress bar of a notification that carries one (the view's
  // second object, the notification's one child).
  bool isProgressPart = false;
  unsigned interfaces = 0;
  bool handedOut = false;
  std::vector<AtkObject*> lastChildren;  // referenced
  // ATK hands out names as borrowed strings: they live here until the next ask.
  std::string name;
  std::string description;
  std::string actionName = "click";
  std::string documentURL;  // handed out as a borrowed string (web_interfaces)
  // What the bus was last told, to tell it of changes.
  bool told = false;
  std::string toldName;
  std::string toldDescription;
  std::string toldValue;
  // The states last handed out or told, one bit per AtkStateType.
  bool statesTold = false;
  std::uint64_t toldStates = 0;
  // A node of a web page's outline (the view is its page): which one, and
  // of which outline (a new page makes it defunct).
  std::uint32_t webNode = kWebOutlineNoNode;
  std::weak_ptr<const WebPageOutline> outline;
  gint caret = 0;
  // Its place in its holder's text, made when first asked; owned.
  AtkHyperlink* hyperlink = nullptr;
  // A page's document: the outline whose top nodes it last counted.
  bool childrenCounted = false;
  const WebPageOutline* countedOutline = nullptr;
  std::size_t countedTop = 0;
  // The window the view was last seen in: what it answers as its parent once
  // taken out of it (a closed menu's choice), so a screen reader that was on
  // it finds the window it shares with where it goes next, and does not tell
  // that window's name again as if it were entered anew.
  std::weak_ptr<Window> lastWindow;
};

struct CourierAccessible {
  AtkObject parent;
  Node* node;
};

struct CourierAccessibleClass {
  AtkObjectClass parentClass;
};

struct Registry {
  AtkObject* root = nullptr;
  std::string applicationName = "courier";
  std::unordered_map<const View*, AtkObject*> objects;  // referenced
  std::unordered_map<const View*, AtkObject*> progressParts;  // referenced
  std::map<std::pair<const View*, std::uint32_t>, AtkObject*> webNodes;  // referenced
  // A node of a page.
  struct WebSpot {
    std::weak_ptr<View> page;
    std::weak_ptr<const WebPageOutline> outline;
    std::uint32_t index = kWebOutlineNoNode;
  };
  // The node of a page a reader last moved to (its browse mode's caret).
  WebSpot readerSpot;
  // The node the reader's focus was moved onto (an in-page link's target),
  // while its page is the focused element.
  WebSpot focusedNode;
};

std::weak_ptr<View>& focusedElement() {
  static auto* element = new std::weak_ptr<View>;
  return *element;
}

std::function<void(const std::shared_ptr<View>&)>& pressObserver() {
  static auto* observer = new std::function<void(const std::shared_ptr<View>&)>;
  return *observer;
}

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

GType baseType();

Node* nodeOf(AtkObject* object) {
  if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, baseType())) return nullptr;
  return reinterpret_cast<CourierAccessible*>(object)->node;
}

// The view an object stands for; none for a web page's node, which stands
// for part of its page (webNodeOf).
std::shared_ptr<View> liveView(AtkObject* object) {
  Node* node = nodeOf(object);
  return node && node->webNode == kWebOutlineNoNode ? node->view.lock() : nullptr;
}

struct WebNode {
  std::shared_ptr<WebView> page;
  std::shared_ptr<const WebPageOutline> outline;
  std::uint32_t index;
  const WebOutlineNode& node() const { return outline->nodes[index]; }
};

// The web page's node `object` stands for, while its page shows the
// outline it was made for.
std::optional<WebNode> webNodeOf(AtkObject* object) {
  Node* node = nodeOf(object);
  if (!node || node->webNode == kWebOutlineNoNode) return std::nullopt;
  auto page = std::dynamic_pointer_cast<WebView>(node->view.lock());
  auto outline = node->outline.lock();
  if (!page || !outline || page->pageOutline().get() != outline.get() || node->webNode >= outline->nodes.size()) {
    return std::nullopt;
  }
  return WebNode{std::move(page), std::move(outline), node->webNode};
}

// Whether the reader's focus is on `web` (the page then is not focused).
bool isFocusedWebNode(const WebNode& web) {
  const auto& focused = registry().focusedNode;
  return focused.index == web.index && focused.page.lock() == web.page && focused.outline.lock() == web.outline &&
         focusedElement().lock() == web.page;
}

// Whether the reader's focus is on a node of `page`.
bool focusIsInPage(const View& page) {
  const auto& focused = registry().focusedNode;
  auto outline = focused.outline.lock();
  const auto* web = dynamic_cast<const WebView*>(&page);
  return web && outline && focused.page.lock().get() == &page && web->pageOutline().get() == outline.get() &&
         focusedElement().lock().get() == &page;
}

bool isWebNodeObject(AtkObject* object) {
  Node* node = nodeOf(object);
  return node && node->webNode != kWebOutlineNoNode;
}

// The page whose document `object` is.
std::shared_ptr<WebView> documentPage(AtkObject* object) {
  return std::dynamic_pointer_cast<WebView>(liveView(object));
}

AtkObject* webNodeObject(const std::shared_ptr<WebView>& page, const std::shared_ptr<const WebPageOutline>& outline,
                         std::uint32_t index);

unsigned interfacesFor(const View& view) {
  unsigned interfaces = 0;
  if (isPressable(view) || !accessibleActions(const_cast<View&>(view).sharedView()).empty()) {
    interfaces |= kActionInterface;
  }
  if (accessibleText(view)) interfaces |= kTextInterface;
  // A notification's value is its progress bar's.
  if (!accessibleValue(view).empty() && kindOf(view) != AccessibleKind::Notification) interfaces |= kValueInterface;
  if (dynamic_cast<const Window*>(&view)) interfaces |= kWindowInterface;
  if (dynamic_cast<const WebView*>(&view)) interfaces |= kHypertextInterface | kDocumentInterface;
  return interfaces;
}

AtkRole roleFor(AccessibleKind kind) {
  switch (kind) {
    case AccessibleKind::Frame: return ATK_ROLE_FRAME;
    case AccessibleKind::Window: return ATK_ROLE_WINDOW;
    case AccessibleKind::Alert: return ATK_ROLE_ALERT;
    case AccessibleKind::Table: return ATK_ROLE_TABLE;
    case AccessibleKind::TableCell: return ATK_ROLE_TABLE_CELL;
    case AccessibleKind::TextEntry: return ATK_ROLE_ENTRY;
    case AccessibleKind::PasswordEntry: return ATK_ROLE_PASSWORD_TEXT;
    case AccessibleKind::TextArea: return ATK_ROLE_TEXT;
    case AccessibleKind::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleKind::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case AccessibleKind::Label: return ATK_ROLE_LABEL;
    case AccessibleKind::Heading: return ATK_ROLE_HEADING;
    case AccessibleKind::Link: return ATK_ROLE_LINK;
    case AccessibleKind::Image: return ATK_ROLE_IMAGE;
    case AccessibleKind::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case AccessibleKind::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case AccessibleKind::PageTab: return ATK_ROLE_PAGE_TAB;
    case AccessibleKind::ScrollPane: return ATK_ROLE_SCROLL_PANE;
    case AccessibleKind::Document: return ATK_ROLE_DOCUMENT_WEB;
    case AccessibleKind::Paragraph: return ATK_ROLE_PARAGRAPH;
    case AccessibleKind::List: return ATK_ROLE_LIST;
    case AccessibleKind::ListItem: return ATK_ROLE_LIST_ITEM;
    case AccessibleKind::TableRow: return ATK_ROLE_TABLE_ROW;
    case AccessibleKind::CheckBox: return ATK_ROLE_CHECK_BOX;
    case AccessibleKind::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case AccessibleKind::ComboBox: return ATK_ROLE_COMBO_BOX;
    case AccessibleKind::Notification: return ATK_ROLE_NOTIFICATION;
    case AccessibleKind::Menu: return ATK_ROLE_MENU;
    case AccessibleKind::MenuItem: return ATK_ROLE_MENU_ITEM;
  }
  return ATK_ROLE_UNKNOWN;
}

// --- AtkObject ---

// What a window of its own without a screen title holds, as its name: the
// label its content bears (a keyboard's tool bar, a choice sheet), an
// alert's title or else its message, else the message it shows (the HUD's).
std::string contentName(const Window& window) {
  for (const auto& sub : window.subviews()) {
    if (sub->isHidden()) continue;
    if (!sub->accessibilityLabel().empty()) return sub->accessibilityLabel();
    if (const auto* alert = dynamic_cast<const AlertView*>(sub.get())) {
      return alert->title().empty() ? alert->message() : alert->title();
    }
  }
  if (!holdsOnlyNotices(window)) return {};
  for (const auto& element : elementsInReadingOrder(window)) {
    if (std::string name = accessibleName(*element); !name.empty()) return name;
  }
  return {};
}

// A window reads as the title of the screen in front, else as what it holds,
// else as the application it belongs to, as a desktop window reads as its
// title.
std::string nameOf(const View& view) {
  std::string name = accessibleName(view);
  if (!name.empty()) return name;
  if (const auto* window = dynamic_cast<const Window*>(&view)) {
    if (auto screen = frontScreen(*window).controller) name = screenTitle(*screen);
    if (name.empty() && window->windowLevel() != kWindowLevelNormal) name = contentName(*window);
    if (name.empty()) name = registry().applicationName;
  }
  return name;
}

const gchar* objectName(AtkObject* object) {
  Node* node = nodeOf(object);
  if (!node) return nullptr;
  if (node->isRoot) {
    node->name = registry().applicationName;
  } else if (node->webNode != kWebOutlineNoNode) {
    const auto web = webNodeOf(object);
    if (web) {
      webNodeName(*web->outline, web->index, node->name);
    } else {
      node->name.clear();
    }
  } else if (auto view = node->view.lock()) {
    // A window's name follows the screen in front. It reads as last told: a
    // screen reader that read the new one before the change was told keeps
    // it, takes the change for nothing new and never speaks the new screen.
    const bool told = node->told && dynamic_cast<const Window*>(view.get());
    node->name = told ? node->toldName : nameOf(*view);
  } else {
    node->name.clear();
  }
  return node->name.c_str();
}

const gchar* objectDescription(AtkObject* object) {
  Node* node = nodeOf(object);
  if (!node) return nullptr;
  auto view = liveView(object);
  node->description = view ? accessibleDescription(*view) : std::string();
  return node->description.c_str();
}

AtkRole objectRole(AtkObject* object) {
  Node* node = nodeOf(object);
  if (!node) return ATK_ROLE_INVALID;
  if (node->isRoot) return ATK_ROLE_APPLICATION;
  if (node->webNode != kWebOutlineNoNode && !webNodeOf(object)) return ATK_ROLE_INVALID;
  return node->view.expired() ? ATK_ROLE_INVALID : roleFor(node->kind);
}

AtkObject* objectParent(AtkObject* object) {
  Node* node = nodeOf(object);
  if (!node || node->isRoot) return nullptr;
  if (node->webNode != kWebOutlineNoNode) {
    auto web = webNodeOf(object);
    if (!web) return nullptr;
    const std::uint32_t parent = web->node().parent;
    return parent == kWebOutlineNoNode ? accessibleFor(web->page) : webNodeObject(web->page, web->outline, parent);
  }
  auto view = node->view.lock();
  if (view && node->isProgressPart) return accessibleFor(view);
  if (view && dynamic_cast<Window*>(view.get())) return applicationAccessible();
  if (auto window = view ? view->window() : nullptr) {
    node->lastWindow = window;
    auto parent = exposedParent(*view);
    return parent ? accessibleFor(parent) : nullptr;
  }
  auto window = node->lastWindow.lock();
  const auto shown = shownWindows();
  const bool stillShown = window && std::find(shown.begin(), shown.end(), window) != shown.end();
  return stillShown ? accessibleFor(window) : nullptr;
}

// A page's document and its nodes make their children only as asked: a
// page may hold thousands.
const std::vector<std::uint32_t>* webChildren(AtkObject* object, std::shared_ptr<WebView>* page,
                                              std::shared_ptr<const WebPageOutline>* outline) {
  if (auto web = webNodeOf(object)) {
    *page = web->page;
    *outline = web->outline;
    return &web->outline->nodes[web->index].children;
  }
  if (isWebNodeObject(object)) return nullptr;
  if (auto document = documentPage(object)) {
    *outline = document->pageOutline();
    *page = std::move(document);
    if (Node* node = nodeOf(object)) {
      node->childrenCounted = true;
      node->countedOutline = outline->get();
      node->countedTop = *outline ? (*outline)->top.size() : 0;
    }
    return *outline ? &(*outline)->top : nullptr;
  }
  return nullptr;
}

bool holdsWebNodes(AtkObject* object) { return isWebNodeObject(object) || documentPage(object) != nullptr; }

gint objectChildCount(AtkObject* object) {
  if (holdsWebNodes(object)) {
    std::shared_ptr<WebView> page;
    std::shared_ptr<const WebPageOutline> outline;
    const auto* children = webChildren(object, &page, &outline);
    return children ? static_cast<gint>(children->size()) : 0;
  }
  auto children = currentChildren(object);
  setChildrenHandedOut(object, children);
  return static_cast<gint>(children.size());
}

AtkObject* objectChild(AtkObject* object, gint index) {
  if (holdsWebNodes(object)) {
    std::shared_ptr<WebView> page;
    std::shared_ptr<const WebPageOutline> outline;
    const auto* children = webChildren(object, &page, &outline);
    if (!children || index < 0 || static_cast<std::size_t>(index) >= children->size()) return nullptr;
    return ATK_OBJECT(g_object_ref(webNodeObject(page, outline, (*children)[static_cast<std::size_t>(index)])));
  }
  auto children = currentChildren(object);
  if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(children[static_cast<std::size_t>(index)]));
}

gint objectIndexInParent(AtkObject* object) {
  if (auto web = webNodeOf(object)) {
    const std::uint32_t parent = web->node().parent;
    const auto& siblings = parent == kWebOutlineNoNode ? web->outline->top : web->outline->nodes[parent].children;
    auto it = std::find(siblings.begin(), siblings.end(), web->index);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
  }
  AtkObject* parent = objectParent(object);
  if (!parent) return -1;
  auto siblings = currentChildren(parent);
  auto it = std::find(siblings.begin(), siblings.end(), object);
  return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

// The page draws its fields but does not let them be used: none takes the
// focus, and those that hold text are read-only.
void addWebFieldStates(const WebOutlineNode& field, AtkStateSet* set) {
  switch (field.kind) {
    case WebOutlineKind::TextField: case WebOutlineKind::PasswordField:
      atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
      atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
      break;
    case WebOutlineKind::TextArea:
      atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
      atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
      break;
    case WebOutlineKind::ComboBox:
      atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
      break;
    case WebOutlineKind::CheckBox: case WebOutlineKind::RadioButton:
      atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
      if (field.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
      break;
    default:
      break;
  }
}

AtkStateSet* currentStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  Node* node = nodeOf(object);
  if (!node) return set;
  if (node->isRoot) return set;
  if (node->webNode != kWebOutlineNoNode) {
    auto web = webNodeOf(object);
    if (!web) {
      atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
      return set;
    }
    // A node shows as a view does: where the page shows it, so a reader's
    // flat review finds only what is on screen.
    const bool showing = webNodeShows(*web->page, webPageSight(*web->page), web->index);
    for (AtkStateType state : {ATK_STATE_VISIBLE, ATK_STATE_SHOWING}) {
      if (showing) atk_state_set_add_state(set, state);
    }
    const WebOutlineNode& shown = web->node();
    if (!shown.disabled) {
      atk_state_set_add_state(set, ATK_STATE_ENABLED);
      atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    const bool focused = isFocusedWebNode(*web);
    if (shown.kind == WebOutlineKind::Link || focused) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    addWebFieldStates(shown, set);
    return set;
  }
  auto view = node->view.lock();
  if (!view) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  AccessibleStates states = accessibleStates(*view);
  if (node->isProgressPart) states = {.showing = states.showing, .enabled = states.enabled};
  auto add = [set](bool on, AtkStateType state) {
    if (on) atk_state_set_add_state(set, state);
  };
  add(states.showing, ATK_STATE_VISIBLE);
  add(states.showing, ATK_STATE_SHOWING);
  add(states.enabled, ATK_STATE_ENABLED);
  add(states.enabled, ATK_STATE_SENSITIVE);
  // One object is focused at a time: the reader's element, which follows
  // the first responder (a field typed into) but may be elsewhere.
  const bool focusHere = !node->isProgressPart && focusedElement().lock() == view && !focusIsInPage(*view);
  add(states.focusable || focusHere, ATK_STATE_FOCUSABLE);
  add(focusHere, ATK_STATE_FOCUSED);
  add(states.selectable, ATK_STATE_SELECTABLE);
  add(states.selected, ATK_STATE_SELECTED);
  add(states.editable, ATK_STATE_EDITABLE);
  add(states.editable && !states.multiLine, ATK_STATE_SINGLE_LINE);
  add(states.multiLine, ATK_STATE_MULTI_LINE);
  add(states.checkable, ATK_STATE_CHECKABLE);
  add(states.checked, ATK_STATE_CHECKED);
  add(states.active, ATK_STATE_ACTIVE);
  add(states.modal, ATK_STATE_MODAL);
  // Its nodes are made as a reader asks for them, not all at once.
  // Busy while a page loads into it, as a browser's document, and until the
  // bus has been told of the page that came (a page on loopback loads
  // between two looks): readers say so, and read it afresh once done.
  if (auto page = std::dynamic_pointer_cast<WebView>(view)) {
    add(true, ATK_STATE_MANAGES_DESCENDANTS);
    add(page->isLoading() || (node->childrenCounted && node->countedOutline != page->pageOutline().get()),
        ATK_STATE_BUSY);
  }
  return set;
}

std::uint64_t stateBits(AtkStateSet* set) {
  std::uint64_t bits = 0;
  for (int state = ATK_STATE_INVALID + 1; state < ATK_STATE_LAST_DEFINED && state < 64; ++state) {
    if (atk_state_set_contains_state(set, static_cast<AtkStateType>(state))) bits |= std::uint64_t{1} << state;
  }
  return bits;
}

// What the bus first hands out is what assistive technology keeps until
// told of a change. Later answers do not count: a client that already
// holds the object may keep what it had (the bridge's own reads, for the
// objects it adds, do not reach it).
AtkStateSet* objectStates(AtkObject* object) {
  AtkStateSet* set = currentStates(object);
  if (Node* node = nodeOf(object); node && !node->isRoot && !node->statesTold) {
    node->statesTold = true;
    node->toldStates = stateBits(set);
  }
  return set;
}

AtkAttributeSet* addObjectAttribute(AtkAttributeSet* set, const char* name, const std::string& value) {
  auto* pair = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  pair->name = g_strdup(name);
  pair->value = g_strdup(value.c_str());
  return g_slist_prepend(set, pair);
}

// A heading says its level. A page and its nodes say they are a web
// page's: screen readers read those with their browse mode (line by line,
// by heading, by link), which they choose by the toolkit an object names.
AtkAttributeSet* objectAttributes(AtkObject* object) {
  AtkAttributeSet* set = nullptr;
  if (auto web = webNodeOf(object)) {
    if (web->node().kind == WebOutlineKind::Heading) set = addObjectAttribute(set, "level", std::to_string(web->node().level));
    return addObjectAttribute(set, "toolkit", "web");
  }
  if (documentPage(object)) set = addObjectAttribute(set, "toolkit", "web");
  return set;
}

// --- AtkComponent ---

// `frame` (screen points) as the bus counts: desktop pixels, or pixels from
// the object's window or parent.
void toBusRect(AtkObject* object, graphics::Rect frame, AtkCoordType coordType, gint* x, gint* y, gint* width,
               gint* height) {
  auto view = liveView(object);
  if (auto web = webNodeOf(object)) view = web->page;
  const ScreenGeometry geometry = screenGeometry();
  if (coordType == ATK_XY_WINDOW) {
    if (auto window = view ? view->window() : nullptr) {
      const graphics::Rect windowFrame = screenFrame(*window);
      frame.origin.x -= windowFrame.origin.x;
      frame.origin.y -= windowFrame.origin.y;
    }
  } else if (coordType == ATK_XY_PARENT) {
    if (AtkObject* parent = objectParent(object)) {
      std::optional<graphics::Rect> parentFrame;
      if (auto parentView = liveView(parent)) parentFrame = screenFrame(*parentView);
      if (auto web = webNodeOf(parent)) parentFrame = webNodeScreenFrame(*web->page, web->index);
      if (parentFrame) {
        frame.origin.x -= parentFrame->origin.x;
        frame.origin.y -= parentFrame->origin.y;
      }
    }
  }
  const double scale = geometry.pixelsPerPoint;
  const double originX = coordType == ATK_XY_SCREEN ? geometry.originX : 0;
  const double originY = coordType == ATK_XY_SCREEN ? geometry.originY : 0;
  if (x) *x = static_cast<gint>(originX + frame.origin.x * scale);
  if (y) *y = static_cast<gint>(originY + frame.origin.y * scale);
  if (width) *width = static_cast<gint>(frame.size.width * scale);
  if (height) *height = static_cast<gint>(frame.size.height * scale);
}

// A point the bus gives, back in screen points.
graphics::Point fromBusPoint(AtkObject* object, gint x, gint y, AtkCoordType coordType) {
  gint originX = 0;
  gint originY = 0;
  // Where the bus's origin for `coordType` lies, in the bus's pixels.
  toBusRect(object, {{0, 0}, {0, 0}}, coordType, &originX, &originY, nullptr, nullptr);
  const ScreenGeometry geometry = screenGeometry();
  const double scale = geometry.pixelsPerPoint > 0 ? geometry.pixelsPerPoint : 1;
  return {(x - originX) / scale, (y - originY) / scale};
}

void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordType) {
  *x = *y = *width = *height = 0;
  if (auto web = webNodeOf(ATK_OBJECT(component))) {
    if (auto frame = webNodeScreenFrame(*web->page, web->index)) {
      toBusRect(ATK_OBJECT(component), *frame, coordType, x, y, width, height);
    }
    return;
  }
  auto view = liveView(ATK_OBJECT(component));
  if (!view) return;
  graphics::Rect frame = shownPart(*view);
  // Out of sight (scrolled away): where it would be.
  if (graphics::isNull(frame) || graphics::isEmpty(frame)) frame = screenFrame(*view);
  toBusRect(ATK_OBJECT(component), frame, coordType, x, y, width, height);
}

// A reader moving to a node of a page brings it into view, as browsers
// scroll to what their caret moves into.
bool showWebNode(AtkObject* object) {
  auto web = webNodeOf(object);
  if (!web) return false;
  registry().readerSpot = {web->page, web->outline, web->index};
  web->page->scrollToOutlineNode(web->index);
  return true;
}

gboolean componentScrollTo(AtkComponent* component, AtkScrollType) {
  return showWebNode(ATK_OBJECT(component)) ? TRUE : FALSE;
}

gboolean componentScrollToPoint(AtkComponent* component, AtkCoordType, gint, gint) {
  return showWebNode(ATK_OBJECT(component)) ? TRUE : FALSE;
}

gboolean componentGrabFocus(AtkComponent* component) {
  if (showWebNode(ATK_OBJECT(component))) return TRUE;
  // A page takes the reader's focus as a browser's document does: screen
  // readers then read it in their browse mode.
  if (auto page = documentPage(ATK_OBJECT(component))) {
    // After the bus has had its answer, as a press comes.
    std::weak_ptr<View> weak = page;
    threads::RunLoop::main().perform([weak] {
      if (auto shown = weak.lock()) accessibilityPostNotification(AccessibilityNotification::LayoutChanged, base::Value(shown));
    });
    return TRUE;
  }
  auto view = liveView(ATK_OBJECT(component));
  if (!view || !view->canBecomeFirstResponder()) return FALSE;
  return view->becomeFirstResponder() ? TRUE : FALSE;
}

void componentInit(gpointer iface, gpointer) {
  auto* component = static_cast<AtkComponentIface*>(iface);
  component->get_extents = componentExtents;
  component->grab_focus = componentGrabFocus;
  component->scroll_to = componentScrollTo;
  component->scroll_to_point = componentScrollToPoint;
}

// --- AtkAction ---

// A link on a page is followed as a tap on it would, after the bus has had
// its answer.
gboolean webLinkDo(AtkObject* object) {
  auto web = webNodeOf(object);
  if (!web) return FALSE;
  std::weak_ptr<WebView> page = web->page;
  const std::size_t index = web->index;
  threads::RunLoop::main().perform([page, index] {
    if (auto shown = page.lock()) shown->followOutlineLink(index);
  });
  return TRUE;
}

gboolean actionDo(AtkAction* action, gint index) {
  if (isWebNodeObject(ATK_OBJECT(action))) return index == 0 ? webLinkDo(ATK_OBJECT(action)) : FALSE;
  auto view = liveView(ATK_OBJECT(action));
  auto actions = accessibleActions(view);
  if (!view || index < 0 || static_cast<std::size_t>(index) >= actions.size()) return FALSE;
  // Done after the bus has had its answer, as a tap would come.
  std::weak_ptr<View> weak = view;
  threads::RunLoop::main().perform([weak, chosen = std::move(actions[static_cast<std::size_t>(index)])] {
    auto acted = weak.lock();
    if (!acted) return;
    // The element acted on is where the reader comes back to from the
    // screen the press opens.
    if (chosen.name == "click") {
      if (auto& observer = pressObserver()) observer(acted);
    }
    chosen.perform();
  });
  return TRUE;
}

gint actionCount(AtkAction* action) {
  if (isWebNodeObject(ATK_OBJECT(action))) return webNodeOf(ATK_OBJECT(action)) ? 1 : 0;
  return static_cast<gint>(accessibleActions(liveView(ATK_OBJECT(action))).size());
}

const gchar* actionName(AtkAction* action, gint index) {
  Node* node = nodeOf(ATK_OBJECT(action));
  if (isWebNodeObject(ATK_OBJECT(action))) return index == 0 ? "click" : nullptr;
  const auto actions = accessibleActions(liveView(ATK_OBJECT(action)));
  if (!node || index < 0 || static_cast<std::size_t>(index) >= actions.size()) return nullptr;
  node->actionName = actions[static_cast<std::size_t>(index)].name;
  return node->actionName.c_str();
}

void actionInit(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->do_action = actionDo;
  action->get_n_actions = actionCount;
  action->get_name = actionName;
}

// --- AtkText ---
// Offsets count characters; the whole text is one run of one look.

std::u32string textOf(AtkText* text) {
  if (auto web = webNodeOf(ATK_OBJECT(text))) return codePoints(web->node().text);
  auto view = liveView(ATK_OBJECT(text));
  if (!view) return {};
  return codePoints(accessibleText(*view).value_or(std::string()));
}

gchar* textRange(AtkText* text, gint start, gint end) {
  const std::u32string whole = textOf(text);
  const std::size_t length = whole.size();
  const std::size_t from = std::clamp<std::size_t>(start < 0 ? 0 : static_cast<std::size_t>(start), 0, length);
  const std::size_t to = end < 0 ? length : std::clamp<std::size_t>(static_cast<std::size_t>(end), from, length);
  return g_strdup(toUtf8(whole, from, to).c_str());
}

gint textLength(AtkText* text) { return static_cast<gint>(textOf(text).size()); }

gint textCaret(AtkText* text) {
  if (isWebNodeObject(ATK_OBJECT(text))) return nodeOf(ATK_OBJECT(text))->caret;
  auto view = liveView(ATK_OBJECT(text));
  const auto caret = view ? accessibleCaret(*view) : std::nullopt;
  return caret ? static_cast<gint>(*caret) : -1;
}

gboolean textSetCaret(AtkText* text, gint offset) {
  if (isWebNodeObject(ATK_OBJECT(text))) {
    if (offset < 0 || !showWebNode(ATK_OBJECT(text))) return FALSE;
    nodeOf(ATK_OBJECT(text))->caret = std::min(offset, static_cast<gint>(textOf(text).size()));
    return TRUE;
  }
  auto view = liveView(ATK_OBJECT(text));
  return view && offset >= 0 && setAccessibleCaret(*view, static_cast<std::size_t>(offset)) ? TRUE : FALSE;
}

gunichar textCharacter(AtkText* text, gint offset) {
  const std::u32string whole = textOf(text);
  return offset >= 0 && static_cast<std::size_t>(offset) < whole.size() ? whole[static_cast<std::size_t>(offset)] : 0;
}

TextBoundary boundaryFor(AtkTextBoundary boundary) {
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR: return TextBoundary::Character;
    case ATK_TEXT_BOUNDARY_WORD_START: return TextBoundary::WordStart;
    case ATK_TEXT_BOUNDARY_WORD_END: return TextBoundary::WordEnd;
    case ATK_TEXT_BOUNDARY_SENTENCE_START: return TextBoundary::SentenceStart;
    case ATK_TEXT_BOUNDARY_SENTENCE_END: return TextBoundary::SentenceEnd;
    case ATK_TEXT_BOUNDARY_LINE_START: return TextBoundary::LineStart;
    case ATK_TEXT_BOUNDARY_LINE_END: return TextBoundary::LineEnd;
  }
  return TextBoundary::Character;
}

TextBoundary boundaryFor(AtkTextGranularity granularity) {
  switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR: return TextBoundary::Character;
    case ATK_TEXT_GRANULARITY_WORD: return TextBoundary::WordStart;
    case ATK_TEXT_GRANULARITY_SENTENCE: return TextBoundary::SentenceStart;
    case ATK_TEXT_GRANULARITY_LINE: return TextBoundary::LineStart;
    case ATK_TEXT_GRANULARITY_PARAGRAPH: return TextBoundary::Paragraph;
  }
  return TextBoundary::Character;
}

using UnitFinder = TextSpan (*)(const ShownText&, std::size_t, TextBoundary);

// The unit's text, with its span in the out-parameters (every one set).
gchar* textUnit(AtkText* text, gint offset, TextBoundary boundary, UnitFinder find, gint* start, gint* end) {
  ShownText shown{textOf(text), {}};
  // Only lines need the layout.
  if (boundary == TextBoundary::LineStart || boundary == TextBoundary::LineEnd) {
    if (auto view = liveView(ATK_OBJECT(text))) shown.lines = accessibleLines(*view);
    // A node of a page reads by the lines it is shown in; before its part
    // is laid out, as a line, broken where the page breaks it.
    if (auto web = webNodeOf(ATK_OBJECT(text))) {
      for (const auto& line : webNodeLines(*web->page, web->index, shown.text.size())) shown.lines.push_back(line.span);
    }
    if (isWebNodeObject(ATK_OBJECT(text)) && shown.lines.empty()) {
      std::size_t start = 0;
      for (std::size_t i = 0; i <= shown.text.size(); ++i) {
        if (i == shown.text.size() || shown.text[i] == U'\n') {
          shown.lines.push_back({start, i});
          start = i + 1;
        }
      }
    }
  }
  TextSpan span{0, 0};
  if (offset >= 0 && static_cast<std::size_t>(offset) <= shown.text.size()) {
    span = find(shown, static_cast<std::size_t>(offset), boundary);
  }
  if (start) *start = static_cast<gint>(span.start);
  if (end) *end = static_cast<gint>(span.end);
  return g_strdup(toUtf8(shown.text, span.start, span.end).c_str());
}

gchar* textAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return textUnit(text, offset, boundaryFor(boundary), unitAt, start, end);
}
gchar* textBeforeOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return textUnit(text, offset, boundaryFor(boundary), unitBefore, start, end);
}
gchar* textAfterOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return textUnit(text, offset, boundaryFor(boundary), unitAfter, start, end);
}
gchar* stringAtOffset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  return textUnit(text, offset, boundaryFor(granularity), unitAt, start, end);
}

AtkAttributeSet* addAttribute(AtkAttributeSet* set, AtkTextAttribute attribute, const std::string& value) {
  auto* pair = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  pair->name = g_strdup(atk_text_attribute_get_name(attribute));
  pair->value = g_strdup(value.c_str());
  return g_slist_prepend(set, pair);
}

AtkAttributeSet* textLook(AtkText* text) {
  auto view = liveView(ATK_OBJECT(text));
  const auto look = view ? accessibleTextLook(*view) : std::nullopt;
  if (!look) return nullptr;
  const auto channel = [](double v) { return std::to_string(static_cast<int>(std::clamp(v, 0.0, 1.0) * 65535 + 0.5)); };
  AtkAttributeSet* set = nullptr;
  set = addAttribute(set, ATK_TEXT_ATTR_FAMILY_NAME, look->font.familyName());
  set = addAttribute(set, ATK_TEXT_ATTR_SIZE, std::to_string(static_cast<int>(look->font.pointSize() + 0.5)));
  set = addAttribute(set, ATK_TEXT_ATTR_WEIGHT, look->font.weight() == graphics::FontWeight::Bold ? "700" : "400");
  set = addAttribute(set, ATK_TEXT_ATTR_STYLE, look->font.italic() ? "italic" : "normal");
  set = addAttribute(set, ATK_TEXT_ATTR_FG_COLOR,
                     channel(look->color.red) + "," + channel(look->color.green) + "," + channel(look->color.blue));
  return set;
}

AtkAttributeSet* textRunAttributes(AtkText* text, gint offset, gint* start, gint* end) {
  const gint length = textLength(text);
  const bool inside = offset >= 0 && offset <= length;
  if (start) *start = inside ? 0 : -1;
  if (end) *end = inside ? length : -1;
  return inside ? textLook(text) : nullptr;
}

std::optional<TextSpan> selectionOf(AtkText* text) {
  auto view = liveView(ATK_OBJECT(text));
  return view ? accessibleSelection(*view) : std::nullopt;
}

gint textSelectionCount(AtkText* text) { return selectionOf(text) ? 1 : 0; }

gchar* textSelection(AtkText* text, gint index, gint* start, gint* end) {
  const auto selection = index == 0 ? selectionOf(text) : std::nullopt;
  if (!selection) {
    const gint caret = std::max(textCaret(text), 0);
    if (start) *start = caret;
    if (end) *end = caret;
    return nullptr;
  }
  if (start) *start = static_cast<gint>(selection->start);
  if (end) *end = static_cast<gint>(selection->end);
  return textRange(text, static_cast<gint>(selection->start), static_cast<gint>(selection->end));
}

// One selection at most: adding or setting the first replaces it.
gboolean textSetSelection(AtkText* text, gint index, gint start, gint end) {
  auto view = liveView(ATK_OBJECT(text));
  if (!view || index != 0 || start < 0 || end < 0) return FALSE;
  return setAccessibleSelection(*view, static_cast<std::size_t>(start), static_cast<std::size_t>(end)) ? TRUE
                                                                                                        : FALSE;
}

gboolean textAddSelection(AtkText* text, gint start, gint end) { return textSetSelection(text, 0, start, end); }

gboolean textRemoveSelection(AtkText* text, gint index) {
  auto view = liveView(ATK_OBJECT(text));
  const auto selection = index == 0 ? selectionOf(text) : std::nullopt;
  if (!view || !selection) return FALSE;
  return setAccessibleSelection(*view, selection->end, selection->end) ? TRUE : FALSE;
}

// Where characters [start, end) of a page's node are drawn: each its own
// box; the lines they are on while its words are not known; its whole box
// before its lines are.
std::optional<graphics::Rect> webTextBox(const WebNode& web, gint start, gint end) {
  if (start < 0 || end < start) return std::nullopt;
  // Counted, not decoded: a page's paragraph may be long, and this runs per
  // character a reader asks for. (A page's text is valid UTF-8.)
  const std::string& utf8 = web.node().text;
  const auto length = static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (static_cast<std::size_t>(start) < length) {
    const std::size_t to = std::min(static_cast<std::size_t>(std::max(end, start + 1)), length);
    if (auto box = webNodeTextBox(*web.page, web.index, static_cast<std::size_t>(start), to)) return box;
  }
  std::optional<graphics::Rect> box;
  for (const auto& line : webNodeLines(*web.page, web.index, length)) {
    const auto from = static_cast<std::size_t>(start);
    const auto to = static_cast<std::size_t>(std::max(end, start + 1));
    if (line.span.end <= from && !(line.span.end == length && from >= length)) continue;
    if (line.span.start >= to) break;
    box = box ? graphics::unionRect(*box, line.frame) : line.frame;
  }
  return box ? box : webNodeScreenFrame(*web.page, web.index);
}

void textCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                          AtkCoordType coords) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = 0;
  if (height) *height = 0;
  if (auto web = webNodeOf(ATK_OBJECT(text))) {
    if (auto frame = webTextBox(*web, offset, offset + 1)) toBusRect(ATK_OBJECT(text), *frame, coords, x, y, width, height);
    return;
  }
  auto view = liveView(ATK_OBJECT(text));
  if (!view || offset < 0) return;
  const auto box = textRangeBox(*view, static_cast<std::size_t>(offset), static_cast<std::size_t>(offset) + 1);
  if (box) toBusRect(ATK_OBJECT(text), *box, coords, x, y, width, height);
}

void textRangeExtents(AtkText* text, gint start, gint end, AtkCoordType coords, AtkTextRectangle* rect) {
  *rect = {0, 0, 0, 0};
  if (auto web = webNodeOf(ATK_OBJECT(text))) {
    if (auto frame = webTextBox(*web, start, end)) {
      toBusRect(ATK_OBJECT(text), *frame, coords, &rect->x, &rect->y, &rect->width, &rect->height);
    }
    return;
  }
  auto view = liveView(ATK_OBJECT(text));
  if (!view || start < 0 || end < start) return;
  const auto box = textRangeBox(*view, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
  if (box) toBusRect(ATK_OBJECT(text), *box, coords, &rect->x, &rect->y, &rect->width, &rect->height);
}

gint textOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  if (auto web = webNodeOf(ATK_OBJECT(text))) {
    const auto offset = webNodeOffsetAt(*web->page, web->index, fromBusPoint(ATK_OBJECT(text), x, y, coords));
    return offset ? static_cast<gint>(*offset) : -1;
  }
  auto view = liveView(ATK_OBJECT(text));
  if (!view) return -1;
  const auto offset = textOffsetAt(*view, fromBusPoint(ATK_OBJECT(text), x, y, coords));
  return offset ? static_cast<gint>(*offset) : -1;
}

void textInit(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_character_extents = textCharacterExtents;
  text->get_range_extents = textRangeExtents;
  text->get_offset_at_point = textOffsetAtPoint;
  text->get_text = textRange;
  text->get_character_count = textLength;
  text->get_caret_offset = textCaret;
  text->set_caret_offset = textSetCaret;
  text->get_character_at_offset = textCharacter;
  text->get_text_at_offset = textAtOffset;
  text->get_text_before_offset = textBeforeOffset;
  text->get_text_after_offset = textAfterOffset;
  text->get_string_at_offset = stringAtOffset;
  text->get_run_attributes = textRunAttributes;
  text->get_default_attributes = textLook;
  text->get_n_selections = textSelectionCount;
  text->get_selection = textSelection;
  text->add_selection = textAddSelection;
  text->remove_selection = textRemoveSelection;
  text->set_selection = textSetSelection;
}

// --- AtkValue ---

// The number the value begins with ("50%" is 50); 0 when it has none.
double numericValue(AtkValue* value) {
  auto view = liveView(ATK_OBJECT(value));
  const std::string shown = view ? accessibleValue(*view) : std::string();
  return std::strtod(shown.c_str(), nullptr);
}

AtkRange* valueRange(AtkValue* value) {
  // Percent for what is told as a progress bar (a notification's progress
  // part included).
  const bool percent = liveView(ATK_OBJECT(value)) && nodeOf(ATK_OBJECT(value))->kind == AccessibleKind::ProgressBar;
  return atk_range_new(0, percent ? 100 : 1, nullptr);
}

void setDouble(GValue* out, double number) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, number);
}

void valueCurrent(AtkValue* value, GValue* out) { setDouble(out, numericValue(value)); }
void valueMinimum(AtkValue*, GValue* out) { setDouble(out, 0); }
void valueMaximum(AtkValue* value, GValue* out) {
  AtkRange* range = valueRange(value);
  setDouble(out, atk_range_get_upper_limit(range));
  atk_range_free(range);
}

void valueInit(gpointer iface, gpointer) {
  auto* value = static_cast<AtkValueIface*>(iface);
  // Not get_value_and_text: Debian 12's bridge asks it for the current value
  // with a text it never frees. The older calls carry no text.
  value->get_range = valueRange;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  value->get_current_value = valueCurrent;
  value->get_minimum_value = valueMinimum;
  value->get_maximum_value = valueMaximum;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void windowInit(gpointer, gpointer) {}

// --- Types ---

void instanceInit(GTypeInstance* instance, gpointer) {
  reinterpret_cast<CourierAccessible*>(instance)->node = new Node;
}

GObjectClass* baseParentClass = nullptr;

void finalize(GObject* object) {
  auto* accessible = reinterpret_cast<CourierAccessible*>(object);
  for (AtkObject* child : accessible->node->lastChildren) g_object_unref(child);
  if (accessible->node->hyperlink) web_interfaces::releaseHyperlink(accessible->node->hyperlink);
  delete accessible->node;
  accessible->node = nullptr;
  baseParentClass->finalize(object);
}

void baseClassInit(gpointer klass, gpointer) {
  baseParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* atkClass = ATK_OBJECT_CLASS(klass);
  atkClass->get_name = objectName;
  atkClass->get_description = objectDescription;
  atkClass->get_role = objectRole;
  atkClass->get_parent = objectParent;
  atkClass->get_n_children = objectChildCount;
  atkClass->ref_child = objectChild;
  atkClass->get_index_in_parent = objectIndexInParent;
  atkClass->ref_state_set = objectStates;
  atkClass->get_attributes = objectAttributes;
}

GType baseType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(CourierAccessibleClass);
    info.class_init = baseClassInit;
    info.instance_size = sizeof(CourierAccessible);
    info.instance_init = instanceInit;
    const GType registered = g_type_register_static(ATK_TYPE_OBJECT, "CourierAccessible", &info, GTypeFlags(0));
    static const GInterfaceInfo component{componentInit, nullptr, nullptr};
    g_type_add_interface_static(registered, ATK_TYPE_COMPONENT, &component);
    return registered;
  }();
  return type;
}

GType typeFor(unsigned interfaces) {
  static std::map<unsigned, GType> types;
  auto found = types.find(interfaces);
  if (found != types.end()) return found->second;
  GTypeInfo info{};
  info.class_size = sizeof(CourierAccessibleClass);
  info.instance_size = sizeof(CourierAccessible);
  const std::string name = "CourierAccessible" + std::to_string(interfaces);
  const GType type = g_type_register_static(baseType(), name.c_str(), &info, GTypeFlags(0));
  static const GInterfaceInfo action{actionInit, nullptr, nullptr};
  static const GInterfaceInfo text{textInit, nullptr, nullptr};
  static const GInterfaceInfo value{valueInit, nullptr, nullptr};
  static const GInterfaceInfo window{windowInit, nullptr, nullptr};
  static const GInterfaceInfo hypertext{web_interfaces::hypertextInit, nullptr, nullptr};
  static const GInterfaceInfo hyperlinkImpl{web_interfaces::hyperlinkImplInit, nullptr, nullptr};
  static const GInterfaceInfo document{web_interfaces::documentInit, nullptr, nullptr};
  if (interfaces & kActionInterface) g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  if (interfaces & kTextInterface) g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  if (interfaces & kValueInterface) g_type_add_interface_static(type, ATK_TYPE_VALUE, &value);
  if (interfaces & kWindowInterface) g_type_add_interface_static(type, ATK_TYPE_WINDOW, &window);
  if (interfaces & kHypertextInterface) g_type_add_interface_static(type, ATK_TYPE_HYPERTEXT, &hypertext);
  if (interfaces & kHyperlinkImplInterface) {
    g_type_add_interface_static(type, ATK_TYPE_HYPERLINK_IMPL, &hyperlinkImpl);
  }
  if (interfaces & kDocumentInterface) g_type_add_interface_static(type, ATK_TYPE_DOCUMENT, &document);
  types.emplace(interfaces, type);
  return type;
}

// Every type and class this toolkit uses, made at once and kept: the
// bridge asks for the root first, so they are all made inside that call
// rather than later, one by one, from wherever a view first needs one.
void makeAllTypes() {
  constexpr unsigned kAllInterfaces = kActionInterface | kTextInterface | kValueInterface | kWindowInterface |
                                      kHypertextInterface | kHyperlinkImplInterface | kDocumentInterface;
  for (unsigned interfaces = 0; interfaces <= kAllInterfaces; ++interfaces) {
    g_type_class_ref(typeFor(interfaces));
  }
  g_type_class_ref(web_interfaces::hyperlinkType());
}

AtkObject* makeObject(unsigned interfaces) {
  return ATK_OBJECT(g_object_new(typeFor(interfaces), nullptr));
}

// --- The toolkit's side of ATK ---

struct EventListener {
  guint signalId;
  gulong hookId;
};

std::map<guint, EventListener>& eventListeners() {
  static auto* listeners = new std::map<guint, EventListener>;
  return *listeners;
}

// Event names come as "Toolkit:Type:signal" or "window:signal".
guint addGlobalEventListener(GSignalEmissionHook listener, const gchar* eventType) {
  const std::string event = eventType ? eventType : "";
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = event.find(':', start);
    parts.push_back(event.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::string typeName;
  std::string signalName;
  if (parts.size() == 3) {
    typeName = parts[1];
    signalName = parts[2];
  } else if (parts.size() == 2 && parts[0] == "window") {
    typeName = "AtkWindow";
    signalName = parts[1];
  } else {
    return 0;
  }
  const GType type = g_type_from_name(typeName.c_str());
  if (!type) return 0;
  // Signals exist once their class or interface has been made.
  if (G_TYPE_IS_INTERFACE(type)) {
    g_type_default_interface_ref(type);
  } else if (G_TYPE_IS_CLASSED(type)) {
    g_type_class_ref(type);
  }
  const guint signalId = g_signal_lookup(signalName.c_str(), type);
  if (!signalId) return 0;
  const gulong hookId = g_signal_add_emission_hook(signalId, 0, listener, nullptr, nullptr);
  static guint nextId = 1;
  const guint id = nextId++;
  // The bridge listens once assistive technology does, with what the
  // registry told it is listened for: what it dropped before is told again.
  if (eventListeners().empty()) noteListenersArrived();
  eventListeners()[id] = {signalId, hookId};
  return id;
}

void removeGlobalEventListener(guint id) {
  auto found = eventListeners().find(id);
  if (found == eventListeners().end()) return;
  g_signal_remove_emission_hook(found->second.signalId, found->second.hookId);
  eventListeners().erase(found);
}

}  // namespace

AtkObject* applicationAccessible() {
  Registry& reg = registry();
  if (!reg.root) {
    static const bool typesMade = (makeAllTypes(), true);
    (void)typesMade;
    reg.root = makeObject(0);
    nodeOf(reg.root)->isRoot = true;
  }
  return reg.root;
}

void setApplicationName(std::string name) { registry().applicationName = std::move(name); }

namespace {

// What an object is made as: it stands for its view while these hold.
struct MadeAs {
  unsigned interfaces;
  AccessibleKind kind;
  bool isProgressPart;
};

// `view`'s object in `objects`, or a new one when there is none or the one
// there no longer fits: another view at the same address, or the view now
// offers other interfaces or is told as something else (the old object is
// defunct from here on).
AtkObject* objectIn(std::unordered_map<const View*, AtkObject*>& objects, const std::shared_ptr<View>& view,
                    const MadeAs& made) {
  auto found = objects.find(view.get());
  if (found != objects.end()) {
    Node* node = nodeOf(found->second);
    if (node->view.lock() == view && node->interfaces == made.interfaces && node->kind == made.kind) {
      return found->second;
    }
    node->view.reset();
    g_object_unref(found->second);
    objects.erase(found);
  }
  AtkObject* object = makeObject(made.interfaces);
  Node* node = nodeOf(object);
  node->view = view;
  node->interfaces = made.interfaces;
  node->kind = made.kind;
  node->isProgressPart = made.isProgressPart;
  objects.emplace(view.get(), object);
  return object;
}

}  // namespace

AtkObject* accessibleFor(const std::shared_ptr<View>& view) {
  if (!view) return nullptr;
  return objectIn(registry().objects, view, {interfacesFor(*view), kindOf(*view), false});
}

namespace {

AtkObject* webNodeObject(const std::shared_ptr<WebView>& page, const std::shared_ptr<const WebPageOutline>& outline,
                         std::uint32_t index) {
  const WebOutlineNode& node = outline->nodes[index];
  unsigned interfaces = kHyperlinkImplInterface;
  switch (node.kind) {
    case WebOutlineKind::List: case WebOutlineKind::Table: case WebOutlineKind::Row:
    case WebOutlineKind::Picture: case WebOutlineKind::CheckBox: case WebOutlineKind::RadioButton:
      break;
    // Fields read their value (a password, nothing); they hold no objects.
    case WebOutlineKind::TextField: case WebOutlineKind::PasswordField: case WebOutlineKind::TextArea:
    case WebOutlineKind::ComboBox:
      interfaces |= kTextInterface;
      break;
    default:
      interfaces |= kTextInterface | kHypertextInterface;
      break;
  }
  if (node.kind == WebOutlineKind::Link) interfaces |= kActionInterface;
  auto& objects = registry().webNodes;
  const auto key = std::make_pair(static_cast<const View*>(page.get()), index);
  auto found = objects.find(key);
  if (found != objects.end()) {
    Node* made = nodeOf(found->second);
    if (made->view.lock() == page && made->outline.lock() == outline) return found->second;
    made->view.reset();
    g_object_unref(found->second);
    objects.erase(found);
  }
  AtkObject* object = makeObject(interfaces);
  Node* made = nodeOf(object);
  made->view = page;
  made->outline = outline;
  made->webNode = index;
  made->interfaces = interfaces;
  made->kind = webNodeKind(node);
  objects.emplace(key, object);
  return object;
}

// The progress bar standing for `view`'s progress inside its notification.
AtkObject* progressPartFor(const std::shared_ptr<View>& view) {
  return objectIn(registry().progressParts, view, {kValueInterface, AccessibleKind::ProgressBar, true});
}

void dropObjects(std::unordered_map<const View*, AtkObject*>& objects, bool all) {
  for (auto it = objects.begin(); it != objects.end();) {
    Node* node = nodeOf(it->second);
    if (all || node->view.expired()) {
      node->view.reset();
      g_object_unref(it->second);
      it = objects.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

std::shared_ptr<View> viewOf(AtkObject* object) { return liveView(object); }

void setFocusedElement(const std::shared_ptr<View>& view) {
  focusedElement() = view;
  registry().focusedNode = {};
  // The reader left the page it browsed for another element.
  if (view != registry().readerSpot.page.lock()) registry().readerSpot = {};
}

AtkObject* focusWebNode(const std::shared_ptr<View>& view, std::size_t index, std::size_t caret) {
  auto page = std::dynamic_pointer_cast<WebView>(view);
  auto outline = page ? page->pageOutline() : nullptr;
  if (!outline || index >= outline->nodes.size()) return nullptr;
  const auto node = static_cast<std::uint32_t>(index);
  setFocusedElement(page);
  registry().focusedNode = {page, outline, node};
  // Its browse mode's caret comes too: Return follows a link landed on.
  registry().readerSpot = {page, outline, node};
  AtkObject* object = webNodeObject(page, outline, node);
  nodeOf(object)->caret = static_cast<gint>(caret);
  return object;
}

AtkObject* focusedObject() {
  auto view = focusedElement().lock();
  if (!view) return nullptr;
  const auto& focused = registry().focusedNode;
  if (focusIsInPage(*view)) {
    return webNodeObject(std::static_pointer_cast<WebView>(view), focused.outline.lock(), focused.index);
  }
  return accessibleFor(view);
}

bool followReaderLink() {
  auto& spot = registry().readerSpot;
  auto page = std::dynamic_pointer_cast<WebView>(spot.page.lock());
  auto outline = spot.outline.lock();
  if (!page || !outline || page->pageOutline().get() != outline.get() || spot.index >= outline->nodes.size()) {
    return false;
  }
  // A field being typed in takes its own Return.
  auto window = page->window();
  if (!window || !window->isKeyWindow() || !isStillThere(*page)) return false;
  if (dynamic_cast<TextInput*>(firstResponder().get())) return false;
  return page->followOutlineLink(spot.index);
}

void setPressObserver(std::function<void(const std::shared_ptr<View>&)> observer) {
  pressObserver() = std::move(observer);
}

std::vector<AtkObject*> currentChildren(AtkObject* object) {
  std::vector<AtkObject*> children;
  Node* node = nodeOf(object);
  if (!node) return children;
  if (node->isRoot) {
    for (const auto& window : shownWindows()) children.push_back(accessibleFor(window));
    return children;
  }
  auto view = node->view.lock();
  if (!view || node->isProgressPart) return children;
  if (kindOf(*view) == AccessibleKind::Notification) {
    if (hasProgress(*view)) children.push_back(progressPartFor(view));
    return children;
  }
  for (const auto& child : exposedChildren(*view)) children.push_back(accessibleFor(child));
  return children;
}

std::vector<AtkObject*> childrenLastHandedOut(AtkObject* object) {
  Node* node = nodeOf(object);
  return node ? node->lastChildren : std::vector<AtkObject*>{};
}

void setChildrenHandedOut(AtkObject* object, const std::vector<AtkObject*>& children) {
  Node* node = nodeOf(object);
  if (!node) return;
  for (AtkObject* child : children) g_object_ref(child);
  for (AtkObject* child : node->lastChildren) g_object_unref(child);
  node->lastChildren = children;
  node->handedOut = true;
}

std::vector<AtkObject*> objectsWithHandedOutChildren() {
  std::vector<AtkObject*> objects;
  Registry& reg = registry();
  if (reg.root && nodeOf(reg.root)->handedOut) objects.push_back(reg.root);
  for (const auto* map : {&reg.objects, &reg.progressParts}) {
    for (const auto& [view, object] : *map) {
      if (nodeOf(object)->handedOut) objects.push_back(object);
    }
  }
  return objects;
}

namespace {

// The reader's focus is told where it moves (the bridge's focus), not here.
constexpr std::uint64_t kStatesToldElsewhere = std::uint64_t{1} << ATK_STATE_FOCUSED;

void notifyStateChanges(AtkObject* object, Node& node) {
  if (!node.statesTold) return;
  AtkStateSet* set = currentStates(object);
  const std::uint64_t now = stateBits(set);
  g_object_unref(set);
  // A notification's showing is told by the bridge as it shows and as what it
  // says changes; told here as well, a screen reader would speak it twice.
  const std::uint64_t elsewhere =
      kStatesToldElsewhere |
      (node.kind == AccessibleKind::Notification ? std::uint64_t{1} << ATK_STATE_SHOWING : 0);
  const std::uint64_t changed = (now ^ node.toldStates) & ~elsewhere;
  node.toldStates = (node.toldStates & elsewhere) | (now & ~elsewhere);
  for (int state = 0; state < 64; ++state) {
    if (changed & (std::uint64_t{1} << state)) {
      atk_object_notify_state_change(object, static_cast<AtkState>(state), (now >> state) & 1 ? TRUE : FALSE);
    }
  }
}

// A page's nodes come into sight and leave it as it scrolls, and the one
// the reader's focus is moved onto becomes focusable; nothing else of
// theirs changes while their page shows them (their focus is told where it
// moves). Pages may hold thousands: each page's sight is worked out once.
void notifyWebNodeStates() {
  constexpr std::uint64_t kShowing = std::uint64_t{1} << ATK_STATE_SHOWING;
  constexpr std::uint64_t kFocusable = std::uint64_t{1} << ATK_STATE_FOCUSABLE;
  std::vector<AtkObject*> changed;
  std::unordered_map<const View*, WebPageSight> sights;
  for (const auto& [key, object] : registry().webNodes) {
    Node* node = nodeOf(object);
    if (!node->statesTold) continue;
    const auto web = webNodeOf(object);
    if (!web) continue;
    auto sight = sights.find(web->page.get());
    if (sight == sights.end()) sight = sights.emplace(web->page.get(), webPageSight(*web->page)).first;
    const bool shows = webNodeShows(*web->page, sight->second, web->index);
    const bool focusable = web->node().kind == WebOutlineKind::Link || isFocusedWebNode(*web);
    const std::uint64_t now = (shows ? kShowing : 0) | (focusable ? kFocusable : 0);
    if ((node->toldStates & (kShowing | kFocusable)) != now) changed.push_back(ATK_OBJECT(g_object_ref(object)));
  }
  // The bridge's handlers may ask for objects not made yet.
  for (AtkObject* object : changed) {
    notifyStateChanges(object, *nodeOf(object));
    g_object_unref(object);
  }
}

}  // namespace

void notifyPropertyChanges() {
  // A copy: the bridge's handlers may ask for objects not made yet.
  std::vector<AtkObject*> objects;
  Registry& reg = registry();
  for (const auto* map : {&reg.objects, &reg.progressParts}) {
    for (const auto& [key, object] : *map) objects.push_back(ATK_OBJECT(g_object_ref(object)));
  }
  notifyWebNodeStates();
  for (AtkObject* object : objects) {
    Node* node = nodeOf(object);
    auto view = node->view.lock();
    if (view) {
      if (auto window = view->window()) node->lastWindow = window;
      std::string name = nameOf(*view);
      std::string description = accessibleDescription(*view);
      std::string value = accessibleValue(*view);
      const bool told = node->told;
      const bool nameChanged = told && name != node->toldName;
      const bool descriptionChanged = told && description != node->toldDescription;
      const bool valueChanged = told && value != node->toldValue;
      node->told = true;
      node->toldName = std::move(name);
      node->toldDescription = std::move(description);
      node->toldValue = std::move(value);
      // ATK turns these notifications into the bus's property-change events.
      if (nameChanged) g_object_notify(G_OBJECT(object), "accessible-name");
      if (descriptionChanged) g_object_notify(G_OBJECT(object), "accessible-description");
      if (valueChanged && (node->interfaces & kValueInterface)) g_object_notify(G_OBJECT(object), "accessible-value");
      notifyStateChanges(object, *node);
    }
    g_object_unref(object);
  }
}

void pruneRegistry() {
  dropObjects(registry().objects, false);
  dropObjects(registry().progressParts, false);
  auto& nodes = registry().webNodes;
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (!webNodeOf(it->second)) {
      nodeOf(it->second)->view.reset();
      g_object_unref(it->second);
      it = nodes.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::shared_ptr<View>> notifyWebPageChanges() {
  std::vector<std::shared_ptr<View>> loaded;
  std::vector<AtkObject*> documents;
  for (const auto& [view, object] : registry().objects) {
    Node* node = nodeOf(object);
    if (!node->childrenCounted || !documentPage(object)) continue;
    if (documentPage(object)->pageOutline().get() == node->countedOutline) continue;
    documents.push_back(ATK_OBJECT(g_object_ref(object)));
  }
  for (AtkObject* document : documents) {
    auto page = documentPage(document);
    const std::size_t before = nodeOf(document)->countedTop;
    // The nodes of the page before are gone; readers ask the document
    // again (it manages its descendants, so none keeps them).
    std::vector<std::pair<std::uint32_t, AtkObject*>> gone;
    for (const auto& [key, object] : registry().webNodes) {
      if (key.first == page.get() && !webNodeOf(object) && nodeOf(object)->view.lock() == page) {
        gone.emplace_back(key.second, ATK_OBJECT(g_object_ref(object)));
      }
    }
    for (auto& [index, object] : gone) {
      Node* node = nodeOf(object);
      auto old = node->outline.lock();
      if (old && index < old->nodes.size() && old->nodes[index].parent == kWebOutlineNoNode) {
        const auto place = std::find(old->top.begin(), old->top.end(), index);
        g_signal_emit_by_name(document, "children-changed::remove", static_cast<guint>(place - old->top.begin()),
                              object);
      }
      g_object_unref(object);
    }
    std::shared_ptr<WebView> held;
    std::shared_ptr<const WebPageOutline> outline;
    const auto* top = webChildren(document, &held, &outline);
    if (top && !top->empty()) {
      g_signal_emit_by_name(document, "children-changed::add", 0u, webNodeObject(held, outline, top->front()));
    }
    // Its text (a character for each top node) changed with it: readers
    // that keep what they found in it (headings, links) look again.
    const std::size_t now = top ? top->size() : 0;
    if (before > 0) {
      std::string embedded;
      for (std::size_t i = 0; i < before; ++i) embedded += "\xEF\xBF\xBC";
      g_signal_emit_by_name(document, "text-remove", 0, static_cast<gint>(before), embedded.c_str());
    }
    if (now > 0) {
      std::string embedded;
      for (std::size_t i = 0; i < now; ++i) embedded += "\xEF\xBF\xBC";
      g_signal_emit_by_name(document, "text-insert", 0, static_cast<gint>(now), embedded.c_str());
    }
    if (outline) g_signal_emit_by_name(document, "load-complete");
    if (outline) loaded.push_back(held);
    g_object_unref(document);
  }
  pruneRegistry();
  return loaded;
}

bool readerBrowses(const View& page) { return registry().readerSpot.page.lock().get() == &page; }

void clearRegistry() {
  Registry& reg = registry();
  for (auto& [key, object] : reg.webNodes) {
    nodeOf(object)->view.reset();
    g_object_unref(object);
  }
  reg.webNodes.clear();
  dropObjects(reg.objects, true);
  dropObjects(reg.progressParts, true);
  if (reg.root) {
    g_object_unref(reg.root);
    reg.root = nullptr;
  }
}

namespace web_interfaces {

AtkObject* parentObject(AtkObject* object) { return objectParent(object); }
gint indexInParent(AtkObject* object) { return objectIndexInParent(object); }
gint childCount(AtkObject* object) { return objectChildCount(object); }
AtkObject* refChild(AtkObject* object, gint index) { return objectChild(object, index); }
std::u32string textOfObject(AtkObject* object) { return ATK_IS_TEXT(object) ? textOf(ATK_TEXT(object)) : std::u32string(); }

std::optional<std::string> webNodeLink(AtkObject* object) {
  auto web = webNodeOf(object);
  if (!web) return std::nullopt;
  return web->node().href;
}

std::optional<std::string> documentURL(AtkObject* object) {
  auto page = documentPage(object);
  if (!page) return std::nullopt;
  return page->url();
}

AtkHyperlink** hyperlinkSlot(AtkObject* object) {
  Node* node = nodeOf(object);
  return node ? &node->hyperlink : nullptr;
}

std::string* heldString(AtkObject* object) {
  Node* node = nodeOf(object);
  return node ? &node->documentURL : nullptr;
}

}  // namespace web_interfaces

void installToolkitHooks() {
  auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->add_global_event_listener = addGlobalEventListener;
  util->remove_global_event_listener = removeGlobalEventListener;
  util->get_root = [] { return applicationAccessible(); };
  util->get_toolkit_name = []() -> const gchar* { return "courier"; };
  util->get_toolkit_version = []() -> const gchar* { return "1"; };
  installKeyHooks(util);
}

}  // namespace platform::ui::accessibility_bus
