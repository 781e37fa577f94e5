#include "platform/net/header_fields.h"

#include <algorithm>

namespace platform::net {

namespace {

// Room for a usual head's text at once, instead of growing one field at a
// time.
constexpr std::size_t kUsualTextBytes = 256;
// Dropped bytes are left in the text until they are most of it.
constexpr std::size_t kToleratedWasteBytes = 256;

}  // namespace

std::size_t HeaderFieldStore::appendPair(std::string_view name, std::string_view value) {
  // Either piece may view this store's own text (a field copied from
  // itself): such a piece is copied by offset, as growing the text moves it.
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  auto inside = [&](std::string_view piece) { return !piece.empty() && piece.data() >= begin && piece.data() < end; };
  const bool nameInside = inside(name);
  const bool valueInside = inside(value);
  const std::size_t nameAt = nameInside ? static_cast<std::size_t>(name.data() - begin) : 0;
  const std::size_t valueAt = valueInside ? static_cast<std::size_t>(value.data() - begin) : 0;
  const std::size_t at = text_.size();
  text_.reserve(std::max(kUsualTextBytes, at + name.size() + value.size()));
  if (nameInside) {
    text_.append(text_, nameAt, name.size());
  } else {
    text_.append(name);
  }
  if (valueInside) {
    text_.append(text_, valueAt, value.size());
  } else {
    text_.append(value);
  }
  liveBytes_ += name.size() + value.size();
  return at;
}

void HeaderFieldStore::add(std::string_view name, std::string_view value) {
  const std::size_t at = appendPair(name, value);
  entries_.push_back({at, name.size(), value.size()});
}

void HeaderFieldStore::appendToLastValue(std::string_view more) {
  text_.append(more);
  entries_.back().valueSize += more.size();
  liveBytes_ += more.size();
}

void HeaderFieldStore::replace(std::size_t index, std::string_view name, std::string_view value) {
  Entry& entry = entries_[index];
  const std::size_t dropped = entry.nameSize + entry.valueSize;
  // The new text goes at the end: `name` or `value` may view the old one.
  const std::size_t at = appendPair(name, value);
  entries_[index] = {at, name.size(), value.size()};
  liveBytes_ -= dropped;
  compactIfWasteful();
}

void HeaderFieldStore::clear() {
  text_.clear();
  entries_.shrink(0);
  liveBytes_ = 0;
}

void HeaderFieldStore::compactIfWasteful() {
  if (text_.size() - liveBytes_ <= std::max(liveBytes_, kToleratedWasteBytes)) return;
  std::string packed;
  packed.reserve(liveBytes_);
  for (Entry& entry : entries_) {
    const std::size_t at = packed.size();
    packed.append(text_, entry.at, entry.nameSize + entry.valueSize);
    entry.at = at;
  }
  text_ = std::move(packed);
}

}  // namespace platform::net
