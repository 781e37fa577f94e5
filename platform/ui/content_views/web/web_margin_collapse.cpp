#include "platform/ui/content_views/web/web_margin_collapse.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

namespace {

// litehtml keeps an element's specified box edges protected; a pointer to
// member formed through a subclass reaches them on any element. Never made.
class SpecifiedBox final : public litehtml::html_tag {
 public:
  SpecifiedBox() = delete;
  static litehtml::css_margins& margins(litehtml::html_tag& tag) { return tag.*(&SpecifiedBox::m_css_margins); }
  static litehtml::css_margins& padding(litehtml::html_tag& tag) { return tag.*(&SpecifiedBox::m_css_padding); }
  static const litehtml::css_margins& padding(const litehtml::html_tag& tag) {
    return tag.*(&SpecifiedBox::m_css_padding);
  }
  static const litehtml::css_borders& borders(const litehtml::html_tag& tag) {
    return tag.*(&SpecifiedBox::m_css_borders);
  }
  static const litehtml::css_length& minHeight(const litehtml::html_tag& tag) {
    return tag.*(&SpecifiedBox::m_css_min_height);
  }
  static const litehtml::css_length& maxHeight(const litehtml::html_tag& tag) {
    return tag.*(&SpecifiedBox::m_css_max_height);
  }
  static litehtml::box_sizing sizing(const litehtml::html_tag& tag) { return tag.*(&SpecifiedBox::m_box_sizing); }
};

bool isZero(const litehtml::css_length& length) { return !length.is_predefined() && length.val() == 0; }

bool hasBorder(const litehtml::css_border& border) {
  if (border.style == litehtml::border_style_none || border.style == litehtml::border_style_hidden) return false;
  return border.width.is_predefined() || border.width.val() != 0;
}

// A margin in pixels; none for a percentage (of a width not known yet) or
// a unit litehtml converts only while it lays out.
std::optional<float> pixelsOf(const litehtml::css_length& length) {
  if (length.is_predefined()) return 0.0F;  // auto
  if (length.units() == litehtml::css_units_px || length.units() == litehtml::css_units_none) return length.val();
  return std::nullopt;
}

bool isOutOfFlow(const litehtml::element& element) {
  const auto position = element.get_element_position();
  return position == litehtml::element_position_absolute || position == litehtml::element_position_fixed ||
         element.get_float() != litehtml::float_none;
}

// Inline content that makes a line: text, a picture, a break; an empty
// inline (an anchor's name) makes none.
bool makesALine(const litehtml::element& element) {
  if (element.get_display() == litehtml::display_none || element.is_comment()) return false;
  if (!dynamic_cast<const litehtml::html_tag*>(&element)) return !element.is_white_space();
  if (element.is_replaced() || element.is_break() || element.get_display() != litehtml::display_inline) return true;
  for (std::size_t i = 0; i < element.get_children_count(); ++i) {
    if (makesALine(*element.get_child(static_cast<int>(i)))) return true;
  }
  return false;
}

enum class FlowRole { kNone, kLine, kBlock };

FlowRole roleOf(const litehtml::element& element) {
  if (element.get_display() == litehtml::display_none || isOutOfFlow(element)) return FlowRole::kNone;
  switch (element.get_display()) {
    case litehtml::display_block: case litehtml::display_list_item: case litehtml::display_table:
      return dynamic_cast<const litehtml::html_tag*>(&element) ? FlowRole::kBlock : FlowRole::kLine;
    default:
      return makesALine(element) ? FlowRole::kLine : FlowRole::kNone;
  }
}

// Boxes whose children litehtml stacks and whose first child's top margin
// it folds into their own.
bool stacksChildren(litehtml::style_display display) {
  switch (display) {
    case litehtml::display_block: case litehtml::display_list_item: case litehtml::display_inline_block:
    case litehtml::display_table_cell: case litehtml::display_table_caption:
      return true;
    default:
      return false;
  }
}

// Where litehtml folds the first child's margin: nothing above the child
// inside the box. A superset of CSS's rule, as litehtml folds into boxes
// CSS keeps apart (overflow, inline blocks): what it folds must be taken
// first, or it counts the margin again one level up.
bool joinsFirstChild(const litehtml::html_tag& tag) {
  return tag.have_parent() && !hasBorder(SpecifiedBox::borders(tag).top) &&
         isZero(SpecifiedBox::padding(tag).top) && !isOutOfFlow(tag);
}

bool joinsLastChild(const litehtml::html_tag& tag) {
  const auto& minHeight = SpecifiedBox::minHeight(tag);
  return tag.have_parent() && !hasBorder(SpecifiedBox::borders(tag).bottom) &&
         isZero(SpecifiedBox::padding(tag).bottom) && !isOutOfFlow(tag) && tag.get_css_height().is_predefined() &&
         (minHeight.is_predefined() || minHeight.val() == 0);
}

// Boxes CSS lays their children out in on their own, whose children's
// margins stay inside (litehtml folds them out all the same).
bool keepsChildMarginsInside(const litehtml::html_tag& tag) {
  switch (tag.get_display()) {
    case litehtml::display_inline_block: case litehtml::display_table_cell: case litehtml::display_table_caption:
      return true;
    default:
      return tag.get_overflow() != litehtml::overflow_visible;
  }
}

// A block nothing is drawn in: its own top and bottom margins adjoin.
bool mayBeEmpty(const litehtml::html_tag& tag) {
  const auto height = tag.get_css_height();
  const auto& minHeight = SpecifiedBox::minHeight(tag);
  return tag.get_display() == litehtml::display_block && !tag.is_replaced() && !tag.is_break() &&
         tag.get_overflow() == litehtml::overflow_visible && joinsFirstChild(tag) &&
         !hasBorder(SpecifiedBox::borders(tag).bottom) && isZero(SpecifiedBox::padding(tag).bottom) &&
         (height.is_predefined() || isZero(height)) && (minHeight.is_predefined() || minHeight.val() == 0);
}

// Adjoining margins, in the order they meet.
class MarginRun {
 public:
  void add(litehtml::css_length& margin) { margins_.push_back(&margin); }
  void startAtParentTop(litehtml::css_length& margin) {
    margins_ = {&margin};
    parentTop_ = true;
  }
  // The run's margins and `extra` as one margin, in pixels: the largest
  // positive plus the most negative; none while one is not in pixels.
  std::optional<float> pixelsWith(const litehtml::css_length* extra = nullptr) const {
    float largest = 0;
    float mostNegative = 0;
    for (const litehtml::css_length* margin : margins_) {
      const auto pixels = pixelsOf(*margin);
      if (!pixels) return std::nullopt;
      largest = std::max(largest, *pixels);
      mostNegative = std::min(mostNegative, *pixels);
    }
    if (extra) {
      const auto pixels = pixelsOf(*extra);
      if (!pixels) return std::nullopt;
      largest = std::max(largest, *pixels);
      mostNegative = std::min(mostNegative, *pixels);
    }
    return largest + mostNegative;
  }
  // Combines the run into one margin: the parent's top where it starts
  // there, else the last (the next block's top, or the parent's bottom),
  // as litehtml then places each block under the previous one's edge plus
  // the larger of the two margins there, one of them now zero. Gives the
  // margin the run ended in, or none.
  litehtml::css_length* close() {
    litehtml::css_length* holder = nullptr;
    if (margins_.size() == 1) holder = margins_.front();
    const auto pixels = pixelsWith();
    if (margins_.size() >= 2 && pixels) {
      holder = parentTop_ ? margins_.front() : margins_.back();
      for (litehtml::css_length* margin : margins_) margin->set_value(0, litehtml::css_units_px);
      holder->set_value(*pixels, litehtml::css_units_px);
    }
    margins_.clear();
    parentTop_ = false;
    return holder;
  }

