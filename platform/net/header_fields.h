#pragma once

// The header fields of one HTTP message kept in one text buffer with an
// entry (offsets) per field, rather than two strings per field: a usual
// response head costs one block (its text), and none once the store is
// cleared and refilled (a kept connection's next response). Names keep their letter case;
// repeated fields stay separate, in wire order. Plain object: one thread at
// a time. Views handed out hold until the store next changes.

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// One field as read: views into the message that gave it.
struct HttpHeaderFieldView {
  std::string_view name;
  std::string_view value;
};

class HeaderFieldStore {
 public:
  // Appends a field (no checks: the message checks names and values).
  void add(std::string_view name, std::string_view value);
  // Appends `more` to the last field's value (a folded line). Only right
  // after add() or appendToLastValue(), so that the last value ends the text.
  void appendToLastValue(std::string_view more);
  // Replaces field `index` with a new name and value (its position stays).
  void replace(std::size_t index, std::string_view name, std::string_view value);
  // Removes every field for which `drop(view)` is true; the count removed.
  template <typename Drop>
  std::size_t removeIf(Drop&& drop);
  // Empties the store, keeping its memory for the next message.
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  HttpHeaderFieldView operator[](std::size_t index) const {
    const Entry& e = entries_[index];
    return {std::string_view(text_).substr(e.at, e.nameSize), std::string_view(text_).substr(e.at + e.nameSize, e.valueSize)};
  }
  std::string_view lastValue() const { return (*this)[size() - 1].value; }

 private:
  struct Entry {
    std::size_t at = 0;  // the name, then the value right after it
    std::size_t nameSize = 0;
    std::size_t valueSize = 0;
  };
  // Appends name and value to the text; where they start.
  std::size_t appendPair(std::string_view name, std::string_view value);
  // Rewrites the text without the bytes of replaced or removed fields once
  // they are most of it (a request edited many times).
  void compactIfWasteful();

  // The entries of a usual head sit in the store itself (no block of their
  // own); a longer head's move to a vector, which then stays in use.
  class EntryList {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Entry* data() { return spilled_ ? many_.data() : few_.data(); }
    const Entry* data() const { return spilled_ ? many_.data() : few_.data(); }
    Entry& operator[](std::size_t index) { return data()[index]; }
    const Entry& operator[](std::size_t index) const { return data()[index]; }
    Entry& back() { return data()[size_ - 1]; }
    Entry* begin() { return data(); }
    Entry* end() { return data() + size_; }
    void push_back(const Entry& entry) {
      if (!spilled_ && size_ == few_.size()) {
        many_.reserve(2 * few_.size());
        many_.assign(few_.begin(), few_.end());
        spilled_ = true;
      }
      if (spilled_) {
        many_.push_back(entry);
      } else {
        few_[size_] = entry;
      }
      ++size_;
    }
    void shrink(std::size_t size) {
      size_ = size;
      if (spilled_) many_.resize(size);
    }

   private:
    std::array<Entry, 10> few_{};
    std::vector<Entry> many_;
    std::size_t size_ = 0;
    bool spilled_ = false;
  };

  std::string text_;
  EntryList entries_;
  std::size_t liveBytes_ = 0;
};

template <typename Drop>
std::size_t HeaderFieldStore::removeIf(Drop&& drop) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (drop((*this)[i])) {
      liveBytes_ -= entries_[i].nameSize + entries_[i].valueSize;
    } else {
      entries_[kept++] = entries_[i];
    }
  }
  const std::size_t removed = entries_.size() - kept;
  entries_.shrink(kept);
  if (removed != 0) compactIfWasteful();
  return removed;
}

// The fields of a message in wire order, as views: a range over the store.
class HeaderFieldsView {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = HttpHeaderFieldView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = HttpHeaderFieldView;

    Iterator() = default;
    Iterator(const HeaderFieldStore* store, std::size_t index) : store_(store), index_(index) {}
    HttpHeaderFieldView operator*() const { return (*store_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const HeaderFieldStore* store_ = nullptr;
    std::size_t index_ = 0;
  };

  explicit HeaderFieldsView(const HeaderFieldStore& store) : store_(&store) {}
  Iterator begin() const { return {store_, 0}; }
  Iterator end() const { return {store_, store_->size()}; }
  std::size_t size() const { return store_->size(); }
  bool empty() const { return store_->empty(); }
  HttpHeaderFieldView operator[](std::size_t index) const { return (*store_)[index]; }

 private:
  const HeaderFieldStore* store_;
};

}  // namespace platform::net
