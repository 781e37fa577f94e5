// The HTML side of NKWebPageRequest: parsing with libxml2, collecting the
// references and rewriting them, saving the document.

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/encoding.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_web_page_request.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"

namespace courier::cloud {

using platform::base::Encoding;

namespace {

// Every attribute or element whose text may hold a reference; the style element and any style
// attribute both come out named "style", which the callers read as CSS text.
constexpr const char* kResourceXPath =
    "//link/@href|//a/@href|//script/@src|//img/@src|//frame/@src|//iframe/@src|//style|//*/@style|"
    "//source/@src|//video/@poster|//audio/@src";
// Silences parser errors and warnings and keeps libxml2 from using the network while parsing.
constexpr int kParseOptions = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;  // 2144

// libxml2's parser state is process-wide: parsing and rewriting take this lock.
std::mutex& documentLock() {
  // Allocated once and never freed, so it stays usable during static destruction at exit; the
  // holder set below is kept the same way.
  static std::mutex* lock = new std::mutex();
  return *lock;
}
// Pages holding a parsed document.
std::set<const void*>& documentHolders() {
  static std::set<const void*>* holders = new std::set<const void*>();
  return *holders;
}

// Caller holds documentLock(). The first page to hold a document initialises the parser; inserting
// a page already present changes nothing.
void join(const void* page) {
  if (documentHolders().empty()) xmlInitParser();
  documentHolders().insert(page);
}

// The parser is never cleaned up: other parts of the process (the XML
// reader of the platform) may be using libxml2 on other threads.
void leave(const void* page) { documentHolders().erase(page); }

// xmlNodeGetContent gives an attribute's value or an element's text as a copy, which is freed
// here.
std::string contentOf(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

struct MatchedNode {
  xmlNodePtr node;
  std::string elementName;  // for an attribute, its element's name
  std::string name;
  std::string text;
};

// The matched nodes, last to first; nullopt with the error text on failure.
std::optional<std::vector<MatchedNode>> matchResourceNodes(xmlDocPtr doc, std::string* failure) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (!context) {
    *failure = "Error: unable to create new XPath context";
    return std::nullopt;
  }
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(kResourceXPath), context);
  if (!result) {
    xmlXPathFreeContext(context);
    *failure = "Error: unable to evaluate XPath expression!";
    return std::nullopt;
  }
  std::vector<MatchedNode> nodes;
  // No node set means nothing matched: an empty list, not a failure.
  if (xmlNodeSetPtr set = result->nodesetval) {
    for (int i = set->nodeNr - 1; i >= 0; --i) {
      xmlNodePtr node = set->nodeTab[i];
      MatchedNode matched{node, "", node->name ? reinterpret_cast<const char*>(node->name) : "", contentOf(node)};
      // For an attribute the element is its owner, so the src of an img is filed under "img"; an
      // element match such as style is its own element.
      xmlNodePtr element = node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
      if (element && element->name) matched.elementName = reinterpret_cast<const char*>(element->name);
      // Lower-cased so the name checks in parseAsHTML and finishFetching match whatever case the
      // page used.
      matched.elementName = platform::base::asciiToLower(matched.elementName);
      matched.name = platform::base::asciiToLower(matched.name);
      nodes.push_back(std::move(matched));
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return nodes;
}

// Empty when the element has no such attribute.
std::string attribute(xmlNodePtr element, const char* name) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

void setContent(xmlNodePtr node, const std::string& text) {
  // Special characters are escaped first so the new text is stored as written rather than read as
  // entity references.
  xmlChar* escaped = xmlEncodeSpecialChars(node->doc, reinterpret_cast<const xmlChar*>(text.c_str()));
  xmlNodeSetContent(node, escaped);
  xmlFree(escaped);
}

}  // namespace

// Owns the parsed tree; each reset of document_ in this file happens while documentLock() is held.
struct NKWebPageRequest::Document {
  xmlDocPtr doc = nullptr;
  ~Document() {
    if (doc) xmlFreeDoc(doc);
  }
};

NKWebPageRequest::NKWebPageRequest() = default;

NKWebPageRequest::~NKWebPageRequest() {
  // The resource queue is reset first, then the tree is freed under the parser lock before the
  // page leaves the holder set.
  if (externalResourceQueue_) externalResourceQueue_->reset();
  std::lock_guard lock(documentLock());
  document_.reset();
  leave(this);
}

std::string NKWebPageRequest::encodingName() const {
  xmlCharEncoding encoding;
  // Unlisted encodings give an empty name, which parseAsHTML turns into a null encoding so libxml2
  // decides from the document itself.
  switch (responseEncoding()) {
    case Encoding::ASCII: encoding = XML_CHAR_ENCODING_ASCII; break;
    case Encoding::EUCJP: encoding = XML_CHAR_ENCODING_EUC_JP; break;
    case Encoding::UTF8: encoding = XML_CHAR_ENCODING_UTF8; break;
    case Encoding::ISOLatin1: encoding = XML_CHAR_ENCODING_8859_1; break;
    case Encoding::ShiftJIS: encoding = XML_CHAR_ENCODING_SHIFT_JIS; break;
    case Encoding::ISOLatin2: encoding = XML_CHAR_ENCODING_8859_2; break;
    case Encoding::ISO2022JP: encoding = XML_CHAR_ENCODING_2022_JP; break;
    case Encoding::UTF16BE: encoding = XML_CHAR_ENCODING_UTF16BE; break;
    case Encoding::UTF16LE: encoding = XML_CHAR_ENCODING_UTF16LE; break;
    case Encoding::UTF32BE: encoding = XML_CHAR_ENCODING_UCS4BE; break;
    case Encoding::UTF32LE: encoding = XML_CHAR_ENCODING_UCS4LE; break;
    default: return "";
  }
  const char* name = xmlGetCharEncodingName(encoding);
  return name ? name : "";
}

void NKWebPageRequest::parseAsHTML() {
  std::lock_guard lock(cancelledLock());
  webContentType_ = ContentKind::HTML;
  std::string encoding = encodingName();
  const char* encodingText = encoding.empty() ? nullptr : encoding.c_str();
  bool hasResources = false;
  std::optional<std::string> failure;
  {
    std::lock_guard documentGuard(documentLock());
    join(this);
    xmlDocPtr doc = nullptr;
    // A page saved to disk is parsed from its file, otherwise from the body in memory.
    std::string path = downloadDestinationPath();
    if (!path.empty()) {
      doc = htmlReadFile(path.c_str(), encodingText, kParseOptions);
    } else {
      std::string body = responseData().value_or("");
      doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), "", encodingText, kParseOptions);
    }
    if (!doc) {
      leave(this);
      failure = "Error: unable to parse reponse XML";
    } else {
      document_ = std::make_unique<Document>();
      document_->doc = doc;
      resourceList_.clear();
      std::string xpathFailure;
      auto nodes = matchResourceNodes(doc, &xpathFailure);
      if (!nodes) {
        failure = xpathFailure;
      } else {
        for (const auto& node : *nodes) {
          // A link counts only when its element's rel is "stylesheet" in any case; other links,
          // such as icons, are left alone.
          if (node.elementName == "link") {
            if (node.node->type == XML_ATTRIBUTE_NODE && node.node->parent &&
                platform::base::asciiToLower(attribute(node.node->parent, "rel")) == "stylesheet") {
              addURLToFetch(node.text);
            }
          } else if (node.name == "style") {
            // Style text is scanned for url(...) references; the style itself is not fetched.
            for (const auto& reference : CSSURLsFromString(node.text)) addURLToFetch(reference);
          } else if (node.elementName == "source" || node.elementName == "audio") {
            std::string text = platform::base::trim(node.text);
            // Extension after the last dot: " clip.OGG" trims to "clip.OGG" and gives "ogg", which
            // is skipped. With no dot, npos + 1 wraps to 0 and the whole text would be taken,
            // hence the clear on the next line.
            std::string extension = platform::base::asciiToLower(text.substr(std::min(text.size(), text.rfind('.') + 1)));
            if (text.rfind('.') == std::string::npos) extension.clear();
            if (extension != "ogg" && extension != "ogv" && extension != "webm") addURLToFetch(node.text);
          } else if (node.elementName != "a") {
            addURLToFetch(node.text);
          }
        }
      }
      // The tree is kept only while resources are to be fetched; finishFetching frees it
      // afterwards.
      hasResources = !resourceList_.empty();
      if (failure || !hasResources) {
        document_.reset();
        leave(this);
      }
    }
  }
  // The failure report and the next step both run after the parser lock is released.
  if (failure) {
    failProcessing(NKWebPageProcessingErrorType, *failure);
    return;
  }
  if (hasResources) {
    startFetching();
  } else {
    finishNormally();
  }
}

