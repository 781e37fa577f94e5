/*
 * Implements AtkDocument, AtkHypertext, AtkHyperlinkImpl and a hyperlink class for web page
 * objects, asking every fact about the objects of the functions the header declares. A node's
 * children are found through marker characters in its text: hypertextLinkIndex turns a text offset
 * into a child index, and hyperlinkStart turns a child's index back into an offset. Each object
 * gets one hyperlink, made on first request and kept in the object's slot. releaseHyperlink clears
 * the link's back pointer before dropping the slot's reference, so a link a reader still holds
 * then answers as invalid.
 */
#include "platform/ui/displays/accessibility_bus/accessible_web_interfaces.h"

#include <algorithm>
#include <string>

#include "platform/ui/content_views/web/web_page_outline.h"

namespace platform::ui::accessibility_bus::web_interfaces {

namespace {

// --- AtkDocument ---
// A page's document says where it comes from (readers name pages by it).

const gchar* documentType(AtkDocument*) { return "text/html"; }

// Answers only the names DocURL and URI. The address is moved into the object's held string, so
// the pointer returned stays valid until the next call that refills that string.
const gchar* documentAttribute(AtkDocument* document, const gchar* name) {
  auto url = documentURL(ATK_OBJECT(document));
  std::string* held = heldString(ATK_OBJECT(document));
  if (!url || !held || !name || (std::string(name) != "DocURL" && std::string(name) != "URI")) return nullptr;
  *held = std::move(*url);
  return held->c_str();
}

AtkAttributeSet* documentAttributes(AtkDocument* document) {
  const gchar* url = documentAttribute(document, "DocURL");
  if (!url) return nullptr;
  // Builds a one-item list of copied strings, which the caller frees with the set. It goes through
  // documentAttribute, so it refills the held string too.
  auto* pair = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  pair->name = g_strdup("DocURL");
  pair->value = g_strdup(url);
  return g_slist_prepend(nullptr, pair);
}

}  // namespace

void documentInit(gpointer iface, gpointer) {
  auto* document = static_cast<AtkDocumentIface*>(iface);
  document->get_document_type = documentType;
  document->get_document_attribute_value = documentAttribute;
  document->get_document_attributes = documentAttributes;
}

namespace {

// --- AtkHypertext, AtkHyperlinkImpl ---
// A page's document and nodes hold their children as embedded objects in
// their text, one object replacement character for each, as browsers tell
// a page: readers go down into a child where its character stands.

std::optional<std::size_t> embeddedAt(const std::u32string& text, std::size_t child) {
  // Counts markers until the child'th one: with markers at offsets 2 and 5, child 1 stands at 5. A
  // child past the last marker has no place.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kWebOutlineEmbedded) continue;
    if (seen++ == child) return i;
  }
  return std::nullopt;
}

struct CourierHyperlink {
  // The parent instance comes first, so a pointer to an instance of this type can be cast between
  // AtkHyperlink and CourierHyperlink.
  AtkHyperlink parent;
  AtkObject* object;  // weak: the object owns its hyperlink
};

struct CourierHyperlinkClass {
  AtkHyperlinkClass parentClass;
};

AtkObject* hyperlinkObject(AtkHyperlink* link) { return reinterpret_cast<CourierHyperlink*>(link)->object; }

// Where the object's character stands in its holder's text.
gint hyperlinkStart(AtkHyperlink* link) {
  AtkObject* object = hyperlinkObject(link);
  AtkObject* parent = object ? parentObject(object) : nullptr;
  // A child whose holder has no text, or whose marker is missing from that text, answers -1.
  if (!parent || !ATK_IS_TEXT(parent)) return -1;
  const gint index = indexInParent(object);
  if (index < 0) return -1;
  const auto at = embeddedAt(textOfObject(parent), static_cast<std::size_t>(index));
  return at ? static_cast<gint>(*at) : -1;
}

gint hyperlinkEnd(AtkHyperlink* link) {
  const gint start = hyperlinkStart(link);
  // Each child takes exactly one character, so its span ends one past its start.
  return start < 0 ? -1 : start + 1;
}

gchar* hyperlinkUri(AtkHyperlink* link, gint anchor) {
  auto href = hyperlinkObject(link) ? webNodeLink(hyperlinkObject(link)) : std::nullopt;
  // A link has anchor 0 only. For a node that is no link, webNodeLink's empty string comes back as
  // an empty copy.
  if (!href || anchor != 0) return nullptr;
  return g_strdup(href->c_str());
}

AtkObject* hyperlinkTarget(AtkHyperlink* link, gint anchor) { return anchor == 0 ? hyperlinkObject(link) : nullptr; }
gboolean hyperlinkValid(AtkHyperlink* link) {
  return hyperlinkObject(link) && webNodeLink(hyperlinkObject(link)) ? TRUE : FALSE;
}
// One anchor each, matching the single anchor hyperlinkUri and hyperlinkTarget accept.
gint hyperlinkAnchors(AtkHyperlink*) { return 1; }

void hyperlinkClassInit(gpointer klass, gpointer) {
  auto* link = ATK_HYPERLINK_CLASS(klass);
  link->get_uri = hyperlinkUri;
  link->get_object = hyperlinkTarget;
  link->get_start_index = hyperlinkStart;
  link->get_end_index = hyperlinkEnd;
  link->is_valid = hyperlinkValid;
  link->get_n_anchors = hyperlinkAnchors;
}

}  // namespace

