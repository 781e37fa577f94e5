/*
 * Wraps a zbar symbol set and keeps one reference to it while the wrapper lives. Enumeration
 * passes a symbol pointer through `state`, taking the filtered or the raw list as filterSymbols_
 * selects.
 */
#include "reader/bc_symbol_set.h"

namespace courier::reader {

std::shared_ptr<BCSymbolSet> BCSymbolSet::create(const zbar_symbol_set_t* set) {
  return set != nullptr ? std::make_shared<BCSymbolSet>(set) : nullptr;
}

BCSymbolSet::BCSymbolSet(const zbar_symbol_set_t* set) : set_(set) { zbar_symbol_set_ref(set_, 1); }

BCSymbolSet::~BCSymbolSet() { zbar_symbol_set_ref(set_, -1); }

int BCSymbolSet::count() const {
  if (filterSymbols_) return zbar_symbol_set_get_size(set_);
  int n = 0;
  // The raw list has no stored size, so it is walked and counted.
  for (const zbar_symbol_t* s = zbar_symbol_set_first_unfiltered(set_); s != nullptr; s = zbar_symbol_next(s)) ++n;
  return n;
}

std::shared_ptr<BCSymbol> BCSymbolSet::nextSymbol(std::uintptr_t& state) const {
  const zbar_symbol_t* symbol;
  if (state == 0) {
    symbol = set_ == nullptr ? nullptr
             : filterSymbols_ ? zbar_symbol_set_first_symbol(set_)
                              : zbar_symbol_set_first_unfiltered(set_);
  } else {
    symbol = zbar_symbol_next(reinterpret_cast<const zbar_symbol_t*>(state));
  }
  // At the end this stores 0, so another call starts over from the first symbol.
  state = reinterpret_cast<std::uintptr_t>(symbol);
  return BCSymbol::create(symbol);
}

}  // namespace courier::reader
