#include "platform/ui/content_views/web/web_line_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <memory>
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

bool isIdeograph(UChar32 c) { return c >= kFirstIdeograph && c <= kLastIdeograph; }
bool isStandIn(UChar32 c) { return c >= kFirstStandIn && c <= kFirstStandIn + (kLastIdeograph - kFirstIdeograph); }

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

class TextRunGluer {
 public:
  TextRunGluer() {
    UErrorCode status = U_ZERO_ERROR;
    breaks_.reset(icu::BreakIterator::createLineInstance(icu::Locale::getChinese(), status));
    if (U_FAILURE(status)) breaks_.reset();
  }

  // Appends the run of text `run` to `out`, ideographs that must not stand
  // alone swapped.
  void append(std::string& out, std::string_view run) {
    if (!breaks_ || !mayHoldIdeographs(run)) {
      out += run;
      return;
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), run.size()));
    breaks_->setText(text);
    boundary_.assign(static_cast<std::size_t>(text.length()) + 1, false);
    for (int32_t at = breaks_->first(); at != icu::BreakIterator::DONE; at = breaks_->next()) {
      boundary_[static_cast<std::size_t>(at)] = true;
    }
    for (int32_t i = 0; i < text.length();) {
      const UChar32 c = text.char32At(i);
      const int32_t next = i + U16_LENGTH(c);
      if (isIdeograph(c) && !(boundary_[static_cast<std::size_t>(i)] && boundary_[static_cast<std::size_t>(next)])) {
        base::appendUtf8(out, static_cast<char32_t>(kFirstStandIn + (c - kFirstIdeograph)));
      } else {
        base::appendUtf8(out, static_cast<char32_t>(c));
      }
      i = next;
    }
  }

 private:
  // Ideographs are three bytes in UTF-8, the first 0xE4 to 0xE9.
  static bool mayHoldIdeographs(std::string_view run) {
    for (char c : run) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0xE4 && byte <= 0xE9) return true;
    }
    return false;
  }

  std::unique_ptr<icu::BreakIterator> breaks_;
  std::vector<bool> boundary_;
};

}  // namespace

std::string keepUnbreakableTextTogether(std::string_view html) {
  TextRunGluer gluer;
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t tag = html.find('<', at);
    gluer.append(out, html.substr(at, (tag == std::string_view::npos ? html.size() : tag) - at));
    if (tag == std::string_view::npos) break;
    std::size_t end;
    if (html.compare(tag, 4, "<!--") == 0) {
      end = html.find("-->", tag + 4);
      end = end == std::string_view::npos ? html.size() : end + 3;
    } else {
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
      // Contents that are not text the page shows in lines.
      for (std::string_view raw : {"script", "style", "title", "textarea"}) {
        if (startsWithNoCase(html, tag + 1, raw)) {
          const std::size_t after = tag + 1 + raw.size();
          if (after < html.size() && std::isalnum(static_cast<unsigned char>(html[after]))) continue;
          const std::size_t close = findNoCase(html, "</" + std::string(raw), end);
          end = close == std::string_view::npos ? html.size() : close;
          break;
        }
      }
    }
    out.append(html, tag, end - tag);
    at = end;
  }
  return out;
}

std::string withStandInsRestored(std::string_view text) {
  // Stand-ins are four bytes in UTF-8, starting 0xF3.
  if (text.find('\xF3') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && isStandIn(c)) {
      base::appendUtf8(out, static_cast<char32_t>(kFirstIdeograph + (c - kFirstStandIn)));
    } else {
      out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace platform::ui
