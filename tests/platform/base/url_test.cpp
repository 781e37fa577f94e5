#include <gtest/gtest.h>

#include <string>

#include "platform/base/url.h"

namespace platform::base {
namespace {

TEST(UrlTest, ParsesEveryComponent) {
  auto url = Url::parse("HTTP://us%40er:pa%20ss@Example.COM:8080/p/a%20th?q=1&r=%E4%B8%AD#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->user(), "us%40er");
  EXPECT_EQ(url->password(), "pa%20ss");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8080);
  EXPECT_EQ(url->path(), "/p/a%20th");
  EXPECT_EQ(url->query(), "q=1&r=%E4%B8%AD");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->lastPathComponent(), "a th");
  EXPECT_EQ(url->pathAndQuery(), "/p/a%20th?q=1&r=%E4%B8%AD");
  EXPECT_EQ(url->hostAndPortText(), "http://example.com:8080");
  EXPECT_EQ(url->absoluteString(), "HTTP://us%40er:pa%20ss@Example.COM:8080/p/a%20th?q=1&r=%E4%B8%AD#frag");

  auto bare = Url::parse("https://[::1]/");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host(), "::1");
  EXPECT_FALSE(bare->port());
  EXPECT_FALSE(bare->hasQuery());
  EXPECT_EQ(Url::parse("http://h")->pathAndQuery(), "/");
  EXPECT_TRUE(Url::parse("http://h?")->hasQuery());
  for (const char* text : {"tel://13812345678", "mailto:a@b.c", "/relative/path?x=1", "file:///tmp/x",
                           "app-scheme://navi?lat=1.000000&name=%E4%B8%AD"}) {
    EXPECT_TRUE(Url::parse(text)) << text;
  }
  EXPECT_EQ(Url::parse("tel://13812345678")->host(), "13812345678");
  EXPECT_FALSE(Url::parse("/relative/path")->isAbsolute());
}

TEST(UrlTest, InvalidTextGivesNoUrl) {
  for (const char* text : {"", "http://exa mple.com/", "http://[::1/", "http://h:99999/", "中文", "http://h/%zz",
                           "a b", "http://h/\x01"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

// RFC 3986 section 5.4 against the base "http://a/b/c/d;p?q".
TEST(UrlTest, ResolvesReferences) {
  const auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const struct {
    const char* reference;
    const char* expected;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const auto& c : cases) {
    const auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->absoluteString(), c.expected) << c.reference;
  }
  EXPECT_FALSE(base->resolve("a b"));
  EXPECT_FALSE(Url::resolve("g", *Url::parse("relative/only")));
}

TEST(UrlTest, PercentEscapingForms) {
  const struct {
    const char* name;
    std::string text;
    std::string wholeString;
    std::string component;
  } cases[] = {
      {"query_kept_whole", "/find?name=张&x=a b", "/find?name=%E5%BC%A0&x=a%20b",
       "%2Ffind%3Fname%3D%E5%BC%A0%26x%3Da%20b"},
      {"percent_escaped", "100%", "100%25", "100%25"},
      {"unreserved_kept", "Az09-._", "Az09-._", "Az09-._"},
      {"tilde", "~u", "~u", "%7Eu"},
      {"never_legal", "\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"reserved", ":#[]@!$'()*+,;", ":#[]@!$'()*+,;", "%3A%23%5B%5D%40%21%24%27%28%29%2A%2B%2C%3B"},
      {"controls", "a\tb\n", "a%09b%0A", "a%09b%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeUrlString(c.text), c.wholeString) << c.name;
    EXPECT_EQ(escapeUrlComponent(c.text), c.component) << c.name;
    EXPECT_EQ(percentUnescape(c.component), c.text) << c.name;
  }
  EXPECT_EQ(percentEscape("a/b c", "/"), "a%2Fb%20c");
  const std::uint8_t gbk[] = {0xD6, 0xD0};
  EXPECT_EQ(percentEscapeBytes(gbk), "%D6%D0");
}

TEST(UrlTest, EscapingAnAddressKeepsItsEscapes) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"http://h/pic/头像 3f.jpg", "http://h/pic/%E5%A4%B4%E5%83%8F%203f.jpg"},
      {"http://h/a%20b.png", "http://h/a%20b.png"},
      {"http://h/100% sure.png", "http://h/100%25%20sure.png"},
      {"http://h/end%", "http://h/end%25"},
      {"http://h/end%4", "http://h/end%254"},
      {"%41%zz", "%41%25zz"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeUrlKeepingEscapes(c.text), c.escaped) << c.text;
}

TEST(UrlTest, UnescapeRejectsBadInput) {
  EXPECT_EQ(percentUnescape("a+b%20c"), "a+b c");
  EXPECT_FALSE(percentUnescape("%"));
  EXPECT_FALSE(percentUnescape("%4"));
  EXPECT_FALSE(percentUnescape("%zz"));
  EXPECT_FALSE(percentUnescape("%FF"));  // not UTF-8
  EXPECT_EQ(percentUnescapeBytes("%FF"), std::string("\xFF"));
}

TEST(UrlTest, FileUrls) {
  const Url url = Url::fileUrl("/tmp/a dir/中#1.txt");
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20dir/%E4%B8%AD%231.txt");
  EXPECT_TRUE(url.isFileUrl());
  EXPECT_EQ(url.filePath(), "/tmp/a dir/中#1.txt");
  EXPECT_EQ(url.lastPathComponent(), "中#1.txt");
}

}  // namespace
}  // namespace platform::base
