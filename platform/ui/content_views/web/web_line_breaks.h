// Chinese line breaking for litehtml. litehtml makes every CJK ideograph a
// word of its own, so a line may break before any of them and before any
// punctuation that follows one: a line could start with "，" or end with
// "“". Before a part's source is parsed, each ideograph that may not stand
// alone by the Unicode line-breaking rules (ICU's, for Chinese) is swapped
// for a stand-in code point in a private-use plane, which litehtml joins
// to its neighbours as it joins letters into a word; the text is read back
// where it is measured and drawn.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// `html` with the ideographs of its text (not its tags, scripts, styles or
// title) that must not stand alone swapped for their stand-ins.
std::string keepUnbreakableTextTogether(std::string_view html);

// `text` with the stand-ins turned back into the ideographs they stand for.
std::string withStandInsRestored(std::string_view text);

}  // namespace platform::ui
