// A page read and cut up for layout, before any of it is laid out: its
// UTF-8 source, the stylesheets and pictures it needs, and its parts.
//
// A small page is one part. A large one is cut between blocks (and after
// line breaks; inside a paragraph too long for a part, between its
// elements or words), so that each part is laid out on its own, as the view
// scrolls to it: litehtml makes an element for every word and every
// Chinese character, and a page of several megabytes laid out whole would
// take gigabytes. The cuts go into wrapper blocks too large for one part
// (the usual <body><div class="page">...), and a part cut inside wrappers
// opens them again, so that their styles still apply; their edges are
// drawn only where the page begins and ends them. A table is cut between
// its rows (a row is laid out whole), keeping rows that a cell above spans
// together unless the part would grow past its most; a part opens the
// table and its row group again, the table named by kWebPartTableAttribute
// in every part it is in, so that its parts share their columns' widths. A numbered list opened again starts at the number its first item
// has on the whole page. Every part is laid out
// with the page's head in front of it, and with the page's styles, which
// are left out of its source and parsed once (web_page_styles.h).
//
// Pure functions of their input; any thread (the web view plans on a
// worker).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/content_views/web/web_page_outline.h"

namespace platform::base {
class Url;
}

namespace platform::ui {

// Pages up to this size are laid out whole.
inline constexpr std::size_t kWebPageWholeLayoutBytes = 64 * 1024;
// Roughly how much source a part of a large page holds, cut where a block
// begins or ends...
inline constexpr std::size_t kWebPagePartBytes = 16 * 1024;
// ...and at most, give or take an element that cannot be cut inside: past
// it a part ends at the next element or between words, even inside a
// paragraph or an inline element (each part opens those it begins inside
// again). This bounds the elements and the text litehtml lays out at once.
inline constexpr std::size_t kWebPagePartMaximumBytes = 2 * kWebPagePartBytes;
// The same in elements: a part of many small elements (a paragraph of
// thousands of <b>x</b>) costs the layout engine by its elements, not its
// bytes, and a line of it may fill a part: a part is cut past so many where
// a block ends or begins, and past the most anywhere, so that a screen of
// such lines is laid out at once.
inline constexpr std::size_t kWebPagePartElements = 256;
inline constexpr std::size_t kWebPagePartMaximumElements = 2 * kWebPagePartElements;
// Elements nested deeper than this (as the page parses) make a page that is
// shown as its text only: the layout engine recurses once per level.
inline constexpr int kWebPageMaximumNesting = 256;

// The attribute naming a table cut into parts, the same in each of them.
inline constexpr const char* kWebPartTableAttribute = "data-part-table";

struct WebPagePartRange {
  std::size_t from = 0;  // bytes of WebPagePlan::html
  std::size_t to = 0;
  // The start tags of the wrapper blocks the part begins inside, outermost
  // first, as the part opens them again.
  std::string opening;
  // Where (in html, ascending) wrappers opened in the part that go on past
  // its end have their start tags' names end.
  std::vector<std::size_t> continuing;
  // The elements that begin in it.
  std::size_t elements = 0;
};

// How much of the budget of parts kept laid out a part takes: one for a
// part at its most bytes, an element counted as the eight bytes of the
// shortest (`<b>x</b>`), and none less than an eighth.
double webPagePartWeight(const WebPagePartRange& part);

// One of the page's stylesheets, in the order the page has them: a <style>
// block's text or a linked sheet's address.
struct WebPageStyle {
  std::string text;
  std::string url;  // absolute; empty for a <style> block
  std::string media;
};

struct WebPagePlan {
  std::string html;       // UTF-8, re-written from its parsed tree (web_page_source.h)
  std::string baseURL;    // after a <base> element
  std::string title;      // of the first <title>, white space collapsed, cut (cutWebPageTitle)
  std::string prefix;     // the source before the first part (head and <body>); empty for one part
  std::vector<WebPagePartRange> parts;
  // Left out of html, parsed once for all parts (web_page_styles.h).
  std::vector<WebPageStyle> styles;
  std::vector<std::string> stylesheetURLs;  // absolute, in order: linked, and imported by <style> blocks
  std::vector<std::string> imageURLs;       // absolute, each once: <img>, then url() in <style> and style=""
  // For each picture an <img> shows, the parts (ascending) it is in: they
  // are laid out again when it arrives.
  std::map<std::string, std::vector<std::size_t>> imageParts;
  // Its headings, paragraphs, links, lists and tables, for readers.
  WebPageOutline outline;
  bool textOnly = false;  // too deeply nested: html is the page's text as paragraphs
  bool quirksMode = false;  // no doctype, or an old one: laid out as browsers lay out old pages

  // The source litehtml reads for part `index`.
  std::string partSource(std::size_t index) const;
};

WebPagePlan planWebPage(std::string html, const std::string& baseURL);

// A page of more than twice this many bytes is first planned from its
// beginning alone, so that its first screen is laid out while the rest
// waits to be read and parsed, and from no more than this many of its
// first bytes...
inline constexpr std::size_t kWebPageProvisionalPlanBytes = 128 * 1024;
// ...as many as a screen `screenHeight` points tall may show of the
// densest page, a line a part of its most elements (`<b>x</b>` each, some
// 4 KB a line of 32 points), and no fewer than this: planning the beginning
// costs by its bytes, several times the page in memory to touch.
inline constexpr std::size_t kWebPageProvisionalPlanLeastBytes = 32 * 1024;
// The bytes the plan of a page's beginning reads for a page of `size`
// bytes shown on a screen `screenHeight` points tall: none for a page
// planned whole at once.
std::size_t webPageBeginningBytes(std::size_t size, double screenHeight);
// The plan of `beginning`, a page's first bytes read as text, up to the
// start of its last tag (what follows it may be cut short); nothing when
// no tag starts past its first byte.
std::optional<WebPagePlan> planWebPageBeginning(std::string_view beginning, const std::string& baseURL);
// How many of the first `count` parts of `provisional` (a plan of the
// page's beginning) are the whole page's `whole` parts, laid out the same:
// the same head, styles, base, cuts and source up to their end, none but
// the last of `provisional` (cut short where the beginning ends), and none
// holding a table, whose columns the whole page's parts share.
std::size_t sharedLeadingParts(const WebPagePlan& provisional, const WebPagePlan& whole, std::size_t count);

// A page's title names its view (on the accessibility bus too): one of
// megabytes is cut to this many bytes, on a character's boundary.
inline constexpr std::size_t kWebPageMaximumTitleBytes = 1024;
std::string cutWebPageTitle(std::string title);

// Whether a page at `pageURL` may take `base` from a <base> element: a page
// from the web only another http or https address, so that its links
// cannot turn into local files.
bool isAcceptedBase(const base::Url& base, const std::string& pageURL);

}  // namespace platform::ui
