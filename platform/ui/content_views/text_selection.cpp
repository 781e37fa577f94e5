#include "platform/ui/content_views/text_selection.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/base/strings.h"
#include "platform/ui/content_views/text_editing.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/pasteboard.h"

namespace platform::ui {

TextRange wordRangeAt(const std::string& text, std::size_t offset) {
  const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  const auto length = static_cast<std::size_t>(units.length());
  offset = std::min(offset, length);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
  if (U_FAILURE(status) || length == 0) return {offset, 0};
  words->setText(units);
  // The segment the offset lies in, then the one before it (a caret at a
  // word's end means that word).
  for (int32_t at : {static_cast<int32_t>(offset), static_cast<int32_t>(offset) - 1}) {
    if (at < 0 || static_cast<std::size_t>(at) >= length) continue;
    const int32_t end = words->following(at);
    // The rule status tells what the segment before the boundary holds:
    // letters, digits, kana or ideographs, or nothing that is a word.
    if (words->getRuleStatus() == UBRK_WORD_NONE) continue;
    const int32_t start = words->preceding(end);
    if (end > start && start >= 0) return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
  }
  return {offset, 0};
}

TextRange rangeBetween(std::size_t anchor, std::size_t caret) {
  const std::size_t from = std::min(anchor, caret);
  return {from, std::max(anchor, caret) - from};
}

std::size_t snappedOffset(const std::string& text, std::size_t offset) {
  return base::utf16Length(base::utf16Prefix(text, std::min(offset, base::utf16Length(text))));
}

std::optional<std::string> selectedText(const std::string& text, TextRange selection) {
  if (selection.length == 0) return std::nullopt;
  return base::utf16Substring(text, selection.location, selection.length);
}

bool editActionApplies(EditAction action, const std::string& text, TextRange selection, bool editable, bool secure) {
  const std::size_t length = base::utf16Length(text);
  switch (action) {
    case EditAction::Copy: return selection.length > 0 && !secure;
    case EditAction::Cut: return selection.length > 0 && !secure && editable;
    case EditAction::Paste: return editable && Pasteboard::general().hasString();
    case EditAction::Select: return selection.length == 0 && length > 0;
    case EditAction::SelectAll: return length > 0 && selection.length < length;
  }
  return false;
}

namespace {

// What was put in `before` to make `after`: the part between their common
// start and end, cut at whole characters.
std::string insertedBetween(const std::string& before, const std::string& after) {
  const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::size_t start = 0;
  while (start < before.size() && start < after.size() && before[start] == after[start]) ++start;
  while (start > 0 && start < after.size() && isContinuation(after[start])) --start;
  std::size_t end = 0;
  while (end < before.size() - start && end < after.size() - start &&
         before[before.size() - 1 - end] == after[after.size() - 1 - end]) {
    ++end;
  }
  while (end > 0 && isContinuation(after[after.size() - end])) --end;
  return after.substr(start, after.size() - start - end);
}

}  // namespace

bool performEditActionOn(TextInput& input, const std::string& text, EditAction action) {
  if (!input.canPerformEditAction(action)) return false;
  switch (action) {
    case EditAction::Copy:
    case EditAction::Cut: {
      const auto copied = input.textForCopy();
      if (!copied) return false;
      Pasteboard::general().setString(*copied);
      if (action == EditAction::Cut) input.deleteBackward();  // takes the selection out
      return true;
    }
    case EditAction::Paste: {
      // No input holds more than a paste of this size brings: a clipboard
      // of any size costs no more than that.
      const auto pasted = Pasteboard::general().string(kMaxPasteBytes);
      const std::string offered = pasted ? charactersOfferedByKeyboard(input.keyboardType(), *pasted) : std::string();
      if (offered.empty()) return false;
      const std::string before = text;  // `text` is the input's own, changed by the insertion
      input.insertText(offered);
      // Typed keys are echoed by screen readers, a paste is not: what the
      // input kept of it is said (a length limit may cut it; never a
      // password's characters).
      const std::string kept = insertedBetween(before, text);
      if (kept.empty()) return true;
      accessibilityPostNotification(AccessibilityNotification::Announcement,
                                    base::Value(input.hidesItsText() ? std::string(kPastedText)
                                                                     : std::string(kPastedText) + " " + kept));
      return true;
    }
    case EditAction::Select: {
      const TextRange word = wordRangeAt(text, input.selectedTextRange().location);
      if (word.length == 0) return false;
      input.setSelectedTextRange(word);
      return true;
    }
    case EditAction::SelectAll:
      input.setSelectedTextRange({0, base::utf16Length(text)});
      return true;
  }
  return false;
}

std::vector<graphics::Rect> lineRectsBetween(const graphics::Rect& from, const graphics::Rect& to, double left,
                                             double right, std::size_t maxLines) {
  std::vector<graphics::Rect> lines;
  graphics::Rect at = from;
  while (at.origin.y + at.size.height / 2 < to.origin.y && lines.size() < maxLines) {
    lines.push_back({{at.origin.x, at.origin.y}, {std::max(0.0, right - at.origin.x), at.size.height}});
    at = {{left, at.origin.y + at.size.height}, at.size};
  }
  if (to.origin.x > at.origin.x && lines.size() < maxLines) {
    lines.push_back({{at.origin.x, to.origin.y}, {to.origin.x - at.origin.x, to.size.height}});
  }
  return lines;
}

}  // namespace platform::ui
