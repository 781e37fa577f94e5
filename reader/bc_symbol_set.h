// The symbols decoded from one image: wraps a zbar symbol set and holds one
// reference to it. Enumeration yields one BCSymbol per step, from the
// filtered list (the default) or, with filterSymbols off, from every symbol
// the decoder found. Not locked: one thread at a time, or read-only sharing.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>

#include "reader/bc_zbar.h"

#include "reader/bc_symbol.h"

namespace courier::reader {

class BCSymbolSet {
 public:
  // Null for a null set.
  static std::shared_ptr<BCSymbolSet> create(const zbar_symbol_set_t* set);
  explicit BCSymbolSet(const zbar_symbol_set_t* set);
  ~BCSymbolSet();
  BCSymbolSet(const BCSymbolSet&) = delete;
  BCSymbolSet& operator=(const BCSymbolSet&) = delete;

  // Filtered: the set's size; unfiltered: the length of the raw list.
  int count() const;
  const zbar_symbol_set_t* zbarSymbolSet() const { return set_; }
  bool filterSymbols() const { return filterSymbols_; }
  void setFilterSymbols(bool value) { filterSymbols_ = value; }

  // One step of the enumeration: `state` holds the current symbol (0
  // before the first step). Returns the next symbol, null at the end.
  std::shared_ptr<BCSymbol> nextSymbol(std::uintptr_t& state) const;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::shared_ptr<BCSymbol>;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    Iterator() = default;
    explicit Iterator(const BCSymbolSet* set) : set_(set) { advance(); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    Iterator& operator++() {
      advance();
      return *this;
    }
    bool operator==(const Iterator& other) const { return current_ == other.current_; }

   private:
    void advance() { current_ = set_ != nullptr ? set_->nextSymbol(state_) : nullptr; }
    const BCSymbolSet* set_ = nullptr;
    std::uintptr_t state_ = 0;
    std::shared_ptr<BCSymbol> current_;
  };
  Iterator begin() const { return Iterator(this); }
  Iterator end() const { return Iterator(); }

 private:
  const zbar_symbol_set_t* set_;
  bool filterSymbols_ = true;
};

}  // namespace courier::reader
