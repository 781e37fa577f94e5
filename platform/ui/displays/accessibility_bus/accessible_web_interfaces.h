// The interfaces a web page's document and nodes offer beyond those every
// object has (accessible_object.h): the document's (where it comes from),
// hypertext (a node's children stand in its text as embedded objects, one
// object replacement character each, as browsers tell a page) and each
// node's hyperlink (where its character stands in its holder's text, and
// its link's target). What they ask of the objects, accessible_object.cpp
// answers. Main thread only.
#pragma once

#include <atk/atk.h>

#include <optional>
#include <string>

namespace platform::ui::accessibility_bus::web_interfaces {

void documentInit(gpointer iface, gpointer data);
void hypertextInit(gpointer iface, gpointer data);
void hyperlinkImplInit(gpointer iface, gpointer data);
// The type of the hyperlinks nodes hand out; each object owns its own.
GType hyperlinkType();
// An object that goes lets go of its hyperlink (which may outlive it).
void releaseHyperlink(AtkHyperlink* link);

// Answered by accessible_object.cpp.
AtkObject* parentObject(AtkObject* object);
gint indexInParent(AtkObject* object);
gint childCount(AtkObject* object);
AtkObject* refChild(AtkObject* object, gint index);  // a new reference
std::u32string textOfObject(AtkObject* object);
// A live page node's link target (empty for a node that is no link); none
// for other objects and nodes of a page gone.
std::optional<std::string> webNodeLink(AtkObject* object);
// A page's document's address; none for other objects.
std::optional<std::string> documentURL(AtkObject* object);
// Where the object keeps its hyperlink, and a string it hands out borrowed.
AtkHyperlink** hyperlinkSlot(AtkObject* object);
std::string* heldString(AtkObject* object);

}  // namespace platform::ui::accessibility_bus::web_interfaces
