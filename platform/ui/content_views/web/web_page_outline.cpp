#include "platform/ui/content_views/web/web_page_outline.h"

#include <gumbo.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/base/url.h"
#include "platform/ui/content_views/web/web_outline_fields.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {

namespace {

constexpr std::string_view kEmbeddedUtf8 = "\xEF\xBF\xBC";  // U+FFFC in UTF-8

bool isWrittenElement(const GumboNode* node) {
  return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
         node->v.element.original_tag.length > 0;
}

bool isOutlineElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

GumboTag outlineTagOf(const GumboNode* node) { return node->v.element.tag; }

// Elements whose content is not read as the page's text.
bool isUnreadElement(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL:
      return true;
    default:
      return false;
  }
}

// Block elements that become a paragraph when they hold text of their own,
// and are passed through to what they hold otherwise.
bool isPlainBlockTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE:
    case GUMBO_TAG_FORM: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_MAIN:
    case GUMBO_TAG_FIELDSET: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD:
    case GUMBO_TAG_DT: case GUMBO_TAG_DL: case GUMBO_TAG_CAPTION: case GUMBO_TAG_LEGEND: case GUMBO_TAG_HGROUP:
      return true;
    default:
      return false;
  }
}

bool isStructuralTag(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU: case GUMBO_TAG_LI: case GUMBO_TAG_TABLE:
    case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR: case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: case GUMBO_TAG_HR:
      return true;
    default:
      return isPlainBlockTag(tag);
  }
}

// Whether a block holds text of its own beside the blocks in it: text, or
// an inline element, right inside it.
bool holdsOwnText(const GumboNode* block) {
  const GumboVector& children = block->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA) return true;
    if (!isOutlineElement(child)) continue;
    if (!isWrittenElement(child)) return true;  // left out, its text kept
    const GumboTag tag = outlineTagOf(child);
    if (!isStructuralTag(tag) && !isUnreadElement(tag) && tag != GUMBO_TAG_BR) return true;
  }
  return false;
}

class Outliner {
 public:
  Outliner(const std::vector<WebPagePartRange>& parts, const std::string& baseURL)
      : parts_(parts), base_(base::Url::parse(baseURL)) {}

  WebPageOutline run(const GumboNode* body) {
    Owner document{kWebOutlineNoNode, false};
    flow(body, document, After::Nothing);
    walk();
    nameFieldsByTheirLabels();
    return std::move(outline_);
  }

 private:
  // What the content being walked goes into: a node that holds text (a
  // paragraph, heading, item, cell, link), or one that only holds other
  // nodes (the document, a list, a table, a row), which puts text that comes
  // straight inside it into a paragraph of its own.
  struct Owner {
    std::uint32_t node;
    bool holdsOwnText;
    std::uint32_t loose = kWebOutlineNoNode;  // the paragraph of such text
  };

  // What is done once an element's content has been walked.
  enum class After : std::uint8_t {
    Nothing,
    EndBlock,  // a block passed through: it ends the loose text after it
    Nest,      // a node: nestEnd()
    Link,      // a link's node: nestEnd(), then its name, then the outer link again
    Label,     // a label: it names no field after it
    Button,    // a button's node: nestEnd(), then fieldEnd()
  };

  // An element whose content is being walked: the page's depth is walked
  // on this stack of frames, not on the call stack, however deep the tree.
  struct Frame {
    const GumboNode* element;
    Owner* owner;  // what its content goes into: `inner`, or an owner further down the stack
    After after;
    Owner inner{kWebOutlineNoNode, false};
    unsigned next = 0;
    bool fieldset = false;  // counted in disabledFieldsets_
    std::uint32_t outerLink = kWebOutlineNoNode;
    bool outerHeld = false;
    WebOutlineKind kind = WebOutlineKind::Button;
  };

  // Counts the element where it begins: its part, and how many of its tag
  // came before it there.
  void place(const GumboNode* element, WebOutlineNode* node) {
    const std::size_t offset = element->v.element.start_pos.offset;
    std::size_t part = part_;
    while (part + 1 < parts_.size() && parts_[part].to <= offset) ++part;
    if (part != part_) {
      part_ = part;
      counts_.clear();
    }
    const char* name = gumbo_normalized_tagname(outlineTagOf(element));
    std::size_t& count = counts_[name ? name : ""];
    if (node) {
      node->tag = name ? name : "";
      node->part = part;
      node->ordinal = count;
      node->from = offset;
      node->lastInside = offset;
    }
    ++count;
  }

