// What a page is made of, as a reader goes through it: its headings,
// paragraphs, links, lists, tables, pictures and form fields in reading
// order, read once from the
// page's parsed tree while it is planned, so that it stands for the whole
// page whether or not its parts are laid out. A node's text holds the
// object replacement character where each of its children stands, as
// assistive technology reads nested objects.
//
// Bounded whatever the page: at most kWebOutlineMaximumNodes nodes and
// kWebOutlineMaximumText bytes of text (names and the labels read for them
// included); past either, the page's outline ends where it was (its nodes
// are always a start of the page's, in order).
//
// Pure functions of their input; any thread (made on the web view's
// worker, read on the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"

struct GumboInternalNode;

namespace platform::ui {

struct WebPagePartRange;

inline constexpr std::size_t kWebOutlineMaximumNodes = 4000;
inline constexpr std::size_t kWebOutlineMaximumText = 512 * 1024;
// Where a child object stands in its parent's text.
inline constexpr char32_t kWebOutlineEmbedded = U'\uFFFC';
inline constexpr std::uint32_t kWebOutlineNoNode = UINT32_MAX;

enum class WebOutlineKind : std::uint8_t {
  Heading, Paragraph, Link, List, ListItem, Table, Row, Cell,
  Picture,
  // Form fields: the page shows them but does not let them be used.
  TextField, PasswordField, TextArea, CheckBox, RadioButton, Button, ComboBox,
};

// Pictures and form fields: read by their name, not by the text they hold.
bool isWebOutlineControl(WebOutlineKind kind);

struct WebOutlineNode {
  WebOutlineKind kind = WebOutlineKind::Paragraph;
  int level = 0;  // a heading's, 1 to 6
  std::uint32_t parent = kWebOutlineNoNode;  // none: the document holds it
  std::vector<std::uint32_t> children;
  // UTF-8, white space collapsed as shown; kWebOutlineEmbedded for each
  // child, in order.
  std::string text;
  std::string href;  // a link's target, absolute
  // A picture's or field's name (its alt text, its label); a link's when it
  // reads nothing (its title, else its target). A field's value, where the
  // page shows one, is its text; a password's never is.
  std::string name;
  bool checked = false;   // a check box's or radio button's
  bool disabled = false;  // a field's
  // The element it stands for, to find it in its part's layout: its tag
  // ("" for text the page holds outside any block), the part its start tag
  // is in, and how many elements of that tag begin in that part before it.
  std::string tag;
  std::size_t part = 0;
  std::size_t ordinal = 0;
  // Where its start tag is in the page's source, and where the last thing
  // it holds begins.
  std::size_t from = 0;
  std::size_t lastInside = 0;
};

// An anchor that lies inside a node's text (an id on an inline element, an
// <a name>) rather than being a node itself: where in that text (bytes) it
// begins, so that a reader sent there starts reading at it.
struct WebOutlineAnchor {
  std::string name;
  std::uint32_t node = kWebOutlineNoNode;
  std::size_t offset = 0;
};

struct WebPageOutline {
  std::vector<WebOutlineNode> nodes;  // in the order their start tags come
  std::vector<std::uint32_t> top;     // the nodes the document holds
  // Only those past the start of their node's text, in the page's order.
  std::vector<WebOutlineAnchor> anchors;
  bool cut = false;  // the page had more than the bounds let in
};

// A line of a node's text as a part lays it out: its first character (in
// the node's text, code points) and its box.
struct WebOutlineLine {
  std::size_t start = 0;
  graphics::Rect box;
};

// A piece of a node's text that one element of a part shows: a word, drawn
// in `font` (a handle of the part's, WebPagePart::fontOf) from the left of
// `box`, or a child node's place (its one character, `font` 0). Its
// characters in the node's text, in code points and in bytes.
struct WebOutlineRun {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t byte = 0;
  std::uint32_t bytes = 0;
  std::uintptr_t font = 0;
  graphics::Rect box;
};

// Whether `box` goes on along the line `line` ends: to its right and
// beside it (a word left of the one before, or clear of its line, starts
// a line).
inline bool continuesWebLine(const graphics::Rect& line, const graphics::Rect& box) {
  return graphics::minX(box) >= graphics::maxX(line) - 1 && graphics::minY(box) < graphics::maxY(line) &&
         graphics::maxY(box) > graphics::minY(line);
}

// Where a node lies in a part's layout, the lines of its text there and
// the pieces they are made of, in the order of its text (none when not
// known: a node begun in a part above).
struct WebOutlinePlace {
  graphics::Rect box;
  std::vector<WebOutlineLine> lines;
  std::vector<WebOutlineRun> runs;
};

// The outline of the page whose <body> is `body`, in the tree whose
// positions point into the source `parts` cut; links resolved against
// `baseURL`.
WebPageOutline outlineWebPage(const GumboInternalNode* body, const std::vector<WebPagePartRange>& parts,
                              const std::string& baseURL);

}  // namespace platform::ui
