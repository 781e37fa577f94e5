// Line breaking for litehtml. litehtml breaks a line between any two of
// its words, and its words are runs of text between spaces, each CJK
// ideograph alone, and what lies between tags: a line could start with
// "，" or end with "“", and a run such as "京、津、沪", "alpha，beta" or
// "Section(部分)" could not break at all. Before a part's source is parsed,
// the break opportunities of each block's text that is not all ASCII
// (across its inline tags) are decided by the Unicode line-breaking rules
// (ICU's), and the source is written so that litehtml's words end exactly
// there (ASCII text keeps litehtml's breaks, and is written so only where
// words meet at a tag):
// - an ideograph that may not stand alone is swapped for a stand-in code
//   point in a private-use plane, which litehtml joins to its neighbours
//   as it joins letters into a word;
// - where a break may come inside a word, an empty <wbr> ends the word;
// - where a break may not come at a tag (the "。" after "部</b>"), the
//   word before the tag carries a copy of the words after it up to the next
//   opportunity, so that it takes their width in its line, and those words
//   ride on it with no width; once the lines are made, each is given back
//   its own width and place (WebPagePart).
// The text is read back where it is measured (readWebWord: a word takes the
// width of what it shows and carries, or none when it rides) and where it
// is drawn or read (withStandInsRestored).
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// `html` with the text of its blocks (not its tags, scripts, styles or
// title) written so that litehtml breaks its lines where a browser may.
std::string keepUnbreakableTextTogether(std::string_view html);

// A word of litehtml's, read back.
struct WebWord {
  std::string drawn;    // the text shown in the word's place
  std::string carried;  // the copy of the words riding on it
  bool rides = false;   // on the word before it
};
WebWord readWebWord(std::string_view stored);
// Whether text litehtml holds (a page's source, a word) has words that
// ride on the ones before.
bool holdsRidingWords(std::string_view text);

// Text litehtml holds (a word, or words joined) read as the page wrote it:
// stand-ins turned back, carried copies left out.
std::string withStandInsRestored(std::string_view text);

}  // namespace platform::ui
