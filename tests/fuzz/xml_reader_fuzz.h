#pragma once

// Feeds arbitrary bytes to the XML reader. Every accepted document must have
// balanced start and end events with nesting inside the depth limit; every
// refusal must be a named error in the reader's domain; no entity may ever
// expand. Shared by the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/xml_reader.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace xml_detail {

class BalanceChecker : public platform::base::XMLReaderDelegate {
 public:
  explicit BalanceChecker(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  void didStartElement(platform::base::XMLReader&, std::string_view name, std::string_view,
                       const std::vector<platform::base::XMLAttribute>&) override {
    require(!name.empty(), "an element without a name");
    open_.emplace_back(name);
    require(open_.size() <= maxDepth_, "an element deeper than the depth limit was delivered");
  }
  void foundCharacters(platform::base::XMLReader&, std::string_view text) override {
    require(!open_.empty(), "characters outside the root element");
    textBytes_ += text.size();
  }
  void didEndElement(platform::base::XMLReader&, std::string_view name, std::string_view) override {
    require(!open_.empty() && open_.back() == name, "an end event that does not match its start");
    open_.pop_back();
  }

  bool balanced() const { return open_.empty(); }
  std::size_t textBytes() const { return textBytes_; }

 private:
  std::size_t maxDepth_;
  std::vector<std::string> open_;
  std::size_t textBytes_ = 0;
};

}  // namespace xml_detail

inline void exerciseXmlReader(const std::uint8_t* data, std::size_t size) {
  using namespace platform::base;
  const std::span<const std::uint8_t> input(data, size);
  for (const bool namespaces : {false, true}) {
    const XMLReaderOptions options{.maxDepth = 16, .maxBytes = 1 << 20, .processNamespaces = namespaces};
    xml_detail::BalanceChecker checker(options.maxDepth);
    XMLReader reader(checker, options);
    if (reader.parse(input)) {
      require(checker.balanced(), "an accepted document left elements open");
      require(reader.error().domain().empty(), "an accepted document came with an error");
      // No declared entity exists, so text grows only by re-encoding to UTF-8
      // (at most three bytes for one input byte, from a single-byte charset);
      // any expansion beyond that would be an entity's.
      require(checker.textBytes() <= 3 * size, "text grew beyond the input: an entity expanded");
    } else {
      require(reader.error().domain() == kXMLReaderErrorDomain, "an XML error outside its domain");
      const auto code = reader.error().code();
      require(code >= static_cast<std::int64_t>(XMLReaderError::Malformed) &&
                  code <= static_cast<std::int64_t>(XMLReaderError::Empty),
              "an XML error without a named code");
    }
  }
}

}  // namespace courier::fuzz
