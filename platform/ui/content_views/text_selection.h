// What the text field and the text view share for selecting text: the word
// a double tap or "选择" takes, which edit actions apply, performing them
// through the input's own editing (so its delegate vets every change), and
// the rects that highlight a selection or underline a composition. Main
// thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/views/text_input.h"

namespace platform::ui {

// The word at `offset` (UTF-16) by ICU's word rules (Chinese by its
// dictionary): the word the offset lies in, else the one just before it;
// empty at `offset` when the text has no word there.
TextRange wordRangeAt(const std::string& text, std::size_t offset);

// The range from a selection's anchor to its caret, whichever comes first.
TextRange rangeBetween(std::size_t anchor, std::size_t caret);
// `offset` brought within `text` and onto a character boundary (never
// inside a surrogate pair: a caret stands between characters).
std::size_t snappedOffset(const std::string& text, std::size_t offset);
// The selected text; nothing when the selection is empty.
std::optional<std::string> selectedText(const std::string& text, TextRange selection);

// Whether `action` applies to `text` with `selection` (see
// TextInput::canPerformEditAction).
bool editActionApplies(EditAction action, const std::string& text, TextRange selection, bool editable, bool secure);

// What a screen reader is told a paste did, before what it brought.
inline constexpr const char* kPastedText = "已粘贴";

// Performs an action that applies, through `input`'s selection, insertion
// and deletion, with `text` its text now. Returns whether anything was done.
bool performEditActionOn(TextInput& input, const std::string& text, EditAction action);

// The rects from caret rect `from` to caret rect `to`, one a line: the first
// from `from` to `right`, whole lines between from `left` to `right`, the
// last from `left` to `to`. At most `maxLines`.
std::vector<graphics::Rect> lineRectsBetween(const graphics::Rect& from, const graphics::Rect& to, double left,
                                             double right, std::size_t maxLines = 64);

}  // namespace platform::ui
