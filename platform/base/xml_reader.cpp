#include "platform/base/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::base {
namespace {

std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
  if (prefix == nullptr) return std::string(view(local));
  std::string out(view(prefix));
  out += ':';
  out += view(local);
  return out;
}

// The document is handed over in pieces so a parse can stop early without
// libxml2 having read all of it.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

struct XMLReader::Callbacks {
  static XMLReader& reader(void* context) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return *static_cast<XMLReader*>(parser->_private);
  }

  static void startElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                           const xmlChar** attributes) {
    XMLReader& self = reader(context);
    if (self.failed_) return;
    self.sawRoot_ = true;
    if (++self.depth_ > self.options_.maxDepth) {
      self.fail(XMLReaderError::TooDeep,
                "Elements nest deeper than " + std::to_string(self.options_.maxDepth) + " levels",
                self.lineNumber(), self.columnNumber());
      return;
    }
    const bool namespaces = self.options_.processNamespaces;
    self.attributes_.clear();
    // Each attribute is five pointers: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** a = attributes + 5 * i;
      XMLAttribute attribute;
      attribute.name = namespaces ? std::string(view(a[0])) : qualified(a[1], a[0]);
      attribute.value.assign(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      if (namespaces) attribute.namespaceURI = std::string(view(a[2]));
      self.attributes_.push_back(std::move(attribute));
    }
    const std::string name = namespaces ? std::string(view(localname)) : qualified(prefix, localname);
    self.delegate_.didStartElement(self, name, namespaces ? view(uri) : std::string_view(), self.attributes_);
  }

  static void endElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    XMLReader& self = reader(context);
    if (self.failed_) return;
    if (self.depth_ > 0) --self.depth_;
    const bool namespaces = self.options_.processNamespaces;
    const std::string name = namespaces ? std::string(view(localname)) : qualified(prefix, localname);
    self.delegate_.didEndElement(self, name, namespaces ? view(uri) : std::string_view());
  }

  static void characters(void* context, const xmlChar* text, int length) {
    XMLReader& self = reader(context);
    if (self.failed_ || length <= 0) return;
    self.delegate_.foundCharacters(self, std::string_view(reinterpret_cast<const char*>(text),
                                                          static_cast<std::size_t>(length)));
  }

  // Any entity declaration, internal or external, general or parameter, is
  // refused: documents this reader is for never need one, and refusing them
  // closes every expansion attack at once.
  static void entityDeclaration(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*,
                                xmlChar*) {
    XMLReader& self = reader(context);
    self.fail(XMLReaderError::EntityDeclarationRefused,
              "The document declares the entity \"" + std::string(view(name)) + "\"", self.lineNumber(),
              self.columnNumber());
  }

  // No entity is ever resolved from outside the document.
  static xmlParserInputPtr resolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

  static void structuredError(void* context, xmlErrorPtr problem) {
    if (problem == nullptr || problem->level < XML_ERR_ERROR) return;  // warnings
    XMLReader& self = reader(context);
    std::string message = problem->message ? problem->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    self.fail(XMLReaderError::Malformed, "Line " + std::to_string(problem->line) + ": " + message,
              problem->line, problem->int2, problem->code);
  }
};

XMLReader::XMLReader(XMLReaderDelegate& delegate, XMLReaderOptions options)
    : delegate_(delegate), options_(options) {}

void XMLReader::fail(XMLReaderError code, std::string description, int line, int column, int parserCode) {
  if (failed_) return;  // the first fault is the one reported
  failed_ = true;
  error_ = Error(kXMLReaderErrorDomain, static_cast<std::int64_t>(code), std::move(description));
  error_.setUserInfoValue(kXMLLineNumberKey, Value(static_cast<std::int64_t>(line)));
  error_.setUserInfoValue(kXMLColumnNumberKey, Value(static_cast<std::int64_t>(column)));
  if (parserCode != 0) error_.setUserInfoValue(kXMLParserCodeKey, Value(static_cast<std::int64_t>(parserCode)));
  if (context_) xmlStopParser(static_cast<xmlParserCtxtPtr>(context_));
}

