#pragma once

// Pieces of the objects' descriptions: the placeholder for an empty
// reference, the list texts ("\nLabel: element" per element) and the
// standard rendering of a whole list. Pure functions: any thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/diru_values.h"

namespace courier::search {

// What an empty reference prints as.
inline constexpr std::string_view kDIruNilText = "(null)";

// The text, or the placeholder when absent.
std::string describeText(const DIruText& text);

// "\n<label><separator><text of element>" for each element, in order;
// empty for an absent or empty list.
template <class List, class Text>
std::string describeElements(std::string_view label, const List& list, std::string_view separator, Text text) {
  std::string out;
  if (!list) return out;
  for (const auto& element : *list) {
    out += '\n';
    out += label;
    out += separator;
    out += text(element);
  }
  return out;
}

// The list text of objects (their descriptions) and of texts; `separator`
// is ": " for most lists.
template <class T>
std::string describeList(std::string_view label, const DIruList<T>& list, std::string_view separator = ": ") {
  return describeElements(label, list, separator, [](const std::shared_ptr<T>& element) {
    return element ? element->description() : std::string(kDIruNilText);
  });
}
std::string describeTextList(std::string_view label, const DIruTextList& list, std::string_view separator = ": ");

// The standard rendering of a whole list: "(\n    a,\n    b\n)", "()" when
// empty, the placeholder when absent.
std::string describeWholeList(const std::vector<std::string>& elements);
std::string describeWholeList(const DIruTextList& list);
template <class T>
std::string describeWholeList(const DIruList<T>& list) {
  if (!list) return std::string(kDIruNilText);
  std::vector<std::string> texts;
  for (const auto& element : *list) texts.push_back(element ? element->description() : std::string(kDIruNilText));
  return describeWholeList(texts);
}

}  // namespace courier::search
