/*
 * Formats absent texts and lists for descriptions. Absent values print as kDIruNilText, and
 * present lists go through the shared element and whole-list formats.
 */
#include "search/diru_description.h"

namespace courier::search {

std::string describeText(const DIruText& text) { return text ? *text : std::string(kDIruNilText); }

std::string describeTextList(std::string_view label, const DIruTextList& list, std::string_view separator) {
  return describeElements(label, list, separator, [](const std::string& element) { return element; });
}

std::string describeWholeList(const std::vector<std::string>& elements) {
  if (elements.empty()) return "()";
  std::string out = "(";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    out += "\n    ";
    out += elements[i];
    // A comma follows every element except the last.
    if (i + 1 < elements.size()) out += ',';
  }
  out += "\n)";
  return out;
}

std::string describeWholeList(const DIruTextList& list) {
  return list ? describeWholeList(*list) : std::string(kDIruNilText);
}

}  // namespace courier::search
