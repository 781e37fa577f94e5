#include "platform/ui/content_views/web/web_line_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/strings.h"

namespace platform::ui {

namespace {

// The ideographs litehtml splits text at, one word each.
constexpr UChar32 kFirstIdeograph = 0x4E00;
constexpr UChar32 kLastIdeograph = 0x9FCC;
// Where their stand-ins start: supplementary private use area A, which no
// font draws and pages hardly use.
constexpr UChar32 kFirstStandIn = 0xF0000;
constexpr UChar32 kLastStandIn = kFirstStandIn + (kLastIdeograph - kFirstIdeograph);
// The marks of carried copies, in the private use area: a word that rides
// on the one before starts with the first; the copy a word carries of
// those riding on it lies between the other two.
constexpr UChar32 kRidesMark = 0xF8F0;
constexpr UChar32 kCarriedStart = 0xF8F1;
constexpr UChar32 kCarriedEnd = 0xF8F2;
constexpr std::string_view kRides = "\xEF\xA3\xB0";
constexpr std::string_view kCarriedFrom = "\xEF\xA3\xB1";
constexpr std::string_view kCarriedTo = "\xEF\xA3\xB2";
constexpr std::string_view kWordBreak = "<wbr>";
constexpr char32_t kReplacementCharacter = 0xFFFD;
// The most a word carries of the words riding on it.
constexpr std::size_t kMostCarriedBytes = 64;

bool isIdeograph(UChar32 c) { return c >= kFirstIdeograph && c <= kLastIdeograph; }
bool isStandIn(UChar32 c) { return c >= kFirstStandIn && c <= kLastStandIn; }
// Code points this file gives a meaning; a page's own are replaced.
bool isReserved(UChar32 c) { return isStandIn(c) || (c >= kRidesMark && c <= kCarriedEnd); }
// The white space litehtml splits words at.
bool isLitehtmlSpace(UChar32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Elements that flow within a line: their tags do not end the text whose
// breaks are decided together. Any other tag (<br>, <img>, <wbr>, blocks,
// cells) ends it, and litehtml may break a line there.
constexpr std::string_view kInlineElements[] = {
    "a",   "abbr",  "acronym", "b",     "bdi",  "bdo",    "big",    "cite", "code", "data", "del",
    "dfn", "em",    "font",    "i",     "ins",  "kbd",    "label",  "mark", "nobr", "q",    "s",
    "samp", "small", "span",   "strike", "strong", "sub", "sup",    "time", "tt",   "u",    "var"};
// Elements whose content is not text shown in lines (or not markup).
constexpr std::string_view kRawElements[] = {"iframe", "noembed", "noframes", "plaintext", "script",
                                             "style",  "textarea", "title",  "xmp"};
// The entities the re-written source holds, and what they stand for.
constexpr std::pair<std::string_view, UChar32> kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", 0xA0}};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

// Where the next case-insensitive `needle` starts at or after `from`; npos
// when nowhere. Linear: the needle is a short end tag.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (startsWithNoCase(text, at, needle)) return at;
  }
  return std::string_view::npos;
}

// The lower-case name of the tag at `tag` ("<b ...>" or "</b>"), at most a
// few letters long; empty for comments and declarations.
std::string tagNameAt(std::string_view html, std::size_t tag) {
  std::size_t at = tag + 1;
  if (at < html.size() && html[at] == '/') ++at;
  std::string name;
  while (at < html.size() && name.size() < 16 && std::isalnum(static_cast<unsigned char>(html[at]))) {
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[at++])));
  }
  return name;
}

// Text litehtml may break differently from the line-breaking rules: any
// but ASCII (full-width punctuation, kana, ideographs, other scripts).
bool holdsNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Stand-ins start with 0xF3 in UTF-8, the marks with 0xEF 0xA3.
bool mayHoldReserved(std::string_view text) {
  return text.find('\xF3') != std::string_view::npos || text.find("\xEF\xA3") != std::string_view::npos;
}

// The text of one block (the runs of text between its inline tags) and
// how its runs are written. Its buffers are kept from block to block.
class BlockWriter {
 public:
  BlockWriter(std::string_view html, std::string& out) : html_(html), out_(out) {}

  void addText(std::size_t from, std::size_t to) {
    pieces_.push_back({true, from, to});
    // Words that meet at a tag, which the rules may keep together.
    gluable_ = gluable_ || (inkBeforeTag_ && !std::isspace(static_cast<unsigned char>(html_[from])));
    inkBeforeTag_ = !std::isspace(static_cast<unsigned char>(html_[to - 1]));
    nonAscii_ = nonAscii_ || holdsNonAscii(html_.substr(from, to - from));
  }
  void addInlineTag(std::size_t from, std::size_t to) { pieces_.push_back({false, from, to}); }

  // Writes the block out.
  void flush() {
    if (nonAscii_ || gluable_) {
      // Breaks inside words only where the text is not all ASCII ("a，b",
      // "1）x", kana, ideographs): ASCII text keeps litehtml's, at spaces.
      writeBroken(nonAscii_);
    } else {
      // ASCII holds none of the code points reserved here.
      for (const Piece& piece : pieces_) out_.append(html_, piece.from, piece.to - piece.from);
    }
    pieces_.clear();
    nonAscii_ = gluable_ = inkBeforeTag_ = false;
  }

