#pragma once

// Pages shaped to crash, exhaust or stall what reads and lays them out:
// the web view's page process must turn each into a page that shows what
// it can (the view tests), and the fuzz target starts from small ones.

#include <string>
#include <vector>

#include "platform/ui/content_views/web/web_page_process.h"

namespace courier::fuzz {

struct WebPageShape {
  const char* name;
  std::string html;
  // Ends its page process whatever the readers make of it (a test hook).
  bool failsTheProcess = false;
  // Kept in bounds by the readers, so shown whole in a process of its own.
  bool showsWhole = false;
};

inline std::string repeatedPiece(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// At `scale` 1 each as large as it was found to hurt; smaller ones keep the
// shape for the fuzz target's seeds.
inline std::vector<WebPageShape> hostileWebPageShapes(int scale = 1) {
  const auto n = [&](int full, int least) { return std::max(least, full / scale); };
  std::string properties;
  for (int i = 0; i < n(60000, 200); ++i) properties += "x" + std::to_string(i) + ":1;";
  const std::string paragraphs = repeatedPiece("<p>x</p>", n(200, 10));
  // Enough text before it that the hostile part is a part of its own.
  const std::string filler = repeatedPiece("<p>" + repeatedPiece("filler words ", 150) + "</p>", n(60, 1));
  return {
      {"spanned_columns", repeatedPiece("<table><tr><td colspan=65535>x<td>y</table>", n(200, 1))},
      {"unended_style_name", "<style\x15>" + repeatedPiece("<div>", n(1600, 100)) + "x"},
      {"descendant_selector", "<style>x div div div div p{color:red}</style>" + repeatedPiece("<div>", n(200, 20)) +
                                  "<p>p</p>" + repeatedPiece("</div>", n(200, 20))},
      {"sibling_selector", "<style>x~p~p~p{color:red}</style>" + repeatedPiece("<p>p</p>", n(1000, 50))},
      {"quoted_selectors", "<style>p{content:\"}" + repeatedPiece("p,", n(250000, 200)) + "\"}</style>" + paragraphs},
      {"declarations", "<style>p{" + properties + "}</style>" + paragraphs},
      {"comment_and_stray_ends", "<!--x--!><<x>div>" + repeatedPiece("<div></b>", n(100000, 100))},
      {"long_title", "<title>" + repeatedPiece("t ", n(3500000, 3000)) + "</title><p>x</p>", false, true},
      {"process_crash", filler + "<p>" + platform::ui::kWebPageTestCrashWord + "</p>", true},
      {"process_memory", filler + "<p>" + platform::ui::kWebPageTestExhaustWord + "</p>", true},
  };
}

}  // namespace courier::fuzz
