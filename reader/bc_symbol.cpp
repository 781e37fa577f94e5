/*
 * Wraps one zbar symbol for shared use. The constructor takes one zbar reference and the
 * destructor drops it. Accessors read straight from zbar on each call. data() keeps text only when
 * it is valid UTF-8, bounds() reduces the location points to a box, and components() wraps the
 * sub-symbols in a BCSymbolSet.
 */
#include "reader/bc_symbol.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/base/strings.h"
#include "reader/bc_symbol_set.h"

namespace courier::reader {

namespace g = platform::graphics;

std::string BCSymbol::nameForType(zbar_symbol_type_t type) {
  const char* name = zbar_get_symbol_name(type);
  // A null name from zbar becomes the empty string.
  return name != nullptr ? std::string(name) : std::string();
}

std::shared_ptr<BCSymbol> BCSymbol::create(const zbar_symbol_t* symbol) {
  return symbol != nullptr ? std::make_shared<BCSymbol>(symbol) : nullptr;
}

// Balanced by the -1 in the destructor; with copying deleted, each object releases exactly once.
BCSymbol::BCSymbol(const zbar_symbol_t* symbol) : symbol_(symbol) { zbar_symbol_ref(symbol_, 1); }

BCSymbol::~BCSymbol() {
  zbar_symbol_ref(symbol_, -1);
  symbol_ = nullptr;
}

zbar_symbol_type_t BCSymbol::type() const { return zbar_symbol_get_type(symbol_); }

std::string BCSymbol::typeName() const { return nameForType(type()); }

unsigned BCSymbol::configMask() const { return zbar_symbol_get_configs(symbol_); }

unsigned BCSymbol::modifierMask() const { return zbar_symbol_get_modifiers(symbol_); }

std::optional<std::string> BCSymbol::data() const {
  const char* bytes = zbar_symbol_get_data(symbol_);
  if (bytes == nullptr) return std::nullopt;
  // strlen stops at the first NUL, so bytes after an embedded NUL are dropped.
  std::string text(bytes, std::strlen(bytes));
  if (!platform::base::isValidUtf8(text)) return std::nullopt;
  return text;
}

int BCSymbol::quality() const { return zbar_symbol_get_quality(symbol_); }

int BCSymbol::count() const { return zbar_symbol_get_count(symbol_); }

zbar_orientation_t BCSymbol::orientation() const { return zbar_symbol_get_orientation(symbol_); }

std::shared_ptr<BCSymbolSet> BCSymbol::components() const {
  return BCSymbolSet::create(zbar_symbol_get_components(symbol_));
}

g::Rect BCSymbol::bounds() const {
  const unsigned n = zbar_symbol_get_loc_size(symbol_);
  if (n == 0) return g::nullRect();
  // n > 0, so the first point always replaces these extremes. Points (10,20), (50,25), (40,80)
  // give {10,20,40,60}; a single point gives a zero-size box.
  long minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  for (unsigned i = 0; i < n; ++i) {
    const long x = zbar_symbol_get_loc_x(symbol_, i);
    const long y = zbar_symbol_get_loc_y(symbol_, i);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  return {{double(minX), double(minY)}, {double(maxX - minX), double(maxY - minY)}};
}

}  // namespace courier::reader
