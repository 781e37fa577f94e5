/*
 * Turns text into code points and finds, for each kind of unit, the sorted offsets that cut it
 * into units. boundaries() seeds the cuts with 0 and the text's length, adds the kind's own cuts
 * through one helper, then sorts them and drops duplicates, so helpers may push out of order or
 * twice. unitAt, unitBefore and unitAfter rebuild those cuts on each call, find the unit holding
 * the offset by binary search and step zero, one back or one forward.
 */
#include "platform/ui/displays/accessibility_bus/accessible_text.h"

#include <glib.h>

#include <algorithm>

namespace platform::ui::accessibility_bus {

namespace {

// Ideographs stand each as a word of their own, as there are no spaces
// between Chinese words.
bool isIdeograph(char32_t c) { return g_unichar_break_type(c) == G_UNICODE_BREAK_IDEOGRAPHIC; }
// Letters, digits, underscore and apostrophe make words, so "don't" or "a_b" is one word; any
// other character separates words.
bool isWordCharacter(char32_t c) { return g_unichar_isalnum(c) || c == U'_' || c == U'\''; }
bool isSentenceEnd(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uff01' || c == U'\uff1f';
}
bool isSpace(char32_t c) { return g_unichar_isspace(c); }

void wordBoundaries(const std::u32string& text, bool starts, std::vector<std::size_t>& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (!isWordCharacter(c)) continue;
    // Neighbours join only when both are word characters and neither is an ideograph. In "ab cd",
    // WordStart pushes 0 and 3, giving cuts 0,3,5 and units "ab " and "cd"; WordEnd pushes 2 and
    // 5, giving cuts 0,2,5 and units "ab" and " cd".
    const bool previousJoins = i > 0 && isWordCharacter(text[i - 1]) && !isIdeograph(text[i - 1]) && !isIdeograph(c);
    const bool nextJoins = i + 1 < text.size() && isWordCharacter(text[i + 1]) && !isIdeograph(text[i + 1]) &&
                           !isIdeograph(c);
    if (starts && !previousJoins) out.push_back(i);
    if (!starts && !nextJoins) out.push_back(i + 1);
  }
}

void sentenceBoundaries(const std::u32string& text, bool starts, std::vector<std::size_t>& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isSentenceEnd(text[i])) continue;
    // A run of ends such as "?!" counts as one end. In "Hi. Yo.", SentenceEnd cuts at 3 and 7
    // ("Hi." and " Yo."), and SentenceStart skips the space and cuts at 4 and 7 ("Hi. " and
    // "Yo.").
    std::size_t end = i + 1;
    while (end < text.size() && isSentenceEnd(text[end])) ++end;
    if (!starts) {
      out.push_back(end);
    } else {
      while (end < text.size() && isSpace(text[end])) ++end;
      out.push_back(end);
    }
    // Resumes after the run, and for starts after its spaces too, so "..." makes one cut rather
    // than three.
    i = end - 1;
  }
}

void paragraphBoundaries(const std::u32string& text, std::vector<std::size_t>& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each cut falls after a newline, so a paragraph keeps its closing break. A newline at the
    // very end repeats the length, which the dedupe drops.
    if (text[i] == U'\n') out.push_back(i + 1);
  }
}

// A line by its starts holds its break; by its ends, the break before it.
void lineBoundaries(const ShownText& shown, bool starts, std::vector<std::size_t>& out) {
  // Clamped to the text's length, so a line reaching past the text held here can't cut beyond its
  // end.
  for (const TextSpan& line : shown.lines) out.push_back(std::min(starts ? line.start : line.end, shown.text.size()));
}

// The index of the unit holding `offset` among the units `cuts` makes.
std::size_t unitIndex(const std::vector<std::size_t>& cuts, std::size_t offset) {
  // An empty text leaves the single cut 0, so there is no unit, and index 0 stands for none.
  if (cuts.size() < 2) return 0;
  const auto after = std::upper_bound(cuts.begin(), cuts.end(), offset);
  const std::size_t index = static_cast<std::size_t>(after - cuts.begin());
  // upper_bound finds the first cut past the offset, so the unit starts at the cut before it. With
  // cuts 0,3,5, offset 3 gives index 1 ([3,5)). Offset 5 gives index 2, which is capped to 1, so
  // the text's end reads the last unit.
  return std::min(index == 0 ? 0 : index - 1, cuts.size() - 2);
}

TextSpan unit(const std::vector<std::size_t>& cuts, std::ptrdiff_t index) {
  // Stepping before the first unit gives the empty span at 0, and stepping past the last gives the
  // empty span at the text's end.
  if (cuts.size() < 2 || index < 0) return {0, 0};
  if (static_cast<std::size_t>(index) + 1 >= cuts.size()) return {cuts.back(), cuts.back()};
  return {cuts[static_cast<std::size_t>(index)], cuts[static_cast<std::size_t>(index) + 1]};
}

}  // namespace

std::u32string codePoints(const std::string& utf8) {
  std::u32string out;
  // Validating first means g_utf8_next_char and g_utf8_get_char only ever walk whole, well-formed
  // sequences.
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return out;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p)) {
    out.push_back(g_utf8_get_char(p));
  }
  return out;
}

std::string toUtf8(const std::u32string& text, std::size_t start, std::size_t end) {
  std::string out;
  end = std::min(end, text.size());
  for (std::size_t i = start; i < end; ++i) {
    // Six bytes is the most g_unichar_to_utf8 writes for one character. A start at or past the
    // clamped end yields an empty string.
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(text[i], buffer)));
  }
  return out;
}

std::vector<std::size_t> boundaries(const ShownText& shown, TextBoundary boundary) {
  const std::u32string& text = shown.text;
  std::vector<std::size_t> cuts{0, text.size()};
  switch (boundary) {
    case TextBoundary::Character:
      // Every place between two characters is a cut, so each unit is one code point.
      for (std::size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
      break;
    case TextBoundary::WordStart: wordBoundaries(text, true, cuts); break;
    case TextBoundary::WordEnd: wordBoundaries(text, false, cuts); break;
    case TextBoundary::SentenceStart: sentenceBoundaries(text, true, cuts); break;
    case TextBoundary::SentenceEnd: sentenceBoundaries(text, false, cuts); break;
    case TextBoundary::LineStart: lineBoundaries(shown, true, cuts); break;
    case TextBoundary::LineEnd: lineBoundaries(shown, false, cuts); break;
    case TextBoundary::Paragraph: paragraphBoundaries(text, cuts); break;
  }
  // unitIndex's binary search needs strictly rising cuts.
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

namespace {

TextSpan unitAround(const ShownText& shown, std::size_t offset, TextBoundary boundary, std::ptrdiff_t step) {
  const auto cuts = boundaries(shown, boundary);
  // The offset is clamped to the text's length before the lookup, so an offset past the end reads
  // as the last unit.
  return unit(cuts, static_cast<std::ptrdiff_t>(unitIndex(cuts, std::min(offset, shown.text.size()))) + step);
}

}  // namespace

TextSpan unitAt(const ShownText& shown, std::size_t offset, TextBoundary boundary) {
  return unitAround(shown, offset, boundary, 0);
}

TextSpan unitBefore(const ShownText& shown, std::size_t offset, TextBoundary boundary) {
  return unitAround(shown, offset, boundary, -1);
}

TextSpan unitAfter(const ShownText& shown, std::size_t offset, TextBoundary boundary) {
  return unitAround(shown, offset, boundary, 1);
}

}  // namespace platform::ui::accessibility_bus