 private:
  struct Piece {
    bool text;
    std::size_t from;  // in html_
    std::size_t to;
  };
  struct CodePoint {
    UChar32 c;
    std::uint32_t from;  // in html_
    std::uint32_t bytes;
  };
  struct Run {
    std::size_t first;  // code points
    std::size_t end;
    std::string written;
    std::size_t firstWordEnd;  // in written
    bool glued = false;        // no break may come between it and the next run
    bool rides = false;
    std::string carried;
  };

  // The code points of a run of source text; an entity is one code point
  // (the three the re-written source holds as what they stand for).
  void decode(std::size_t from, std::size_t to) {
    auto i = static_cast<std::int32_t>(from);
    const auto end = static_cast<std::int32_t>(to);
    while (i < end) {
      const std::int32_t start = i;
      UChar32 c = 0;
      if (html_[static_cast<std::size_t>(i)] == '&') {
        std::size_t length = 1;
        c = '&';
        for (const auto& [entity, meaning] : kEntities) {
          if (html_.compare(static_cast<std::size_t>(i), entity.size(), entity) == 0) {
            length = entity.size();
            c = meaning;
            break;
          }
        }
        i += static_cast<std::int32_t>(length);
      } else {
        U8_NEXT(html_.data(), i, end, c);
        if (c < 0) c = static_cast<UChar32>(kReplacementCharacter);
      }
      codePoints_.push_back({c, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start)});
    }
  }

  void findBreaks() {
    text_.remove();
    for (const CodePoint& point : codePoints_) text_.append(point.c);
    breakBefore_.assign(codePoints_.size() + 1, false);
    icu::BreakIterator* breaks = lineBreaks();
    if (!breaks) {
      // Without ICU: litehtml's own breaks, nothing glued.
      std::fill(breakBefore_.begin(), breakBefore_.end(), true);
      return;
    }
    breaks->setText(text_);
    std::size_t index = 0;
    std::int32_t unit = 0;
    for (std::int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next()) {
      while (unit < at && index < codePoints_.size()) unit += U16_LENGTH(codePoints_[index++].c);
      if (unit == at) breakBefore_[index] = true;
    }
  }

  static icu::BreakIterator* lineBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createLineInstance(icu::Locale::getChinese(), status));
      if (U_FAILURE(status)) made.reset();
      return made;
    }();
    return breaks.get();
  }

  // An ideograph litehtml may keep as a word of its own.
  bool standsAlone(std::size_t i) const {
    return isIdeograph(codePoints_[i].c) && breakBefore_[i] && breakBefore_[i + 1];
  }

  void writeBroken(bool breaksInWords) {
    codePoints_.clear();
    std::size_t runs = 0;
    for (const Piece& piece : pieces_) {
      if (!piece.text) continue;
      if (runs_.size() <= runs) runs_.emplace_back();
      Run& run = runs_[runs++];
      run.first = codePoints_.size();
      decode(piece.from, piece.to);
      run.end = codePoints_.size();
    }
    findBreaks();
    for (std::size_t r = 0; r < runs; ++r) writeRun(runs_[r], breaksInWords);
    // Runs joined across tags with no break allowed between them.
    for (std::size_t r = 0; r + 1 < runs; ++r) {
      const Run& run = runs_[r];
      const Run& next = runs_[r + 1];
      runs_[r].glued = !breakBefore_[next.first] && !isLitehtmlSpace(codePoints_[run.end - 1].c) &&
                       !isLitehtmlSpace(codePoints_[next.first].c);
    }
    runs_[runs - 1].glued = false;
    // Each chain of words glued across tags: the first carries the others,
    // each of which rides on it and carries those after it.
    for (std::size_t r = 0; r < runs;) {
      if (!runs_[r].glued) {
        ++r;
        continue;
      }
      // A chain is cut where what the first word carries would grow past a
      // bound: each word carries those after it, and a page of a great
      // many short elements in a row must not grow with their square.
      std::size_t last = r + 1;
      std::size_t bytes = runs_[last].firstWordEnd;
      if (bytes > kMostCarriedBytes) {
        ++r;
        continue;
      }
      while (runs_[last].glued && runs_[last].firstWordEnd == runs_[last].written.size() &&
             bytes + runs_[last + 1].firstWordEnd <= kMostCarriedBytes) {
        bytes += runs_[++last].firstWordEnd;
      }
      std::string carried;
      for (std::size_t m = last; m > r; --m) {
        runs_[m].rides = true;
        if (m < last) runs_[m].carried = carried;
        carried.insert(0, runs_[m].written, 0, runs_[m].firstWordEnd);
      }
      runs_[r].carried = std::move(carried);
      r = last;
    }
    std::size_t r = 0;
    for (const Piece& piece : pieces_) {
      if (!piece.text) {
        out_.append(html_, piece.from, piece.to - piece.from);
        continue;
      }
      Run& run = runs_[r++];
      if (run.rides) out_ += kRides;
      out_ += run.written;
      if (!run.carried.empty()) {
        out_ += kCarriedFrom;
        out_ += run.carried;
        out_ += kCarriedTo;
      }
      run.rides = false;
      run.carried.clear();
    }
  }

  void writeRun(Run& run, bool breaksInWords) {
    std::string& written = run.written;
    written.clear();
    run.firstWordEnd = std::string::npos;
    for (std::size_t i = run.first; i < run.end; ++i) {
      if (i > run.first) {
        const bool litehtmlBreaks = isLitehtmlSpace(codePoints_[i - 1].c) || isLitehtmlSpace(codePoints_[i].c) ||
                                    standsAlone(i - 1) || standsAlone(i);
        const bool wordBreak = breaksInWords && breakBefore_[i] && !litehtmlBreaks;
        if (litehtmlBreaks || wordBreak) run.firstWordEnd = std::min(run.firstWordEnd, written.size());
        if (wordBreak) written += kWordBreak;
      }
      const CodePoint& point = codePoints_[i];
      if (isIdeograph(point.c) && !standsAlone(i)) {
        base::appendUtf8(written, static_cast<char32_t>(kFirstStandIn + (point.c - kFirstIdeograph)));
      } else if (isReserved(point.c)) {
        base::appendUtf8(written, kReplacementCharacter);
      } else {
        written.append(html_, point.from, point.bytes);
      }
    }
    run.firstWordEnd = std::min(run.firstWordEnd, written.size());
  }

  std::string_view html_;
  std::string& out_;
  std::vector<Piece> pieces_;
  bool nonAscii_ = false;
  bool gluable_ = false;
  bool inkBeforeTag_ = false;
  std::vector<CodePoint> codePoints_;
  icu::UnicodeString text_;
  std::vector<bool> breakBefore_;
  std::vector<Run> runs_;
};