 private:
  std::vector<litehtml::css_length*> margins_;
  bool parentTop_ = false;
};

// Moves a margin that must stay inside `tag` into its padding, which
// litehtml leaves in place; a negative one stays a margin, and so does one
// in a box whose height is set without its padding (litehtml keeps the
// height its styles gave, and the box would grow by the margin).
void keepInside(litehtml::html_tag& tag, litehtml::css_length* margin, litehtml::css_length& padding) {
  const auto pixels = margin ? pixelsOf(*margin) : std::nullopt;
  if (!pixels || *pixels <= 0) return;
  const auto& minHeight = SpecifiedBox::minHeight(tag);
  const bool heightSet = !tag.get_css_height().is_predefined() || !SpecifiedBox::maxHeight(tag).is_predefined() ||
                         !(minHeight.is_predefined() || minHeight.val() == 0);
  if (heightSet && SpecifiedBox::sizing(tag) == litehtml::box_sizing_content_box) return;
  padding.set_value(*pixels, litehtml::css_units_px);
  margin->set_value(0, litehtml::css_units_px);
}

// The floats met so far in a flow (a box laying its content out on its own
// starts a flow of its own): a block's `clear` keeps its margin apart from
// those above only when it clears one of them.
struct FloatsAbove {
  bool left = false;
  bool right = false;
  // Floats met in the flow so far, to tell whether one came within a run
  // of margins.
  std::size_t count = 0;
};

bool startsAFlow(const litehtml::html_tag& tag) {
  return !tag.have_parent() || isOutOfFlow(tag) || keepsChildMarginsInside(tag);
}

bool clearsAFloat(const litehtml::element& element, const FloatsAbove& floats) {
  switch (element.get_clear()) {
    case litehtml::clear_left: return floats.left;
    case litehtml::clear_right: return floats.right;
    case litehtml::clear_both: return floats.left || floats.right;
    default: return false;
  }
}

// Space kept above a block that clears a float, where its parent has no
// block above it to hold its top margin.
struct SpaceAbove {
  std::size_t child;
  float height;
};

// CSS puts a block that clears a float where its margins, collapsed with
// those above it, would put it, or just under the float when that is
// lower; litehtml puts the block's margin edge under the float, its border
// a whole margin lower. So the margins above close on their own (a float
// among them is placed after them, as CSS places it), and the rest of the
// collapsed margin becomes space above the block, which the float covers.
void moveClearedMarginAbove(MarginRun& run, litehtml::css_length& top, std::size_t child,
                            std::vector<SpaceAbove>& spaces) {
  const auto above = run.pixelsWith();
  const auto together = run.pixelsWith(&top);
  run.close();
  if (!above || !together || *together < *above) return;
  if (*together > *above) spaces.push_back({child, *together - *above});
  top.set_value(0, litehtml::css_units_px);
}

// An empty block as tall as `height`, its styles read.
litehtml::element::ptr makeSpace(const litehtml::element::ptr& parent, float height) {
  auto space = std::make_shared<litehtml::html_tag>(parent->get_document());
  space->parent(parent);
  space->add_style("display:block;height:" + std::to_string(height) + "px", "");
  space->parse_styles();
  return space;
}

// Where a part of a cut page meets the next, the margins that reach the
// cut go through to the body even past a box that keeps margins inside:
// the part above ends with them, the part below drops them.
struct PartEdges {
  bool top = false;
  bool bottom = false;
};

// Collapses the margins in `element`'s subtree, children first; says
// whether the element's own margins collapse through it (it is empty).
// `floats` are those of the flow the element is in; `runFloats`, how many
// of them there were when the run of margins holding the element's top
// began.
bool collapse(litehtml::element& element, PartEdges edges, FloatsAbove& floats, std::size_t runFloats) {
  auto* tag = dynamic_cast<litehtml::html_tag*>(&element);
  if (!tag) return false;
  FloatsAbove ownFlow;
  const bool ownFlowStarts = startsAFlow(*tag);
  FloatsAbove& childFloats = ownFlowStarts ? ownFlow : floats;
  if (ownFlowStarts) runFloats = 0;
  const bool stacks = stacksChildren(tag->get_display());
  bool empty = stacks && mayBeEmpty(*tag);
  const bool inside = stacks && keepsChildMarginsInside(*tag);
  const bool insideTop = inside && !edges.top;
  const bool insideBottom = inside && !edges.bottom;
  std::vector<FlowRole> roles(tag->get_children_count(), FlowRole::kNone);
  std::size_t lastInFlow = roles.size();
  if (stacks) {
    for (std::size_t i = 0; i < roles.size(); ++i) {
      roles[i] = roleOf(*tag->get_child(static_cast<int>(i)));
      if (roles[i] != FlowRole::kNone) lastInFlow = i;
    }
  }
  MarginRun run;
  std::vector<SpaceAbove> spaces;
  // The first child's top margin, while no line has come before it.
  bool leading = stacks && joinsFirstChild(*tag);
  const bool trailing = stacks && joinsLastChild(*tag);
  if (leading && !insideTop) run.startAtParentTop(SpecifiedBox::margins(*tag).top);
  // The floats of the flow there were when the open run of margins began.
  std::size_t runStart = leading && !insideTop ? runFloats : childFloats.count;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const litehtml::element::ptr child = tag->get_child(static_cast<int>(i));
    const FlowRole role = roles[i];
    // The root joins nothing, but its body carries the part's edges.
    const bool root = !tag->have_parent();
    const PartEdges childEdges{edges.top && (leading || root) && role == FlowRole::kBlock,
                               edges.bottom && (trailing || root) && i == lastInFlow && role == FlowRole::kBlock};
    const bool clearance = role == FlowRole::kBlock && clearsAFloat(*child, childFloats);
    const bool childEmpty = collapse(*child, childEdges, childFloats, runStart);
    if (role == FlowRole::kNone) continue;
    empty = empty && role == FlowRole::kBlock && childEmpty;
    if (role == FlowRole::kLine) {
      run.close();
      runStart = childFloats.count;
      leading = false;
      continue;
    }
    auto& childTag = static_cast<litehtml::html_tag&>(*child);
    litehtml::css_margins& margins = SpecifiedBox::margins(childTag);
    // A first child whose floats all came before its parent's margins
    // needs clearance only where a float reaches below those margins and
    // its own, collapsed: then litehtml puts its border (its margin now
    // given to the parent) under the float as CSS does, and where none
    // does the margins are one, as they are without `clear`. (Where one
    // does, the parent starts its share of the child's margin lower than
    // CSS's; the child is in place.)
    const bool clearsFromAboveTheRun = leading && !insideTop && childFloats.count == runStart;
    if (clearance && !childEmpty && !clearsFromAboveTheRun) {
      moveClearedMarginAbove(run, margins.top, i, spaces);
      runStart = childFloats.count;
      leading = false;
      run.add(margins.bottom);
      continue;
    }
    // Clearance keeps an empty block's margins apart from those above it.
    if (clearance && childEmpty) {
      run.close();
      runStart = childFloats.count;
    }
    run.add(margins.top);
    if (childEmpty) {
      run.add(margins.bottom);
      continue;
    }
    litehtml::css_length* first = run.close();
    runStart = childFloats.count;
    if (leading && insideTop) keepInside(*tag, first, SpecifiedBox::padding(*tag).top);
    leading = false;
    run.add(margins.bottom);
  }
  if (trailing && !insideBottom) run.add(SpecifiedBox::margins(*tag).bottom);
  litehtml::css_length* last = run.close();
  if (trailing && insideBottom && !empty) keepInside(*tag, last, SpecifiedBox::padding(*tag).bottom);
  auto& children = tag->children();
  for (auto space = spaces.rbegin(); space != spaces.rend(); ++space) {
    const litehtml::element::ptr parent = tag->shared_from_this();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(space->child), makeSpace(parent, space->height));
  }
  if (tag->get_float() == litehtml::float_left) floats.left = true;
  if (tag->get_float() == litehtml::float_right) floats.right = true;
  if (tag->get_float() != litehtml::float_none) ++floats.count;
  return empty;
}

}  // namespace

void collapseWebMargins(const litehtml::element::ptr& root, WebMarginOptions options) {
  if (!root) return;
  FloatsAbove floats;
  collapse(*root, {options.continuesFromAbove, options.continuesBelow}, floats, 0);
  if (!options.continuesFromAbove) return;
  for (std::size_t i = 0; i < root->get_children_count(); ++i) {
    const litehtml::element::ptr child = root->get_child(static_cast<int>(i));
    auto* body = dynamic_cast<litehtml::html_tag*>(child.get());
    if (body && body->is_body()) SpecifiedBox::margins(*body).top.set_value(0, litehtml::css_units_px);
  }
}

}  // namespace platform::ui