GType hyperlinkType() {
  // Registered once, on the first call, through a function-local static; the class init installs
  // the hyperlink functions.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(CourierHyperlinkClass);
    info.class_init = hyperlinkClassInit;
    info.instance_size = sizeof(CourierHyperlink);
    return g_type_register_static(ATK_TYPE_HYPERLINK, "CourierHyperlink", &info, GTypeFlags(0));
  }();
  return type;
}

void releaseHyperlink(AtkHyperlink* link) {
  // With the back pointer cleared, a reference a reader still holds reads as invalid and reaches
  // no object that has gone.
  reinterpret_cast<CourierHyperlink*>(link)->object = nullptr;
  g_object_unref(link);
}

namespace {

AtkHyperlink* hyperlinkOf(AtkObject* object) {
  AtkHyperlink** slot = hyperlinkSlot(object);
  if (!slot) return nullptr;
  // Made on first request. The slot holds the reference g_object_new returns, so every later call
  // returns the same hyperlink.
  if (!*slot) {
    *slot = ATK_HYPERLINK(g_object_new(hyperlinkType(), nullptr));
    reinterpret_cast<CourierHyperlink*>(*slot)->object = object;
  }
  return *slot;
}

AtkHyperlink* hyperlinkImplGet(AtkHyperlinkImpl* impl) {
  AtkHyperlink* link = hyperlinkOf(ATK_OBJECT(impl));
  // The caller gets its own reference; the slot keeps its own.
  return link ? ATK_HYPERLINK(g_object_ref(link)) : nullptr;
}

}  // namespace

void hyperlinkImplInit(gpointer iface, gpointer) {
  static_cast<AtkHyperlinkImplIface*>(iface)->get_hyperlink = hyperlinkImplGet;
}

namespace {

// Every child counts as a link, since each stands in the text as one marker.
gint hypertextLinkCount(AtkHypertext* hypertext) { return childCount(ATK_OBJECT(hypertext)); }

AtkHyperlink* hypertextLink(AtkHypertext* hypertext, gint index) {
  AtkObject* child = refChild(ATK_OBJECT(hypertext), index);
  if (!child) return nullptr;
  AtkHyperlink* link = hyperlinkOf(child);
  // The registry keeps the child, which keeps its hyperlink.
  g_object_unref(child);
  return link;
}

gint hypertextLinkIndex(AtkHypertext* hypertext, gint offset) {
  if (!ATK_IS_TEXT(hypertext) || offset < 0) return -1;
  const std::u32string text = textOfObject(ATK_OBJECT(hypertext));
  // Only an offset that lands on a marker has a link. Its index is the number of markers before
  // it, so with markers at 2 and 5, offset 5 gives 1.
  if (static_cast<std::size_t>(offset) >= text.size() || text[static_cast<std::size_t>(offset)] != kWebOutlineEmbedded) {
    return -1;
  }
  return static_cast<gint>(std::count(text.begin(), text.begin() + offset, kWebOutlineEmbedded));
}

}  // namespace

void hypertextInit(gpointer iface, gpointer) {
  auto* hypertext = static_cast<AtkHypertextIface*>(iface);
  hypertext->get_link = hypertextLink;
  hypertext->get_n_links = hypertextLinkCount;
  hypertext->get_link_index = hypertextLinkIndex;
}

}  // namespace platform::ui::accessibility_bus::web_interfaces
