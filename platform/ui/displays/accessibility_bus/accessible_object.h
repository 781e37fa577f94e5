// The ATK objects that stand for the application and its views on the
// accessibility bus. One object per exposed view, made when the bridge first
// asks for it and kept (the registry holds a reference) while the view
// lives; an object whose view has gone is defunct. Children, names, states
// and extents are read from the views whenever asked (accessible_facts.h).
// The object's interfaces follow what the view offers (an action, a text, a
// value) and what it is told as: when that changes, the view gets a new
// object. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _AtkObject AtkObject;

namespace platform::ui {
class View;
}

namespace platform::ui::accessibility_bus {

// The application's object (the bridge's root); its children are the shown
// windows. Borrowed: the registry holds it.
AtkObject* applicationAccessible();
void setApplicationName(std::string name);

// The object for `view` (null for a null view). Borrowed.
AtkObject* accessibleFor(const std::shared_ptr<View>& view);

// The view behind `object`, or null (the root, or a view that has gone).
std::shared_ptr<View> viewOf(AtkObject* object);

// The children last handed to the bus for `object` (empty until asked), and
// what they are now: the bridge compares the two to tell the bus what was
// added and removed.
std::vector<AtkObject*> childrenLastHandedOut(AtkObject* object);
std::vector<AtkObject*> currentChildren(AtkObject* object);
void setChildrenHandedOut(AtkObject* object, const std::vector<AtkObject*>& children);
// The objects whose children were handed out.
std::vector<AtkObject*> objectsWithHandedOutChildren();

// The element assistive technology's focus is on (the first responder, or
// where the bridge moved it): told as focused and focusable.
void setFocusedElement(const std::shared_ptr<View>& view);
// Moves assistive technology's focus and caret onto node `index` of the
// outline `page` (a web view) shows, which becomes the focused element:
// the node, not the page, is told as focused. Gives the node's object
// (borrowed; its caret at `caret`, a character of its text), null when the
// page has no such node.
AtkObject* focusWebNode(const std::shared_ptr<View>& page, std::size_t index, std::size_t caret = 0);
// The object told as focused: the focused element's, or the node of it
// the focus was moved onto. Borrowed; null when none.
AtkObject* focusedObject();

// Follows the link of a page that a reader moved to last (its browse
// mode's caret, which Return follows as on a browser's focused link); false
// when the reader is on no link, or a field takes the key.
bool followReaderLink();

// Called with the view an action is about to press (null: none).
void setPressObserver(std::function<void(const std::shared_ptr<View>&)> observer);

// Tells the bus of names, descriptions and values that changed since it
// was last told, for every object it knows.
void notifyPropertyChanges();

// Tells the bus of web pages whose document now shows another page (its
// nodes made afresh as asked); gives those pages.
std::vector<std::shared_ptr<View>> notifyWebPageChanges();
// Whether a reader last moved to a node of `page` (its browse mode is in
// it).
bool readerBrowses(const View& page);

// Drops objects whose views have gone.
void pruneRegistry();
// Drops every object (the bridge stops).
void clearRegistry();

// Registers the toolkit with ATK: the root, the toolkit's name and the
// event listeners the bridge asks for. Before the bridge starts.
void installToolkitHooks();

}  // namespace platform::ui::accessibility_bus
