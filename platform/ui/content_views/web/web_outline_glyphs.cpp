// WebPagePart's answers about single characters of the page's outline: where
// each is drawn and which is drawn at a point, for readers that show what
// they read (a caret, a highlight) or read what lies under a point. Main
// thread, as the part's other questions.

#include <algorithm>
#include <vector>

#include "platform/graphics/text.h"
#include "platform/ui/content_views/web/web_page_part.h"

namespace platform::ui {

namespace {

namespace g = platform::graphics;

// Words up to this many characters are measured at each query; a longer
// one (a hostile page's endless "word") shares its box out evenly, so that
// a query costs the same whatever the page.
constexpr std::uint32_t kMeasuredWordLimit = 1024;

std::uint32_t endOf(const WebOutlineRun& run) { return run.start + run.length; }

// The run holding character `at`, or the one the gap it is in follows.
std::vector<WebOutlineRun>::const_iterator runAtOrBefore(const std::vector<WebOutlineRun>& runs, std::size_t at) {
  auto after = std::upper_bound(runs.begin(), runs.end(), at,
                                [](std::size_t offset, const WebOutlineRun& run) { return offset < run.start; });
  return after == runs.begin() ? runs.end() : after - 1;
}

std::size_t lineIndexOf(const std::vector<WebOutlineLine>& lines, std::size_t at) {
  auto after = std::upper_bound(lines.begin(), lines.end(), at,
                                [](std::size_t offset, const WebOutlineLine& line) { return offset < line.start; });
  return after == lines.begin() ? 0 : static_cast<std::size_t>(after - lines.begin() - 1);
}

g::Rect spanOf(const g::Rect& box, double from, double to) {
  return {{from, g::minY(box)}, {std::max(0.0, to - from), box.size.height}};
}

}  // namespace

namespace {

// Measures runs' characters with the fonts of one part, into memory kept
// from query to query (main thread only).
class RunMeasure {
 public:
  RunMeasure(const WebDocumentContainer& container, const std::string& text) : container_(container), text_(text) {}

  // Where each character of `run` is drawn, relative to the run's left;
  // false when it cannot be measured (its box is then shared out evenly).
  bool measure(const WebOutlineRun& run) {
    const g::Font* font = run.font ? container_.fontOf(run.font) : nullptr;
    if (!font || run.length > kMeasuredWordLimit || std::size_t{run.byte} + run.bytes > text_.size()) return false;
    g::textCharacterSpans(std::string_view(text_).substr(run.byte, run.bytes), *font, spans());
    return spans().size() == run.length;
  }

  g::Rect characterBox(const WebOutlineRun& run, std::size_t index) {
    if (measure(run)) {
      const g::TextCharacterSpan span = spans()[index];
      return spanOf(run.box, g::minX(run.box) + span.x, g::minX(run.box) + span.x + span.width);
    }
    const double width = run.box.size.width / run.length;
    return spanOf(run.box, g::minX(run.box) + width * static_cast<double>(index),
                  g::minX(run.box) + width * static_cast<double>(index + 1));
  }

  std::size_t characterAt(const WebOutlineRun& run, double x) {
    if (measure(run)) {
      const double left = g::minX(run.box);
      for (std::size_t i = 0; i < spans().size(); ++i) {
        if (x < left + spans()[i].x + spans()[i].width) return i;
      }
      return run.length - 1;
    }
    const double width = run.box.size.width / run.length;
    const auto index = width > 0 ? static_cast<std::size_t>((x - g::minX(run.box)) / width) : 0;
    return std::min<std::size_t>(index, run.length - 1);
  }