  // The innermost node walked holds it; the outer ones learn it as it ends.
  void noteInside(std::size_t offset) {
    if (open_.empty()) return;
    std::size_t& last = outline_.nodes[open_.back()].lastInside;
    if (offset > last) last = offset;
  }

  bool full() {
    if (outline_.nodes.size() >= kWebOutlineMaximumNodes || text_ >= kWebOutlineMaximumText) outline_.cut = true;
    return outline_.cut;
  }

  std::uint32_t add(WebOutlineKind kind, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(outline_.nodes.size());
    WebOutlineNode node;
    node.kind = kind;
    node.parent = parent;
    outline_.nodes.push_back(std::move(node));
    if (parent == kWebOutlineNoNode) {
      outline_.top.push_back(index);
    } else {
      outline_.nodes[parent].children.push_back(index);
      outline_.nodes[parent].text += kEmbeddedUtf8;
    }
    return index;
  }

  void appendText(std::uint32_t node, std::string_view text) {
    appendCollapsedWebText(outline_.nodes[node].text, text);
    text_ += text.size();
  }

  // The node text goes into for `owner`: its own, or the paragraph of text
  // lying loose in a node that only holds nodes.
  std::uint32_t textTarget(Owner& owner, bool whiteSpaceOnly) {
    if (owner.holdsOwnText) return owner.node;
    if (owner.loose != kWebOutlineNoNode) return owner.loose;
    if (whiteSpaceOnly) return kWebOutlineNoNode;
    owner.loose = add(WebOutlineKind::Paragraph, owner.node);
    return owner.loose;
  }

  // Walks what `element` holds into `owner` (on the stack of frames, when
  // walk() comes to it); `after` is done once it has.
  Frame& flow(const GumboNode* element, Owner& owner, After after) {
    frames_.push_back(Frame{element, &owner, after});
    return frames_.back();
  }

  // A node's content is walked into the node: its frame owns it.
  Frame& flowInto(const GumboNode* element, Owner inner, After after) {
    Frame& frame = flow(element, inner, after);
    frame.inner = inner;
    frame.owner = &frame.inner;
    return frame;
  }