// `text` read back: stand-ins turned into their ideographs, marks dropped,
// and the carried copies kept or dropped.
std::string readBack(std::string_view text, bool keepCarried) {
  std::string out;
  out.reserve(text.size());
  auto i = static_cast<std::int32_t>(0);
  const auto length = static_cast<std::int32_t>(text.size());
  bool inCarried = false;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c == kCarriedStart || c == kCarriedEnd) {
      inCarried = c == kCarriedStart;
    } else if (c == kRidesMark || (inCarried && !keepCarried)) {
      continue;
    } else if (c >= 0 && isStandIn(c)) {
      base::appendUtf8(out, static_cast<char32_t>(kFirstIdeograph + (c - kFirstStandIn)));
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace

std::string keepUnbreakableTextTogether(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  BlockWriter block(html, out);
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t tag = html.find('<', at);
    const std::size_t textEnd = tag == std::string_view::npos ? html.size() : tag;
    if (textEnd > at) block.addText(at, textEnd);
    if (tag == std::string_view::npos) break;
    std::size_t end;
    if (html.compare(tag, 4, "<!--") == 0) {
      end = html.find("-->", tag + 4);
      end = end == std::string_view::npos ? html.size() : end + 3;
      block.addInlineTag(tag, end);
      at = end;
      continue;
    }
    // To the tag's end, past quoted attribute values.
    char quote = 0;
    end = tag + 1;
    while (end < html.size() && (quote || html[end] != '>')) {
      if (quote && html[end] == quote) {
        quote = 0;
      } else if (!quote && (html[end] == '"' || html[end] == '\'')) {
        quote = html[end];
      }
      ++end;
    }
    end = std::min(end + 1, html.size());
    const std::string name = tagNameAt(html, tag);
    if (isOneOf(name, kInlineElements)) {
      block.addInlineTag(tag, end);
      at = end;
      continue;
    }
    block.flush();
    // Contents that are not text the page shows in lines.
    if (tag + 1 < html.size() && html[tag + 1] != '/' && isOneOf(name, kRawElements)) {
      const std::size_t close = findNoCase(html, "</" + name, end);
      end = close == std::string_view::npos ? html.size() : close;
    }
    out.append(html, tag, end - tag);
    at = end;
  }
  block.flush();
  return out;
}

WebWord readWebWord(std::string_view stored) {
  WebWord word;
  if (!mayHoldReserved(stored)) {
    word.drawn = std::string(stored);
    return word;
  }
  word.rides = stored.starts_with(kRides);
  const std::size_t from = stored.find(kCarriedFrom);
  word.drawn = readBack(stored.substr(0, from), false);
  if (from != std::string_view::npos) {
    const std::size_t to = stored.find(kCarriedTo, from);
    const std::size_t start = from + kCarriedFrom.size();
    word.carried = readBack(stored.substr(start, to == std::string_view::npos ? std::string_view::npos : to - start), false);
  }
  return word;
}

bool holdsRidingWords(std::string_view text) { return text.find(kRides) != std::string_view::npos; }

std::string withStandInsRestored(std::string_view text) {
  if (!mayHoldReserved(text)) return std::string(text);
  return readBack(text, false);
}

}  // namespace platform::ui