 private:
  static std::vector<g::TextCharacterSpan>& spans() {
    static std::vector<g::TextCharacterSpan> kept;
    return kept;
  }
  const WebDocumentContainer& container_;
  const std::string& text_;
};

// The box of character `at`: in a word, its own; in the gap between two
// words of a line (a space), the gap shared out among its characters; at a
// line's end, none wide at the end of the word before. Past the last word
// (text the part does not show, as the rest of a paragraph that runs on
// into the parts below), none.
std::optional<g::Rect> characterBox(RunMeasure& measure, const std::vector<WebOutlineRun>& runs, std::size_t at) {
  const auto run = runAtOrBefore(runs, at);
  if (run == runs.end()) return std::nullopt;
  if (at < endOf(*run)) return measure.characterBox(*run, at - run->start);
  const auto next = run + 1;
  if (next == runs.end()) return std::nullopt;
  if (!continuesWebLine(run->box, next->box)) {
    return spanOf(run->box, g::maxX(run->box), g::maxX(run->box));
  }
  const double width = std::max(0.0, g::minX(next->box) - g::maxX(run->box)) / (next->start - endOf(*run));
  const double left = g::maxX(run->box) + width * static_cast<double>(at - endOf(*run));
  return spanOf(run->box, left, left + width);
}

}  // namespace

std::optional<graphics::Rect> WebPagePart::outlineTextBox(const WebOutlineNode& node, const WebOutlinePlace& place,
                                                          std::size_t start, std::size_t end) const {
  if (!container_ || place.runs.empty() || place.lines.empty()) return std::nullopt;
  end = std::max(end, start + 1);
  RunMeasure measure(*container_, node.text);
  const auto first = characterBox(measure, place.runs, start);
  const auto last = characterBox(measure, place.runs, end - 1);
  if (!first || !last) return std::nullopt;
  const std::size_t firstLine = lineIndexOf(place.lines, start);
  const std::size_t lastLine = lineIndexOf(place.lines, end - 1);
  g::Rect box = g::unionRect(*first, *last);
  if (firstLine == lastLine) return box;
  // Across lines: the rest of the first, the lines between whole, the start
  // of the last.
  box = g::unionRect(box, spanOf(place.lines[firstLine].box, g::minX(*first), g::maxX(place.lines[firstLine].box)));
  for (std::size_t i = firstLine + 1; i < lastLine; ++i) box = g::unionRect(box, place.lines[i].box);
  return g::unionRect(box, spanOf(place.lines[lastLine].box, g::minX(place.lines[lastLine].box), g::maxX(*last)));
}

std::optional<std::size_t> WebPagePart::outlineTextOffsetAt(const WebOutlineNode& node, const WebOutlinePlace& place,
                                                            graphics::Point point) const {
  if (!container_ || place.runs.empty()) return std::nullopt;
  std::size_t line = place.lines.size();
  for (std::size_t i = 0; i < place.lines.size(); ++i) {
    if (g::contains(place.lines[i].box, point)) {
      line = i;
      break;
    }
  }
  if (line == place.lines.size()) return std::nullopt;
  const std::size_t lineStart = place.lines[line].start;
  const std::size_t lineEnd = line + 1 < place.lines.size() ? place.lines[line + 1].start : SIZE_MAX;
  RunMeasure measure(*container_, node.text);
  auto run = std::lower_bound(place.runs.begin(), place.runs.end(), lineStart,
                              [](const WebOutlineRun& r, std::size_t offset) { return r.start < offset; });
  const WebOutlineRun* before = nullptr;
  for (; run != place.runs.end() && run->start < lineEnd; ++run) {
    if (point.x < g::minX(run->box)) {
      // In the gap before the word: its characters share it out.
      if (!before || run->start <= endOf(*before)) return run->start;
      const std::size_t count = run->start - endOf(*before);
      const double width = (g::minX(run->box) - g::maxX(before->box)) / static_cast<double>(count);
      const auto index = width > 0 ? static_cast<std::size_t>((point.x - g::maxX(before->box)) / width) : 0;
      return endOf(*before) + std::min(index, count - 1);
    }
    if (point.x < g::maxX(run->box)) return run->start + measure.characterAt(*run, point.x);
    before = &*run;
  }
  if (before) return endOf(*before) - 1;
  return std::nullopt;
}

}  // namespace platform::ui