// Rewrites the references of the held document and saves it as the body.
// Called with the request's lock held; frees the document.
void NKWebPageRequest::finishFetching() {
  if (webContentType_ != ContentKind::HTML) return;
  std::lock_guard documentGuard(documentLock());
  if (!document_) return;
  std::optional<std::string> failure;
  // Mode 0 rewrites and saves nothing, and the tree is just freed below. Mode 2 also makes links
  // absolute and points references at saved files; other non-zero modes put data: URLs in.
  if (urlReplacementMode_ != 0) {
    std::string xpathFailure;
    auto nodes = matchResourceNodes(document_->doc, &xpathFailure);
    if (!nodes) {
      failure = xpathFailure;
    } else {
      auto base = url();
      for (const auto& node : *nodes) {
        std::optional<std::string> replacement;
        if (node.name == "style") {
          replacement = replacingCSSURLs(node.text, [&](const std::string& key) { return contentForExternalURL(key); });
          // A style whose text comes back unchanged leaves its node untouched.
          if (*replacement == node.text) replacement.reset();
        } else if (urlReplacementMode_ == 2 && node.elementName == "a") {
          std::string text = platform::base::trim(node.text);
          // A link that cannot be resolved, or a page without a URL, keeps its text.
          if (auto absolute = base ? Url::resolve(text, *base) : std::nullopt) replacement = absolute->absoluteString();
        } else {
          // Anchors in modes other than 2 land here too; they are never in resourceList_, so they
          // come back nullopt and keep their text.
          replacement = contentForExternalURL(platform::base::trim(node.text));
        }
        if (replacement) setContent(node.node, *replacement);
      }
      // The HTML serialiser writes no XML declaration.
      xmlChar* memory = nullptr;
      int size = 0;
      // Format 0 serialises without adding indentation.
      htmlDocDumpMemoryFormat(document_->doc, &memory, &size, 0);
      std::string saved(memory ? reinterpret_cast<const char*>(memory) : "", memory ? static_cast<std::size_t>(size) : 0);
      xmlFree(memory);
      std::string path = downloadDestinationPath();
      if (!path.empty()) {
        platform::base::Error writeError;
        if (!platform::base::FileManager::writeData(path, saved, false, &writeError)) {
          failure = "Error: unable to write response HTML to disk";
        }
      } else {
        setRawResponseData(saved);
      }
      // The saved body is the serialised tree, not the compressed bytes, so the header no longer
      // describes it.
      if (isResponseCompressed()) {
        auto headers = responseHeaders().value_or(http::NKHeaderDictionary{});
        headers.erase("Content-Encoding");
        setResponseHeaders(headers);
      }
    }
  }
  // Every path past the document check frees the tree and leaves the holder set before any failure
  // is reported.
  document_.reset();
  leave(this);
  if (failure) failProcessing(NKWebPageProcessingErrorType, *failure);
}

}  // namespace courier::cloud
