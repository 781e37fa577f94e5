#pragma once

// An event-driven XML reader over libxml2: start element with attributes,
// characters, end element, and the first error with its line and column.
//
// Outside input is read defensively: no external entity, DTD or network
// access ever; entity declarations are refused outright (no "billion laughs"
// or quadratic expansion can start); nesting depth and input size are capped.
// Each of these gives a named error code in "XMLReaderErrorDomain".
//
// Threads: a reader and its delegate belong to the thread that calls parse();
// separate readers may run on separate threads at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform::base {

inline constexpr const char* kXMLReaderErrorDomain = "XMLReaderErrorDomain";
// User-information keys of a reader error (integers).
inline constexpr const char* kXMLLineNumberKey = "LineNumber";
inline constexpr const char* kXMLColumnNumberKey = "ColumnNumber";
inline constexpr const char* kXMLParserCodeKey = "ParserCode";  // libxml2's own code

enum class XMLReaderError : std::int64_t {
  Malformed = 1,              // not well-formed (details from libxml2)
  TooDeep = 2,                // nesting beyond the depth limit
  TooLarge = 3,               // input beyond the size limit
  EntityDeclarationRefused = 4,  // the document declares entities
  Aborted = 5,                // the delegate called abort()
  Empty = 6,                  // no document element
};

struct XMLAttribute {
  std::string name;   // qualified ("xsi:type") unless namespaces are processed
  std::string value;  // entities and character references decoded
  std::string namespaceURI;  // only when namespaces are processed
};

struct XMLReaderOptions {
  std::size_t maxDepth = 256;
  std::size_t maxBytes = 16 * 1024 * 1024;
  // With namespaces processed, names are local names and each element and
  // attribute carries its namespace URI; otherwise names are as written.
  bool processNamespaces = false;
};

class XMLReader;

// Callbacks arrive in document order on the parsing thread. Text may come in
// several pieces for one run of characters (CDATA included).
class XMLReaderDelegate {
 public:
  virtual ~XMLReaderDelegate() = default;
  virtual void didStartElement(XMLReader&, std::string_view name, std::string_view namespaceURI,
                               const std::vector<XMLAttribute>& attributes) {
    (void)name, (void)namespaceURI, (void)attributes;
  }
  virtual void foundCharacters(XMLReader&, std::string_view text) { (void)text; }
  virtual void didEndElement(XMLReader&, std::string_view name, std::string_view namespaceURI) {
    (void)name, (void)namespaceURI;
  }
};

class XMLReader {
 public:
  explicit XMLReader(XMLReaderDelegate& delegate, XMLReaderOptions options = {});
  XMLReader(const XMLReader&) = delete;
  XMLReader& operator=(const XMLReader&) = delete;

  // Reads the whole document; true when it was well-formed and every event
  // was delivered. Otherwise error() tells why (events before the fault have
  // been delivered).
  bool parse(std::span<const std::uint8_t> data);
  bool parse(std::string_view text);

  // From inside a callback: stop with the error Aborted and this reason.
  void abort(std::string reason);

  const Error& error() const noexcept { return error_; }
  // The line and column being read (1-based), meaningful inside callbacks.
  int lineNumber() const;
  int columnNumber() const;

 private:
  struct Callbacks;
  friend struct Callbacks;
  void fail(XMLReaderError code, std::string description, int line, int column, int parserCode = 0);

  XMLReaderDelegate& delegate_;
  XMLReaderOptions options_;
  void* context_ = nullptr;  // the libxml2 parser context while parsing
  std::size_t depth_ = 0;
  bool sawRoot_ = false;
  bool failed_ = false;
  Error error_;
  std::vector<XMLAttribute> attributes_;  // reused between elements
};

}  // namespace platform::base
