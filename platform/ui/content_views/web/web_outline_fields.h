// How a page's pictures and form fields read in its outline
// (web_page_outline.h): which kind of field an element is, and the texts
// that name it or stand for its value, read from the page's parsed tree.
// Each reads a bounded part of the tree and returns a bounded text, however
// hostile the page.
//
// Pure functions of their input; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/content_views/web/web_page_outline.h"

struct GumboInternalNode;

namespace platform::ui {

// The longest name or value a picture or field is told by (bytes).
inline constexpr std::size_t kWebOutlineMaximumName = 1024;

// The element's attribute `name`; empty when it has none.
std::string_view webAttribute(const GumboInternalNode* element, const char* name);
bool webHasAttribute(const GumboInternalNode* element, const char* name);

// Appends `text` to `out` with its white space collapsed as a page shows it.
void appendCollapsedWebText(std::string& out, std::string_view text);
// `text` with its white space collapsed and trimmed, cut to
// kWebOutlineMaximumName on a character's boundary.
std::string webNameText(std::string_view text);

// The kind of field an <input>, <select>, <textarea> or <button> is told
// as; none for a hidden input.
std::optional<WebOutlineKind> webFieldKind(const GumboInternalNode* element);

// What a <label> reads: its text and its pictures' alt text, not the
// fields in it.
std::string webLabelText(const GumboInternalNode* label);

// The text of the option a <select> shows: the one marked selected (the
// last so marked, as browsers choose), else its first.
std::string webChosenOptionText(const GumboInternalNode* select);

// What an <input> button says on its face: its value, else what browsers
// write on a submit or reset button.
std::string webInputButtonLabel(const GumboInternalNode* input);

}  // namespace platform::ui