  void walk() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      const GumboVector& children = frame.element->v.element.children;
      if (frame.next >= children.length || full()) {
        finish(frame);
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
      Owner& owner = *frame.owner;
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA || child->type == GUMBO_NODE_WHITESPACE) {
        noteInside(child->v.text.start_pos.offset);
        const bool blank = child->type == GUMBO_NODE_WHITESPACE;
        const std::uint32_t target = textTarget(owner, blank);
        if (target != kWebOutlineNoNode) appendText(target, child->v.text.text);
        continue;
      }
      if (!isOutlineElement(child)) continue;
      // The fields of a disabled fieldset are disabled with it, while its
      // content is walked.
      const bool fieldset = isWrittenElement(child) && outlineTagOf(child) == GUMBO_TAG_FIELDSET &&
                            webHasAttribute(child, "disabled");
      const std::size_t frames = frames_.size();
      element_(child, owner);
      if (!fieldset) continue;
      if (frames_.size() > frames) {
        ++disabledFieldsets_;
        frames_.back().fieldset = true;
      }
    }
  }

  // Done when the content of the innermost frame has been walked; the frame
  // is gone after.
  void finish(Frame& frame) {
    const GumboNode* element = frame.element;
    Owner& owner = *frame.owner;
    switch (frame.after) {
      case After::Nothing:
        break;
      case After::EndBlock:
        owner.loose = kWebOutlineNoNode;
        break;
      case After::Nest:
        nestEnd(owner, false);
        break;
      case After::Link: {
        nestEnd(owner, linkHoldsNamelessPicture_);
        // A link that shows only a picture with nothing to say still goes
        // somewhere: it reads as its title, else where it goes.
        if (linkHoldsNamelessPicture_ && owner.node < outline_.nodes.size()) {
          WebOutlineNode& node = outline_.nodes[owner.node];
          if (node.text.empty() && node.children.empty()) {
            const std::string_view title = webAttribute(element, "title");
            node.name = webNameText(title.empty() ? std::string_view(node.href) : title);
            text_ += node.name.size();
          }
        }
        link_ = frame.outerLink;
        linkHoldsNamelessPicture_ = frame.outerHeld;
        break;
      }
      case After::Label:
        labels_.pop_back();
        break;
      case After::Button:
        nestEnd(owner, true);  // an empty button still shows
        fieldEnd(element, frame.kind, owner);
        break;
    }
    if (frame.fieldset) --disabledFieldsets_;
    frames_.pop_back();
  }

  void element_(const GumboNode* element, Owner& owner) {
    if (!isWrittenElement(element)) {
      flow(element, owner, After::Nothing);
      return;
    }
    noteInside(element->v.element.start_pos.offset);
    const GumboTag tag = outlineTagOf(element);
    if (tag == GUMBO_TAG_IMG) {
      picture(element, owner);
      return;
    }
    if (tag == GUMBO_TAG_LABEL) {
      label(element, owner);
      return;
    }
    if (const auto kind = webFieldKind(element)) {
      field(element, *kind, owner);
      return;
    }
    if (isUnreadElement(tag)) {
      countOnly(element);
      return;
    }
    if (tag == GUMBO_TAG_BR) {
      place(element, nullptr);
      if (const std::uint32_t target = textTarget(owner, true); target != kWebOutlineNoNode) {
        outline_.nodes[target].text += '\n';
      }
      return;
    }
    if (tag == GUMBO_TAG_A) {
      const GumboAttribute* href = gumbo_get_attribute(&element->v.element.attributes, "href");
      if (!href || !href->value) {
        noteAnchor(element, owner, true);
        place(element, nullptr);
        flow(element, owner, After::Nothing);
        return;
      }
      const std::uint32_t parent = textTarget(owner, false);
      Owner link{add(WebOutlineKind::Link, parent), true};
      if (base_) {
        if (auto resolved = base_->resolve(href->value)) outline_.nodes[link.node].href = resolved->absoluteString();
      }
      Frame& frame = nest(element, link, After::Link);
      frame.outerLink = link_;
      frame.outerHeld = linkHoldsNamelessPicture_;
      link_ = link.node;
      linkHoldsNamelessPicture_ = false;
      return;
    }
    std::optional<WebOutlineKind> kind;
    int level = 0;
    switch (tag) {
      case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        kind = WebOutlineKind::Heading;
        level = 1 + static_cast<int>(tag - GUMBO_TAG_H1);
        break;
      case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU: kind = WebOutlineKind::List; break;
      case GUMBO_TAG_LI: kind = WebOutlineKind::ListItem; break;
      case GUMBO_TAG_TABLE: kind = WebOutlineKind::Table; break;
      case GUMBO_TAG_TR: kind = WebOutlineKind::Row; break;
      case GUMBO_TAG_TD: case GUMBO_TAG_TH: kind = WebOutlineKind::Cell; break;
      default:
        if (isPlainBlockTag(tag) && holdsOwnText(element)) kind = WebOutlineKind::Paragraph;
        break;
    }
    if (!kind) {
      // Passed through: an inline element, or a block of blocks. A block
      // ends the loose text before it.
      const bool block = isStructuralTag(tag) || tag == GUMBO_TAG_HR;
      if (block) owner.loose = kWebOutlineNoNode;
      if (!block) noteAnchor(element, owner, false);
      place(element, nullptr);
      flow(element, owner, block ? After::EndBlock : After::Nothing);
      return;
    }
    owner.loose = kWebOutlineNoNode;
    const bool holds = *kind != WebOutlineKind::List && *kind != WebOutlineKind::Table && *kind != WebOutlineKind::Row;
    Owner inner{add(*kind, owner.node), holds};
    outline_.nodes[inner.node].level = level;
    nest(element, inner, After::Nest);
  }

  // An anchor past the start of the text it lies in is kept with its place
  // there (one at the start needs none: a reader starts at a node's start).
  void noteAnchor(const GumboNode* element, const Owner& owner, bool byName) {
    const std::uint32_t target = owner.holdsOwnText ? owner.node : owner.loose;
    if (target == kWebOutlineNoNode || outline_.anchors.size() >= kWebOutlineMaximumNodes) return;
    const std::string& text = outline_.nodes[target].text;
    if (text.find_first_not_of(" \n") == std::string::npos) return;
    const auto keep = [&](std::string_view name) {
      if (name.empty()) return;
      outline_.anchors.push_back({std::string(name), target, text.size()});
      text_ += name.size();  // within the outline's bound on what it keeps
    };
    keep(webAttribute(element, "id"));
    if (byName) keep(webAttribute(element, "name"));
  }

  // Walks `element` as the node `inner` stands for (nestEnd() once it has).
  Frame& nest(const GumboNode* element, Owner inner, After after) {
    place(element, &outline_.nodes[inner.node]);
    open_.push_back(inner.node);
    return flowInto(element, inner, after);
  }

  // A node walked: one that ends up with nothing to read is taken out
  // again (nothing was added after it), unless `keep`.
  void nestEnd(const Owner& inner, bool keep) {
    open_.pop_back();
    WebOutlineNode& node = outline_.nodes[inner.node];
    noteInside(node.lastInside);
    while (!node.text.empty() && (node.text.back() == ' ' || node.text.back() == '\n')) node.text.pop_back();
    const std::size_t lead = node.text.find_first_not_of(" \n");
    node.text.erase(0, lead == std::string::npos ? node.text.size() : lead);
    // Its anchors came after every one before it began.
    for (auto anchor = outline_.anchors.rbegin(); anchor != outline_.anchors.rend() && anchor->node >= inner.node; ++anchor) {
      if (anchor->node == inner.node && lead != std::string::npos) anchor->offset -= std::min(anchor->offset, lead);
    }
    if (!node.text.empty() || !node.children.empty() || outline_.cut || keep) return;
    if (inner.node + 1 != outline_.nodes.size()) return;
    const std::uint32_t parent = node.parent;
    outline_.nodes.pop_back();
    if (parent == kWebOutlineNoNode) {
      outline_.top.pop_back();
    } else {
      outline_.nodes[parent].children.pop_back();
      outline_.nodes[parent].text.resize(outline_.nodes[parent].text.size() - kEmbeddedUtf8.size());
    }
  }

  // An element whose content is not read still counts, with every element
  // in it, so that the elements after it are found in the layout.
  void countOnly(const GumboNode* element) {
    std::vector<const GumboNode*> stack = {element};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      if (!isOutlineElement(node)) continue;
      if (isWrittenElement(node)) place(node, nullptr);
      const GumboVector& children = node->v.element.children;
      for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }

  // A picture stands in the text it lies in, named by its alt text (else
  // its title). One marked as saying nothing (an empty alt) is left out, as
  // browsers leave it; so is one with no alt inside a link, which lends the
  // link nothing.
  void picture(const GumboNode* element, Owner& owner) {
    const bool hasAlt = webHasAttribute(element, "alt");
    std::string name = webNameText(webAttribute(element, hasAlt ? "alt" : "title"));
    if ((hasAlt && name.empty()) || (!hasAlt && link_ != kWebOutlineNoNode)) {
      if (!hasAlt) linkHoldsNamelessPicture_ = true;
      place(element, nullptr);
      return;
    }
    const std::uint32_t index = add(WebOutlineKind::Picture, textTarget(owner, false));
    place(element, &outline_.nodes[index]);
    text_ += name.size();
    outline_.nodes[index].name = std::move(name);
  }

  // A label's text stays in the text it lies in; it also names the field it
  // is for, or else the field inside it.
  void label(const GumboNode* element, Owner& owner) {
    Label entry{element, std::nullopt};
    if (webHasAttribute(element, "for")) {
      entry.text.emplace();
      const std::string target(webAttribute(element, "for"));
      if (!target.empty() && !labelsFor_.count(target)) {
        std::string text = webLabelText(element);
        text_ += target.size() + text.size();
        labelsFor_.emplace(target, std::move(text));
      }
    }
    labels_.push_back(std::move(entry));
    place(element, nullptr);
    flow(element, owner, After::Label);
  }

  // A label names the first field inside it only, as it does in browsers
  // (and a label of a long text around many fields then costs once).
  std::string enclosingLabelText() {
    if (labels_.empty() || labels_.back().used) return {};
    Label& label = labels_.back();
    label.used = true;
    if (!label.text) {
      label.text = webLabelText(label.element);
      text_ += label.text->size();
    }
    return *label.text;
  }

  // A form field stands in the text it lies in. It is named by its
  // aria-label, else by its label (one naming its id, else one around it),
  // else by what it shows or says of itself: a button's face, its title, a
  // text field's placeholder.
  void field(const GumboNode* element, WebOutlineKind kind, Owner& owner) {
    const GumboTag tag = outlineTagOf(element);
    Owner inner{add(kind, textTarget(owner, false)), tag == GUMBO_TAG_BUTTON};
    {
      WebOutlineNode& node = outline_.nodes[inner.node];
      node.disabled = webHasAttribute(element, "disabled") || disabledFieldsets_ > 0;
      node.checked = (kind == WebOutlineKind::CheckBox || kind == WebOutlineKind::RadioButton) &&
                     webHasAttribute(element, "checked");
      if (kind == WebOutlineKind::TextField) node.text = webNameText(webAttribute(element, "value"));
      if (kind == WebOutlineKind::ComboBox) node.text = webChosenOptionText(element);
      text_ += node.text.size();
    }
    if (tag == GUMBO_TAG_BUTTON) {
      nest(element, inner, After::Button).kind = kind;
      return;
    }
    {
      place(element, &outline_.nodes[inner.node]);
      const GumboVector& children = element->v.element.children;
      for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (kind == WebOutlineKind::TextArea && child->type == GUMBO_NODE_TEXT) {
          appendText(inner.node, child->v.text.text);
        }
        countOnly(child);
      }
      std::string& text = outline_.nodes[inner.node].text;
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    fieldEnd(element, kind, inner);
  }

  // A field walked: its name.
  void fieldEnd(const GumboNode* element, WebOutlineKind kind, const Owner& inner) {
    const GumboTag tag = outlineTagOf(element);
    const std::string ariaLabel = webNameText(webAttribute(element, "aria-label"));
    std::string name = ariaLabel;
    if (name.empty()) name = enclosingLabelText();
    if (name.empty() && tag == GUMBO_TAG_INPUT && kind == WebOutlineKind::Button) {
      const bool picture = webHasAttribute(element, "alt");
      name = picture ? webNameText(webAttribute(element, "alt")) : webInputButtonLabel(element);
    }
    const WebOutlineNode& node = outline_.nodes[inner.node];
    const bool showsItsName = tag == GUMBO_TAG_BUTTON && (!node.text.empty() || !node.children.empty());
    if (name.empty() && !showsItsName) name = webNameText(webAttribute(element, "title"));
    if (name.empty() && (kind == WebOutlineKind::TextField || kind == WebOutlineKind::PasswordField ||
                         kind == WebOutlineKind::TextArea)) {
      name = webNameText(webAttribute(element, "placeholder"));
    }
    if (const std::string_view id = webAttribute(element, "id"); ariaLabel.empty() && !id.empty()) {
      labelled_.push_back({inner.node, std::string(id)});
    }
    text_ += name.size();
    outline_.nodes[inner.node].name = std::move(name);
  }

  // Labels naming a field's id may come after it. An id names the first
  // field that has it.
  void nameFieldsByTheirLabels() {
    for (const auto& [index, id] : labelled_) {
      auto found = labelsFor_.find(id);
      if (found == labelsFor_.end()) continue;
      if (!found->second.empty()) outline_.nodes[index].name = std::move(found->second);
      labelsFor_.erase(found);
    }
  }

  struct Label {
    const GumboNode* element;
    std::optional<std::string> text;  // read when a field inside asks; empty for one with `for`
    bool used = false;                // a field inside took it
  };

  const std::vector<WebPagePartRange>& parts_;
  std::optional<base::Url> base_;
  WebPageOutline outline_;
  std::size_t text_ = 0;
  std::size_t part_ = 0;
  std::unordered_map<std::string, std::size_t> counts_;
  std::deque<Frame> frames_;  // the elements being walked, outermost first (a deque: frames point into it)
  std::vector<std::uint32_t> open_;  // the nodes being walked, outermost first
  std::uint32_t link_ = kWebOutlineNoNode;  // the link being walked
  bool linkHoldsNamelessPicture_ = false;
  std::vector<Label> labels_;  // the labels being walked, outermost first
  std::size_t disabledFieldsets_ = 0;  // how many being walked are disabled
  std::unordered_map<std::string, std::string> labelsFor_;  // the text of the first label naming each id
  std::vector<std::pair<std::uint32_t, std::string>> labelled_;  // fields with an id, no aria-label
};

}  // namespace

bool isWebOutlineControl(WebOutlineKind kind) {
  switch (kind) {
    case WebOutlineKind::Picture: case WebOutlineKind::TextField: case WebOutlineKind::PasswordField:
    case WebOutlineKind::TextArea: case WebOutlineKind::CheckBox: case WebOutlineKind::RadioButton:
    case WebOutlineKind::Button: case WebOutlineKind::ComboBox:
      return true;
    default:
      return false;
  }
}

WebPageOutline outlineWebPage(const GumboInternalNode* body, const std::vector<WebPagePartRange>& parts,
                              const std::string& baseURL) {
  if (!body) return {};
  return Outliner(parts, baseURL).run(body);
}

}  // namespace platform::ui
