// One decoded barcode: wraps a zbar symbol and holds one reference to it for
// its lifetime. Read-only after creation; any thread may read it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "reader/bc_zbar.h"

#include "platform/graphics/geometry.h"

namespace courier::reader {

class BCSymbolSet;

class BCSymbol {
 public:
  // The library's name of a symbology ("QR-Code", "EAN-13", ...).
  static std::string nameForType(zbar_symbol_type_t type);

  // Null for a null symbol.
  static std::shared_ptr<BCSymbol> create(const zbar_symbol_t* symbol);
  explicit BCSymbol(const zbar_symbol_t* symbol);
  ~BCSymbol();
  BCSymbol(const BCSymbol&) = delete;
  BCSymbol& operator=(const BCSymbol&) = delete;

  zbar_symbol_type_t type() const;
  std::string typeName() const;
  unsigned configMask() const;
  unsigned modifierMask() const;
  // The decoded text up to its first NUL. Decoded bytes come from whatever
  // was printed on the code: not UTF-8 gives nullopt.
  std::optional<std::string> data() const;
  int quality() const;
  // How often the inter-frame cache has seen the symbol.
  int count() const;
  zbar_orientation_t orientation() const;
  const zbar_symbol_t* zbarSymbol() const { return symbol_; }
  // The parts of a composite symbol; null when there are none.
  std::shared_ptr<BCSymbolSet> components() const;
  // The box around the location points in image pixels; nullRect() without
  // points.
  platform::graphics::Rect bounds() const;

 private:
  const zbar_symbol_t* symbol_;
};

}  // namespace courier::reader
