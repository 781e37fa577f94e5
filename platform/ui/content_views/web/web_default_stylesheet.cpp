/*
 * Holds the web view's base stylesheet as one constant C string, defined here and declared extern
 * in the header so every user shares the same text. Its rules give elements their usual look
 * before any page style applies: which tags are hidden or laid out as blocks, heading sizes and
 * margins, list markers by nesting depth, table display types, inline text styles, link colour and
 * form field boxes. It runs no code; whatever parses it receives the whole text, comments
 * included.
 */
#include "platform/ui/content_views/web/web_default_stylesheet.h"

namespace platform::ui {

// A raw string literal, so quotes and backslashes in the CSS need no escaping, and it ends only at
// the closing )CSS" delimiter. Among rules of equal specificity the later one wins, so a refining
// rule must stay below the rule it refines or be more specific: `img[data-missing-picture]` beats
// `img` through its attribute selector, and `br[data-after-br]` adds a height to the block `br`.
// Nested list rules count type selectors, so `ul ul ul` outranks `ul ul` and picks square over
// circle.
const char* const kWebDefaultStylesheet = R"CSS(
html { display: block; }
head, script, style, title, meta, link, base, noscript, template, datalist, param { display: none; }
body { display: block; margin: 8px; color: black; }
address, article, aside, blockquote, center, dd, details, dialog, dir, div, dl, dt, fieldset,
figcaption, figure, footer, form, header, hgroup, hr, legend, main, menu, nav, ol, p, pre,
section, summary, ul { display: block; }
p, blockquote, dl, figure, pre { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
h1 { display: block; font-size: 2em; font-weight: bold; margin: 0.67em 0; }
h2 { display: block; font-size: 1.5em; font-weight: bold; margin: 0.83em 0; }
h3 { display: block; font-size: 1.17em; font-weight: bold; margin: 1em 0; }
h4 { display: block; font-size: 1em; font-weight: bold; margin: 1.33em 0; }
h5 { display: block; font-size: 0.83em; font-weight: bold; margin: 1.67em 0; }
h6 { display: block; font-size: 0.67em; font-weight: bold; margin: 2.33em 0; }
ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
ul ul ul, ol ul ul { list-style-type: square; }
li ul, li ol, li dl, dd ul, dd ol, dd dl, ul ul, ul ol, ol ol, ol ul, dl dl { margin-top: 0; margin-bottom: 0; }
li { display: list-item; }
dd { margin-left: 40px; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
/* The layout engine knows row groups only as table-row-group: a header or
   footer group would be boxed as an anonymous table and squeezed. */
thead, tbody, tfoot { display: table-row-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
/* Cells' padding comes from their table's cellpadding (1px without). */
td, th { display: table-cell; vertical-align: inherit; }
th { font-weight: bold; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
b, strong { font-weight: bold; }
i, cite, em, var, dfn, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: 0.83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
center { text-align: center; }
a:link, a[href] { color: #0645ad; text-decoration: underline; }
hr { border: 1px inset #999; margin: 0.5em 0; height: 0; }
img { display: inline-block; }
/* A picture that did not come is its alt text, in the line, unless the page
   makes it a box (web_missing_picture.h). */
img[data-missing-picture] { display: inline; }
/* The layout engine ends a line at a block <br> only; a <br> right after
   another leaves an empty line of the body's line height. The re-written
   page marks such a <br> (kBreakAfterBreak): an adjacent-sibling selector
   would have the engine walk every sibling before each <br>. */
br { display: block; }
br[data-after-br] { height: 1.15em; }
input, select, textarea, button { display: inline-block; border: 1px solid #999; padding: 2px 4px;
  background-color: white; font-size: 14px; }
input { width: 150px; height: 18px; }
textarea { width: 200px; height: 48px; }
select { min-width: 60px; height: 18px; }
button { background-color: #eee; }
input[type="hidden"] { display: none; }
input[type="checkbox"], input[type="radio"] { width: 10px; height: 10px; padding: 0; }
input[type="submit"], input[type="button"], input[type="reset"] { background-color: #eee; width: 60px; }
)CSS";

}  // namespace platform::ui
