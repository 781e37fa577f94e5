/*
 * Classifies form fields in gumbo's parsed tree and reads the texts that name them for the page
 * outline. Every returned text has its white space collapsed by appendCollapsedWebText and is
 * finished by cutName, so it is at most kWebOutlineMaximumName bytes with no trailing space. Each
 * reader also limits what it scans: the label walk caps the nodes it visits and the text it
 * builds, and option reading looks only at the select's children and one level of groups. No state
 * is kept between calls.
 */
#include "platform/ui/content_views/web/web_outline_fields.h"

#include <gumbo.h>

#include <vector>

namespace platform::ui {

namespace {

// How many of a label's nodes are read for its text: a label is a few
// words, and a label nested in labels must not make the page's walk square.
constexpr std::size_t kMaximumLabelNodes = 256;

// Only the five ASCII white-space characters HTML collapses; a non-breaking space or other Unicode
// space stays as written.
bool isCollapsedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Template nodes carry a tag and children like elements, so they are read the same way.
bool isElement(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

bool isText(const GumboNode* node) {
  // CDATA and whitespace-only nodes hold their characters in v.text, as text nodes do.
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE;
}

// Cut on a character's boundary, trailing space dropped.
void cutName(std::string& name) {
  if (name.size() > kWebOutlineMaximumName) {
    // name[cut] is the first byte dropped; stepping back past UTF-8 continuation bytes drops a
    // split character whole. E.g. a three-byte character at bytes 1023..1025: name[1024] continues
    // it, so cut becomes 1023 and the whole character goes.
    std::size_t cut = kWebOutlineMaximumName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
}

// Only `a` is folded, so `b` must already be lowercase, as every literal passed here is.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Surrounding space is trimmed so " Password " still matches; a missing type reads as empty and
// falls through to a text field.
std::string_view inputType(const GumboNode* input) {
  std::string_view type = webAttribute(input, "type");
  while (!type.empty() && isCollapsedSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isCollapsedSpace(type.back())) type.remove_suffix(1);
  return type;
}

}  // namespace

std::string_view webAttribute(const GumboNode* element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element->v.element.attributes, name);
  return attribute && attribute->value ? std::string_view(attribute->value) : std::string_view();
}

bool webHasAttribute(const GumboNode* element, const char* name) {
  return gumbo_get_attribute(&element->v.element.attributes, name) != nullptr;
}

// Each run of white space becomes one space, and none is added at the start of `out` or after a
// space or newline already there. E.g. "  a \n b" on an empty `out` gives "a b"; a trailing space
// can remain for cutName to drop.
void appendCollapsedWebText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (isCollapsedSpace(c)) {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
    } else {
      out += c;
    }
  }
}

std::string webNameText(std::string_view text) {
  std::string name;
  // At most five times the limit is read, which bounds the cost for a huge attribute; collapsing
  // can only shorten the text before cutName cuts it.
  appendCollapsedWebText(name, text.substr(0, kWebOutlineMaximumName + 4 * kWebOutlineMaximumName));
  cutName(name);
  return name;
}

std::optional<WebOutlineKind> webFieldKind(const GumboNode* element) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_TEXTAREA: return WebOutlineKind::TextArea;
    case GUMBO_TAG_SELECT: return WebOutlineKind::ComboBox;
    case GUMBO_TAG_BUTTON: return WebOutlineKind::Button;
    case GUMBO_TAG_INPUT: break;
    default: return std::nullopt;
  }
  const std::string_view type = inputType(element);
  // A hidden input has no place in the outline; any unrecognised type counts as a text field.
  if (equalsIgnoringCase(type, "hidden")) return std::nullopt;
  if (equalsIgnoringCase(type, "password")) return WebOutlineKind::PasswordField;
  if (equalsIgnoringCase(type, "checkbox")) return WebOutlineKind::CheckBox;
  if (equalsIgnoringCase(type, "radio")) return WebOutlineKind::RadioButton;
  for (std::string_view button : {"submit", "reset", "button", "image"}) {
    if (equalsIgnoringCase(type, button)) return WebOutlineKind::Button;
  }
  return WebOutlineKind::TextField;
}

std::string webLabelText(const GumboNode* label) {
  std::string text;
  std::vector<const GumboNode*> stack;
  const GumboVector& children = label->v.element.children;
  // Children are pushed last first so the stack pops them in document order.
  for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  // The walk stops after kMaximumLabelNodes pops, skipped nodes included, or once the text is past
  // the limit.
  for (std::size_t visited = 0; !stack.empty() && visited < kMaximumLabelNodes && text.size() <= kWebOutlineMaximumName;
       ++visited) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (isText(node)) {
      appendCollapsedWebText(text, node->v.text.text);
      continue;
    }
    if (!isElement(node)) continue;
    switch (node->v.element.tag) {
      case GUMBO_TAG_IMG:
        // The alt text is kept apart from the word before it, and is cut to the limit before it is
        // appended.
        if (!text.empty() && text.back() != ' ') text += ' ';
        appendCollapsedWebText(text, webAttribute(node, "alt").substr(0, kWebOutlineMaximumName));
        continue;
      // These elements are skipped together with their whole subtrees.
      case GUMBO_TAG_INPUT: case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_BUTTON:
      case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE:
        continue;
      default:
        break;
    }
    const GumboVector& inside = node->v.element.children;
    for (unsigned i = inside.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(inside.data[i - 1]));
  }
  const std::size_t lead = text.find_first_not_of(' ');
  text.erase(0, lead == std::string::npos ? text.size() : lead);
  cutName(text);
  return text;
}

std::string webChosenOptionText(const GumboNode* select) {
  // Options lie in the select or in its groups; nothing else holds them.
  const GumboNode* first = nullptr;
  const GumboNode* chosen = nullptr;
  // A later selected option overwrites `chosen`, so the last one marked wins.
  const auto consider = [&](const GumboNode* node) {
    if (!isElement(node) || node->v.element.tag != GUMBO_TAG_OPTION) return;
    if (!first) first = node;
    if (webHasAttribute(node, "selected")) chosen = node;
  };
  const GumboVector& children = select->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    consider(child);
    if (!isElement(child) || child->v.element.tag != GUMBO_TAG_OPTGROUP) continue;
    const GumboVector& grouped = child->v.element.children;
    for (unsigned k = 0; k < grouped.length; ++k) consider(static_cast<const GumboNode*>(grouped.data[k]));
  }
  const GumboNode* option = chosen ? chosen : first;
  if (!option) return {};
  // A label attribute wins even when empty, which gives an empty text.
  if (webHasAttribute(option, "label")) return webNameText(webAttribute(option, "label"));
  std::string text;
  const GumboVector& inside = option->v.element.children;
  // Only the option's direct text children are read, each piece cut to five times the limit.
  for (unsigned i = 0; i < inside.length && text.size() <= kWebOutlineMaximumName; ++i) {
    const auto* node = static_cast<const GumboNode*>(inside.data[i]);
    if (!isText(node)) continue;
    appendCollapsedWebText(text, std::string_view(node->v.text.text).substr(0, 5 * kWebOutlineMaximumName));
  }
  return webNameText(text);
}

std::string webInputButtonLabel(const GumboNode* input) {
  // A value attribute, even an empty one, wins over the default face text.
  if (webHasAttribute(input, "value")) return webNameText(webAttribute(input, "value"));
  const std::string_view type = inputType(input);
  if (equalsIgnoringCase(type, "reset")) return "重置";
  if (equalsIgnoringCase(type, "submit") || equalsIgnoringCase(type, "image")) return "提交";
  return {};
}

}  // namespace platform::ui
