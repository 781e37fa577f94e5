#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/xml_reader.h"

namespace platform::base {
namespace {

// Records every event as one line of text.
class Recorder : public XMLReaderDelegate {
 public:
  void didStartElement(XMLReader& reader, std::string_view name, std::string_view uri,
                       const std::vector<XMLAttribute>& attributes) override {
    std::string line = "start " + std::string(name);
    if (!uri.empty()) line += " {" + std::string(uri) + "}";
    for (const auto& a : attributes) line += " " + a.name + "=" + a.value;
    events.push_back(line);
    lines.push_back(reader.lineNumber());
    if (!abortAt.empty() && name == abortAt) reader.abort("enough");
  }
  void foundCharacters(XMLReader&, std::string_view text) override {
    if (!events.empty() && events.back().starts_with("text ")) {
      events.back() += text;
    } else {
      events.push_back("text " + std::string(text));
    }
  }
  void didEndElement(XMLReader&, std::string_view name, std::string_view) override {
    events.push_back("end " + std::string(name));
  }

  std::vector<std::string> events;
  std::vector<int> lines;
  std::string abortAt;
};

TEST(XMLReaderTest, DeliversElementsAttributesAndDecodedText) {
  const std::string listing =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">\n"
      "<Contents><Key a=\"1 &amp; 2\">photos/&lt;cat&gt; &#x732b;.jpg</Key>"
      "<Size><![CDATA[12<3]]></Size></Contents>\n"
      "</ListBucketResult>";
  Recorder recorder;
  XMLReader reader(recorder);
  ASSERT_TRUE(reader.parse(listing)) << reader.error().description();
  const std::vector<std::string> expected = {
      "start ListBucketResult", "text \n", "start Contents", "start Key a=1 & 2",
      "text photos/<cat> \xe7\x8c\xab.jpg", "end Key", "start Size", "text 12<3", "end Size",
      "end Contents", "text \n", "end ListBucketResult"};
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(recorder.lines.front(), 2);
  EXPECT_EQ(recorder.lines.back(), 3);
}

TEST(XMLReaderTest, NamespacesProcessedGiveLocalNamesAndURIs) {
  Recorder recorder;
  XMLReader reader(recorder, XMLReaderOptions{.processNamespaces = true});
  ASSERT_TRUE(reader.parse("<a:root xmlns:a=\"urn:x\" a:k=\"v\"/>"));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start root {urn:x} k=v", "end root"}));

  Recorder plain;
  XMLReader qualified(plain);
  ASSERT_TRUE(qualified.parse("<a:root xmlns:a=\"urn:x\" a:k=\"v\"/>"));
  EXPECT_EQ(plain.events, (std::vector<std::string>{"start a:root a:k=v", "end a:root"}));
}

struct BadCase {
  const char* name;
  std::string document;
  XMLReaderError code;
  int line;  // 0: not checked
};

std::string nested(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<a>";
  for (int i = 0; i < depth; ++i) out += "</a>";
  return out;
}

TEST(XMLReaderTest, BadInputGivesNamedErrors) {
  const BadCase cases[] = {
      {"mismatched tag", "<a>\n<b>\n</a>", XMLReaderError::Malformed, 3},
      {"truncated", "<a><b>text", XMLReaderError::Malformed, 0},
      {"undeclared entity", "<a>&boom;</a>", XMLReaderError::Malformed, 1},
      {"empty", "", XMLReaderError::Empty, 0},
      {"billion laughs",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n"
       "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n]>\n<lolz>&lol2;</lolz>",
       XMLReaderError::EntityDeclarationRefused, 3},
      {"external entity",
       "<!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><x>&xxe;</x>",
       XMLReaderError::EntityDeclarationRefused, 1},
      {"parameter entity",
       "<!DOCTYPE x [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/evil.dtd\"> %p;]><x/>",
       XMLReaderError::EntityDeclarationRefused, 1},
      {"deep nesting", nested(300), XMLReaderError::TooDeep, 1},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    XMLReader reader(recorder);
    EXPECT_FALSE(reader.parse(c.document)) << c.name;
    EXPECT_EQ(reader.error().domain(), kXMLReaderErrorDomain) << c.name;
    EXPECT_EQ(reader.error().code(), static_cast<std::int64_t>(c.code)) << c.name << ": "
                                                                         << reader.error().description();
    if (c.line) {
      EXPECT_EQ(reader.error().userInfo().get(kXMLLineNumberKey).integerValue(), c.line) << c.name;
    }
    for (const auto& e : recorder.events) EXPECT_EQ(e.find("lol"), std::string::npos) << c.name;
  }
}

TEST(XMLReaderTest, LimitsAndAbortStopTheReading) {
  Recorder shallow;
  XMLReader depthLimited(shallow, XMLReaderOptions{.maxDepth = 3});
  EXPECT_TRUE(depthLimited.parse(nested(3)));
  EXPECT_FALSE(depthLimited.parse(nested(4)));
  EXPECT_EQ(depthLimited.error().code(), static_cast<std::int64_t>(XMLReaderError::TooDeep));

  Recorder small;
  XMLReader sizeLimited(small, XMLReaderOptions{.maxBytes = 10});
  EXPECT_FALSE(sizeLimited.parse("<a>0123456789</a>"));
  EXPECT_EQ(sizeLimited.error().code(), static_cast<std::int64_t>(XMLReaderError::TooLarge));
  EXPECT_TRUE(small.events.empty());

  Recorder stopping;
  stopping.abortAt = "b";
  XMLReader aborted(stopping);
  EXPECT_FALSE(aborted.parse("<a><b/><c/></a>"));
  EXPECT_EQ(aborted.error().code(), static_cast<std::int64_t>(XMLReaderError::Aborted));
  EXPECT_EQ(stopping.events, (std::vector<std::string>{"start a", "start b"}));

  // The reader can be used again after a failure.
  Recorder again;
  XMLReader reused(again);
  EXPECT_FALSE(reused.parse("<a>"));
  EXPECT_TRUE(reused.parse("<z/>"));
  EXPECT_TRUE(reused.error().domain().empty());
}

}  // namespace
}  // namespace platform::base