void XMLReader::abort(std::string reason) {
  fail(XMLReaderError::Aborted, std::move(reason), lineNumber(), columnNumber());
}

int XMLReader::lineNumber() const {
  return context_ ? xmlSAX2GetLineNumber(context_) : 0;
}

int XMLReader::columnNumber() const {
  return context_ ? xmlSAX2GetColumnNumber(context_) : 0;
}

bool XMLReader::parse(std::string_view text) {
  return parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool XMLReader::parse(std::span<const std::uint8_t> data) {
  failed_ = false;
  sawRoot_ = false;
  depth_ = 0;
  error_ = Error();
  if (data.size() > options_.maxBytes) {
    fail(XMLReaderError::TooLarge,
         "The document is larger than " + std::to_string(options_.maxBytes) + " bytes", 0, 0);
    return false;
  }

  if (data.empty()) {
    fail(XMLReaderError::Empty, "The document has no root element", 0, 0);
    return false;
  }

  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = &Callbacks::startElement;
  handler.endElementNs = &Callbacks::endElement;
  handler.characters = &Callbacks::characters;
  handler.cdataBlock = &Callbacks::characters;
  handler.entityDecl = &Callbacks::entityDeclaration;
  handler.resolveEntity = &Callbacks::resolveEntity;
  handler.serror = &Callbacks::structuredError;

  // libxml2 reports some faults (input conversion) only through its
  // per-thread generic error function, which prints to stderr by default.
  struct SilenceGenericErrors {
    void* context = xmlGenericErrorContext;
    xmlGenericErrorFunc function = xmlGenericError;
    SilenceGenericErrors() { xmlSetGenericErrorFunc(nullptr, &ignore); }
    ~SilenceGenericErrors() { xmlSetGenericErrorFunc(context, function); }
    static void ignore(void*, const char*, ...) {}
  } silence;

  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(
      xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr), &xmlFreeParserCtxt);
  if (!parser) {
    fail(XMLReaderError::Malformed, "The XML parser could not be created", 0, 0);
    return false;
  }
  parser->_private = this;
  // The SAX user data is the context itself, so callbacks can reach both.
  parser->userData = parser.get();
  // No network and no DTD loading; libxml2's own hard limits stay on (no
  // XML_PARSE_HUGE). Substitution only ever meets the predefined entities and
  // character references (declarations are refused), and it decodes them in
  // attribute values too.
  xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOCDATA | XML_PARSE_NOWARNING);
  parser->loadsubset = 0;
  context_ = parser.get();

  std::size_t offset = 0;
  while (!failed_ && offset < data.size()) {
    const std::size_t size = std::min(kChunk, data.size() - offset);
    xmlParseChunk(parser.get(), reinterpret_cast<const char*>(data.data() + offset), static_cast<int>(size), 0);
    offset += size;
  }
  if (!failed_) xmlParseChunk(parser.get(), nullptr, 0, 1);
  // libxml2 makes a document of its own to hold a DOCTYPE's declarations even
  // when no tree is built; it is ours to free.
  if (parser->myDoc != nullptr) {
    xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
  }
  // An input conversion error stops libxml2 without a structured error and
  // with the well-formed flag still set: the open elements give it away.
  if (!failed_ && (!parser->wellFormed || parser->errNo != XML_ERR_OK || depth_ != 0)) {
    fail(XMLReaderError::Malformed, "The document is not well-formed XML", lineNumber(), columnNumber(),
         parser->errNo);
  }
  if (!failed_ && !sawRoot_) fail(XMLReaderError::Empty, "The document has no root element", 0, 0);
  context_ = nullptr;
  return !failed_;
}

}  // namespace platform::base
