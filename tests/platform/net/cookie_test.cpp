// Set-Cookie parsing for a URL, and the cookie store's matching rules.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>

#include "platform/base/date.h"
#include "platform/base/time_source.h"
#include "tests/support/temp_dir.h"
#include "platform/net/cookie.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/http_message.h"

namespace platform::net {
namespace {

// Gives the parser a fixed clock: a Date that many whole seconds after the epoch, so Max-Age
// expiries in the table can be written as exact numbers.
base::Date at(long long seconds) { return base::Date(std::chrono::seconds(seconds)); }
// Inverse of at(): truncates a Date to whole seconds since the epoch, so expected expiries compare
// as plain integers.
long long secondsOf(base::Date date) {
  return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}
// The parse result is dereferenced unchecked, so every text handed to this helper must be a URL
// that parses.
base::Url url(const char* text) { return *base::Url::parse(text); }

// Each parse below runs at this instant; a Max-Age row expects kNow plus the age, e.g. Max-Age=60
// gives kNow + 60.
constexpr long long kNow = 1767225600;  // 2026-01-01 00:00:00 UTC

// One table row per Set-Cookie line. The defaults describe a host-only cookie a=1 at path / with
// no expiry and no flags, so an accepted row spells out only the fields that differ. A refused row
// stops after accepted=false, because nothing else about it is checked.
struct ParseCase {
  const char* name;
  const char* url;
  const char* header;
  bool accepted;
  const char* domain = "";
  bool hostOnly = true;
  const char* path = "/";
  std::optional<long long> expires = std::nullopt;
  bool secure = false;
  bool httpOnly = false;
  const char* cookieName = "a";
  const char* value = "1";
};

// Parses each header against its own request URL at kNow. For an accepted cookie, every field is
// compared with the row.
TEST(CookieParse, SetCookieTable) {
  const ParseCase cases[] = {
      {"host-only with default path", "http://www.example.com/dir/page", "a=1", true, "www.example.com", true, "/dir"},
      {"default path of a top-level page", "http://www.example.com/page", "a=1", true, "www.example.com", true, "/"},
      {"explicit path", "http://www.example.com/dir/page", "a=1; Path=/", true, "www.example.com", true, "/"},
      {"relative path falls back to default", "http://www.example.com/dir/page", "a=1; Path=rel", true,
       "www.example.com", true, "/dir"},
      {"domain of a parent", "http://www.example.com/", "a=1; Domain=example.com", true, "example.com", false},
      {"leading dot and case ignored", "http://www.example.com/", "a=1; domain=.EXAMPLE.com", true, "example.com",
       false},
      {"unrelated domain refused", "http://www.example.com/", "a=1; Domain=other.com", false},
      {"suffix without label boundary refused", "http://www.example.com/", "a=1; Domain=ample.com", false},
      {"child domain refused", "http://example.com/", "a=1; Domain=www.example.com", false},
      {"top-level public suffix refused", "http://www.example.com/", "a=1; Domain=com", false},
      {"two-label public suffix refused", "http://www.example.co.uk/", "a=1; Domain=co.uk", false},
      {"registrable domain under two-label suffix", "http://www.example.co.uk/", "a=1; Domain=example.co.uk", true,
       "example.co.uk", false},
      {"a suffix naming itself stays host-only", "http://co.uk/", "a=1; Domain=co.uk", true, "co.uk", true},
      {"ip host with its own address", "http://127.0.0.1/x", "a=1; Domain=127.0.0.1", true, "127.0.0.1", true},
      {"ip host cannot widen", "http://10.0.0.1/", "a=1; Domain=0.0.1", false},
      {"secure over https", "https://h.example/", "a=1; Secure", true, "h.example", true, "/", std::nullopt, true},
      {"secure over http refused", "http://h.example/", "a=1; Secure", false},
      {"httponly", "http://h.example/", "a=1; HttpOnly", true, "h.example", true, "/", std::nullopt, false, true},
      {"expires", "http://h.example/", "a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, "h.example", true, "/",
       1623233894},
      {"max-age wins over expires", "http://h.example/", "a=1; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT",
       true, "h.example", true, "/", kNow + 60},
      {"max-age zero expires at once", "http://h.example/", "a=1; Max-Age=0", true, "h.example", true, "/", 0},
      {"negative max-age expires at once", "http://h.example/", "a=1; Max-Age=-5", true, "h.example", true, "/", 0},
      {"bad max-age ignored", "http://h.example/", "a=1; Max-Age=soon", true, "h.example", true, "/"},
      {"bad expires ignored", "http://h.example/", "a=1; Expires=never", true, "h.example", true, "/"},
      {"spaces trimmed, inner kept", "http://h.example/", " a = b c ; path=/x", true, "h.example", true, "/x",
       std::nullopt, false, false, "a", "b c"},
      {"empty value", "http://h.example/", "a=", true, "h.example", true, "/", std::nullopt, false, false, "a", ""},
      {"value may hold =", "http://h.example/", "a=x=y", true, "h.example", true, "/", std::nullopt, false, false,
       "a", "x=y"},
      {"no equals sign", "http://h.example/", "novalue", false},
      {"empty name", "http://h.example/", "=1", false},
      {"control character", "http://h.example/", "a=\x01", false},
      // The store's file separates fields with tabs: such a cookie would not
      // come back from it as it went in.
      {"tab inside the value", "http://h.example/", "a=b\tc", false},
      {"tab inside the name", "http://h.example/", "a\tb=1", false},
      {"not http", "ftp://h.example/", "a=1", false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto cookie = Cookie::fromSetCookieHeader(c.header, url(c.url), at(kNow));
    // ASSERT returns from the whole test body, so the first row that is accepted or refused
    // against expectation ends the table rather than letting later rows run.
    ASSERT_EQ(cookie.has_value(), c.accepted);
    // A refused line yields no cookie, so the row has nothing further to compare.
    if (!cookie) continue;
    EXPECT_EQ(cookie->name(), c.cookieName);
    EXPECT_EQ(cookie->value(), c.value);
    EXPECT_EQ(cookie->domain(), c.domain);
    EXPECT_EQ(cookie->isHostOnly(), c.hostOnly);
    EXPECT_EQ(cookie->path(), c.path);
    EXPECT_EQ(cookie->isSecure(), c.secure);
    EXPECT_EQ(cookie->isHttpOnly(), c.httpOnly);
    // A cookie without Max-Age or a readable Expires is a session cookie with no date, so presence
    // is checked before the dereference. Non-positive Max-Age rows expect 0, i.e. a date at the
    // epoch rather than at kNow.
    ASSERT_EQ(cookie->expiresDate().has_value(), c.expires.has_value());
    if (c.expires) {
      EXPECT_EQ(secondsOf(*cookie->expiresDate()), *c.expires);
    }
  }
}

// A value of 5000 bytes gets the whole cookie refused, not cut down to fit.
TEST(CookieParse, OverlongCookieRefused) {
  const std::string header = "a=" + std::string(5000, 'x');
  EXPECT_FALSE(Cookie::fromSetCookieHeader(header, url("http://h.example/"), at(kNow)));
}

// Paths and domains over 1024 bytes are ignored as if absent, and so is a
// default path that long: each would make a small cookie huge.
TEST(CookieParse, OverlongPathsAndDomainsAreIgnored) {
  // With the leading slash, "/" + longest is exactly kMaximumCookieAttributeBytes bytes and is
  // kept. "/" + over is one byte more and is dropped.
  const std::string longest(kMaximumCookieAttributeBytes - 1, 'p');
  const std::string over(kMaximumCookieAttributeBytes, 'p');
  const struct {
    const char* name;
    std::string url;
    std::string header;
    std::string path;
    std::string domain = "h.example";
  } cases[] = {
      {"the longest path kept", "http://h.example/dir/page", "a=1; Path=/" + longest, "/" + longest},
      {"a longer path ignored", "http://h.example/dir/page", "a=1; Path=/" + over, "/dir"},
      {"the longest default path kept", "http://h.example/" + longest + "/page", "a=1", "/" + longest},
      {"a longer default path is /", "http://h.example/" + over + "/page", "a=1", "/"},
      {"a longer domain ignored", "http://www.h.example/", "a=1; Domain=" + over + ".h.example", "/",
       "www.h.example"},
  };
  // An explicit Path over the cap falls back to the default path ("/dir" for /dir/page). A default
  // path over the cap falls back further, to "/".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cookie = Cookie::fromSetCookieHeader(c.header, url(c.url.c_str()), at(kNow));
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->path(), c.path);
    EXPECT_EQ(cookie->domain(), c.domain);
  }
}

// parseCookieDate takes several layouts, including two-digit years, and must map them to the same
// instant. Rows with no seconds must be refused: an impossible day, an hour of 25, a missing time,
// empty text and text with no date in it.
TEST(CookieParse, DatesReadLeniently) {
  const struct {
    const char* text;
    std::optional<long long> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"6 nov 1994 8:49:37", 784111777},
      {"Thu, 01 Jan 70 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2028 12:00:00 GMT", 1835438400},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 7258118400},  // held at the latest date we keep
      {"Thu, 29 Feb 2029 12:00:00 GMT", std::nullopt},  // not a leap year
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994", std::nullopt},  // no time
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& c : cases) {
    // These rows carry no SCOPED_TRACE, so each expectation streams the input text to name the
    // failing row.
    auto date = parseCookieDate(c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (date) {
      EXPECT_EQ(secondsOf(*date), *c.seconds) << c.text;
    }
  }
}

// defaultCookiePath keeps what precedes the last slash: "/a/b/c" gives "/a/b", while "/a" and ""
// give "/". cookiePathMatches takes the request path first and the cookie path second, and matches
// a prefix only at a slash boundary, so "/docsets" fails against "/docs". Domain matching likewise
// needs a dot boundary and refuses suffix matches on a numeric address like 1.2.3.4.
TEST(CookieRules, PathAndDomainMatching) {
  EXPECT_EQ(defaultCookiePath(""), "/");
  EXPECT_EQ(defaultCookiePath("/a"), "/");
  EXPECT_EQ(defaultCookiePath("/a/b/c"), "/a/b");
  EXPECT_TRUE(cookiePathMatches("/docs/web", "/docs"));
  EXPECT_TRUE(cookiePathMatches("/docs", "/docs"));
  EXPECT_TRUE(cookiePathMatches("/docs/", "/docs/"));
  EXPECT_FALSE(cookiePathMatches("/docsets", "/docs"));
  EXPECT_FALSE(cookiePathMatches("/", "/docs"));
  EXPECT_TRUE(cookiePathMatches("", "/"));
  EXPECT_TRUE(cookieDomainMatches("a.b.example.com", "example.com"));
  EXPECT_FALSE(cookieDomainMatches("badexample.com", "example.com"));
  EXPECT_FALSE(cookieDomainMatches("1.2.3.4", "2.3.4"));
}

// The Cookie header value joins name=value pairs with "; " in the order given; an empty list
// yields an empty string.
TEST(CookieHeader, JoinsNameValuePairsInOrder) {
  const std::vector<Cookie> cookies = {Cookie::make("a", "1", "h"), Cookie::make("b", "2", "h"),
                                       Cookie::make("c", "3", "h")};
  EXPECT_EQ(cookieHeaderValue(cookies), "a=1; b=2; c=3");
  EXPECT_EQ(cookieHeaderValue({}), "");
}

TEST(CookieParse, EveryLineOfAResponse) {
  auto response = HttpMessage::createResponse(200, "OK");
  response->addHeaderFieldValue("Set-Cookie", "a=1");
  response->addHeaderFieldValue("Set-Cookie", "b=2; Domain=evil.example");
  response->addHeaderFieldValue("Set-Cookie", "c=3; Expires=Wed, 09 Jun 2021 10:18:14 GMT, d=4");
  const auto cookies = Cookie::cookiesFromResponse(*response, url("http://www.h.example/x"), at(kNow));
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name(), "a");
  EXPECT_EQ(cookies[1].name(), "c");  // the comma in the date does not split the line
}

// Fixture around a store built with no file path. store() parses a header without an explicit time
// and stores it for the same URL; sent() renders what a request to a URL would carry in its Cookie
// header.
class CookieStorageTest : public ::testing::Test {
 protected:
  void store(const char* from, const char* header) {
    auto cookie = Cookie::fromSetCookieHeader(header, url(from));
    ASSERT_TRUE(cookie) << header;
    // The request URL goes along so the store can check each cookie's domain against the host that
    // set it, as the cross-host test below relies on.
    storage.setCookies({*cookie}, url(from));
  }
  std::string sent(const char* to) { return cookieHeaderValue(storage.cookiesForUrl(url(to))); }

  CookieStorage storage;
};

// Sending order is longest path first. Cookies with equal paths keep the order they were stored
// in, which is why the Secure cookie, stored last, trails root and wide. The Secure cookie goes
// only over https, host-only cookies go only to their exact host, and "/ab" does not match path
// "/a".
TEST_F(CookieStorageTest, SendsMatchingCookiesLongestPathFirst) {
  store("http://www.example.com/", "root=1; Path=/");
  store("http://www.example.com/", "wide=2; Domain=example.com; Path=/");
  store("http://www.example.com/", "deep=3; Path=/a/b");
  store("http://www.example.com/", "mid=4; Path=/a");
  store("https://www.example.com/", "safe=5; Secure; Path=/");
  store("http://other.example.org/", "other=6");

  EXPECT_EQ(sent("http://www.example.com/a/b/c"), "deep=3; mid=4; root=1; wide=2");
  EXPECT_EQ(sent("https://www.example.com/a/b/c"), "deep=3; mid=4; root=1; wide=2; safe=5");
  EXPECT_EQ(sent("http://example.com/"), "wide=2");          // host-only ones stay home
  EXPECT_EQ(sent("http://api.www.example.com/"), "wide=2");  // so does a subdomain
  EXPECT_EQ(sent("http://www.example.com/ab"), "root=1; wide=2");
  EXPECT_EQ(sent("http://other.example.org/"), "other=6");
  // All six stay stored even though no single URL receives them all.
  EXPECT_EQ(storage.cookies().size(), 6u);
}

// A cookie with the same domain, path and name replaces its namesake in place: a=3 keeps a's
// position ahead of b. A different path makes a separate third cookie.
TEST_F(CookieStorageTest, SameDomainPathAndNameReplacesInPlace) {
  store("http://h.example/", "a=1");
  store("http://h.example/", "b=2");
  store("http://h.example/", "a=3");
  EXPECT_EQ(sent("http://h.example/"), "a=3; b=2");
  store("http://h.example/", "a=4; Path=/x");  // another path: another cookie
  EXPECT_EQ(storage.cookies().size(), 3u);
}

TEST_F(CookieStorageTest, ExpiredCookiesAreNotSentAndDeleteTheirNamesake) {
  store("http://h.example/", "a=1");
  store("http://h.example/", "b=2");
  // Max-Age=0 gives an already expired cookie, which removes the stored a rather than being sent
  // itself.
  store("http://h.example/", "a=gone; Max-Age=0");
  EXPECT_EQ(sent("http://h.example/"), "b=2");
  // Cookie::make's fifth argument is the expiry. One set an hour in the past is never sent; one
  // set an hour ahead is sent after b.
  storage.setCookie(Cookie::make("old", "x", "h.example", "/", base::now() - std::chrono::hours(1)));
  storage.setCookie(Cookie::make("new", "y", "h.example", "/", base::now() + std::chrono::hours(1)));
  EXPECT_EQ(sent("http://h.example/"), "b=2; new=y");
}

TEST_F(CookieStorageTest, RefusesCookiesForAnotherHostAndDeletesByIdentity) {
  // A cookie whose domain the request host cannot set is dropped, leaving the store empty.
  storage.setCookies({Cookie::make("a", "1", "victim.example")}, url("http://attacker.example/"));
  EXPECT_TRUE(storage.cookies().empty());
  store("http://h.example/", "a=1");
  // Deletion goes by name, domain and path; the different value does not stop a=1 from being
  // removed.
  storage.deleteCookie(Cookie::make("a", "other value", "h.example", "/"));
  EXPECT_TRUE(storage.cookies().empty());
}

// The first store lives only inside the braces; the second and third stores read the same file
// back.
TEST(CookieStorageFile, LastingCookiesSurviveARestartUntilTheyExpire) {
  courier::testing::TempDir dir("courier-cookies");
  const std::string file = dir.file("Cookies/cookies");  // the folder is made on first write
  const base::Url site = url("https://h.example/");
  {
    CookieStorage first(file);
    first.setCookies({*Cookie::fromSetCookieHeader("session=1", site),
                      *Cookie::fromSetCookieHeader("remember=2; Max-Age=3600; Secure; HttpOnly", site),
                      *Cookie::fromSetCookieHeader("brief=3; Max-Age=60; Domain=h.example", site)},
                     site);
    // Added and then deleted before the first store closes, so no later store sees it.
    first.setCookie(Cookie::make("dropped", "4", "h.example", "/", base::now() + std::chrono::hours(1)));
    first.deleteCookie(Cookie::make("dropped", "", "h.example", "/"));
  }
  CookieStorage second(file);
  // Lasting cookies come back in the order they were stored. Each keeps its Secure, HttpOnly and
  // host-only flags.
  auto kept = second.cookies();
  ASSERT_EQ(kept.size(), 2u);  // the session cookie ended with the first store
  EXPECT_EQ(kept[0].name(), "remember");
  EXPECT_TRUE(kept[0].isSecure());
  EXPECT_TRUE(kept[0].isHttpOnly());
  EXPECT_TRUE(kept[0].isHostOnly());
  EXPECT_EQ(kept[1].name(), "brief");
  EXPECT_FALSE(kept[1].isHostOnly());
  // Only the Domain cookie reaches a subdomain; remember is host-only.
  EXPECT_EQ(cookieHeaderValue(second.cookiesForUrl(url("https://a.h.example/"))), "brief=3");

  // Two minutes on, the one-minute cookie is gone, in this store and the next.
  const double later = base::currentTimeSince1970() + 120;
  // setNowProvider returns the provider it replaced. Restoring it afterwards matters because
  // EXPECT failures do not return, and the shifted clock would otherwise leak into later tests. At
  // +120 seconds the 60-second cookie has expired as the third store reads the file.
  auto previous = base::setNowProvider([later] { return later; });
  CookieStorage third(file);
  EXPECT_EQ(cookieHeaderValue(third.cookiesForUrl(site)), "remember=2");
  base::setNowProvider(previous);
}

// The file begins with the line "courier-cookies 1", followed by one tab-separated line per
// cookie: name, value, domain, path, expiry seconds, flags. Lines without tabs, with every field
// empty, or with a non-numeric expiry are skipped. The good line appears twice yet is sent once,
// so a repeated identity does not make a second cookie.
TEST(CookieStorageFile, UnreadableLinesAreSkipped) {
  courier::testing::TempDir dir("courier-cookies");
  const double future = base::currentTimeSince1970() + 3600;
  // std::to_string of a double writes fractional seconds, and the reader accepts that expiry.
  const std::string good = "ok\t1\th.example\t/\t" + std::to_string(future) + "\to\n";
  dir.writeFile("cookies", "courier-cookies 1\n" + good + "bad line\n\t\t\t\t\t\nx\t1\th.example\t/\tsoon\t\n" + good);
  CookieStorage storage(dir.file("cookies"));
  EXPECT_EQ(cookieHeaderValue(storage.cookiesForUrl(url("http://h.example/"))), "ok=1");
}

// The file is held to the parser's rules: names, values, domains, paths and sizes that a
// Set-Cookie line could not produce are refused line by line.
TEST(CookieStorageFile, LinesAreHeldToTheRulesOfASetCookieLine) {
  const std::string future = std::to_string(static_cast<long long>(base::currentTimeSince1970()) + 3600);
  // Builds a line in file order with the path fixed to "/" and an expiry an hour ahead, so only
  // the varied field decides each row. Leading-dot domain rows pass no flags; an unknown flag
  // letter refuses the line.
  auto line = [&](const std::string& name, const std::string& value, const std::string& domain,
                  const std::string& flags = "o") {
    return name + '\t' + value + '\t' + domain + "\t/\t" + future + '\t' + flags;
  };
  // Size rows count name plus value: "a" plus kMaximumCookieBytes - 1 bytes is exactly the cap and
  // kept, one more is refused. The domain row's kMaximumCookieAttributeBytes - 7 letters plus
  // ".example" come to one byte over the attribute cap.
  const struct {
    const char* name;
    std::string line;
    bool kept;
  } cases[] = {
      {"a host cookie", line("a", "1", "h.example"), true},
      {"a domain cookie", line("a", "1", ".h.example", ""), true},
      {"a cookie of the largest size", line("a", std::string(kMaximumCookieBytes - 1, 'v'), "h.example"), true},
      {"a domain of one dot", line("a", "1", "."), false},
      {"a domain of dots", line("a", "1", "..."), false},
      {"a domain with two leading dots", line("a", "1", "..h.example", ""), false},
      {"a value holding ;", line("a", "1; b=2", "h.example"), false},
      {"a name holding =", line("a=b", "1", "h.example"), false},
      {"a name with spaces around", line(" a", "1", "h.example"), false},
      {"a cookie over the size", line("a", std::string(kMaximumCookieBytes, 'v'), "h.example"), false},
      {"a public suffix as a domain", line("a", "1", ".com", ""), false},
      {"an unknown flag", line("a", "1", "h.example", "ox"), false},
      {"a relative path", "a\t1\th.example\tdocs\t" + future + "\to", false},
      {"a path of the longest kept", "a\t1\th.example\t/" + std::string(kMaximumCookieAttributeBytes - 1, 'p') + "\t" +
                                        future + "\to",
       true},
      {"a path over the longest kept", "a\t1\th.example\t/" + std::string(kMaximumCookieAttributeBytes, 'p') + "\t" +
                                           future + "\to",
       false},
      {"a domain over the longest kept", line("a", "1", std::string(kMaximumCookieAttributeBytes - 7, 'd') + ".example"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per row keeps one row's file from feeding the next.
    courier::testing::TempDir dir("courier-cookies");
    dir.writeFile("cookies", "courier-cookies 1\n" + c.line + "\n");
    CookieStorage storage(dir.file("cookies"));
    EXPECT_EQ(storage.cookies().size(), c.kept ? 1u : 0u);
  }
}

// Many hosts each filling their share with long-pathed cookies, through the
// Path attribute and through the request's own path: the file stays within
// what the caps allow a cookie, however long the paths they asked for.
TEST(CookieStorageFile, LongPathsFromManyHostsKeepTheFileWithinTheCaps) {
  courier::testing::TempDir dir("courier-cookies");
  const std::string file = dir.file("cookies");
  // At 20001 bytes this path is far over the attribute cap. Odd cookies' Path attribute is
  // ignored, and the default path taken from the page URL is too long as well, so every cookie
  // ends at "/". Distinct names keep all of them.
  const std::string longPath = "/" + std::string(20000, 'p');
  constexpr int kHosts = 6;
  {
    CookieStorage storage(file);
    for (int host = 0; host < kHosts; ++host) {
      const std::string origin = "http://host" + std::to_string(host) + ".example";
      const base::Url page = url((origin + longPath + "/page").c_str());
      std::vector<Cookie> cookies;
      // Exactly a site's share per host, so no eviction happens and the count below is every
      // cookie set.
      for (std::size_t i = 0; i < CookieStorage::kMaximumCookiesPerSite; ++i) {
        const std::string header =
            "c" + std::to_string(i) + "=1; Max-Age=3600" + (i % 2 ? "; Path=" + longPath : std::string());
        cookies.push_back(*Cookie::fromSetCookieHeader(header, page));
      }
      storage.setCookies(cookies, page);
    }
    // flush writes the file now; its size is then measured after the store has closed.
    storage.flush();
    EXPECT_EQ(storage.cookies().size(), kHosts * CookieStorage::kMaximumCookiesPerSite);
  }
  // Upper bound on one stored line: the full cookie size, a capped path and a capped domain, plus
  // 64 bytes more.
  const std::uint64_t perCookie = kMaximumCookieBytes + 2 * kMaximumCookieAttributeBytes + 64;
  EXPECT_LE(std::filesystem::file_size(file), kHosts * CookieStorage::kMaximumCookiesPerSite * perCookie);
}

// A file larger than any store writes is read as empty and set aside, each
// such file under a name of its own; the store then works as a new one.
TEST(CookieStorageFile, AFileFarOverTheCapsIsSetAsideUnread) {
  courier::testing::TempDir dir("courier-cookies");
  const std::string file = dir.file("cookies");
  const std::string future = std::to_string(static_cast<long long>(base::currentTimeSince1970()) + 3600);
  const std::string line = "a\t1\th.example\t/\t" + future + "\to\n";
  std::string huge = "courier-cookies 1\n" + line;
  // Padding with newlines takes the file one byte past kMaximumFileBytes; the valid cookie line
  // inside it is still not read.
  huge.resize(CookieStorage::kMaximumFileBytes + 1, '\n');
  // The second round finds ".damaged" already taken by the first, so its oversized file is set
  // aside under ".damaged-2".
  for (const char* aside : {".damaged", ".damaged-2"}) {
    SCOPED_TRACE(aside);
    dir.writeFile("cookies", huge);
    CookieStorage storage(file);
    EXPECT_TRUE(storage.cookies().empty());
    EXPECT_EQ(std::filesystem::file_size(file + aside), huge.size());
    // After a flush, a new store reads one cookie back, so the file written after setting aside
    // loads normally.
    storage.setCookie(Cookie::make("b", "2", "h.example", "/", base::now() + std::chrono::hours(1)));
    storage.flush();
    EXPECT_EQ(CookieStorage(file).cookies().size(), 1u);
  }
}

TEST(CookieStorageCaps, OldestGoFirstPastTheSiteAndStoreCaps) {
  const base::Date later = base::now() + std::chrono::hours(1);
  CookieStorage storage;
  // Hosts of one site share its count.
  for (std::size_t i = 0; i < CookieStorage::kMaximumCookiesPerSite + 10; ++i) {
    // Alternating a.site.example and b.site.example charges both hosts to one site. Ten over the
    // cap evicts c0 through c9, the oldest, leaving c10 first.
    const std::string host = (i % 2 ? "a." : "b.") + std::string("site.example");
    storage.setCookie(Cookie::make("c" + std::to_string(i), "1", host, "/", later));
  }
  auto kept = storage.cookies();
  ASSERT_EQ(kept.size(), CookieStorage::kMaximumCookiesPerSite);
  EXPECT_EQ(kept.front().name(), "c10");

  // An expired cookie goes before the oldest live one.
  CookieStorage store;
  // Filling this many sites to their share brings the store to its total cap, which the assertion
  // below checks.
  const std::size_t sites = CookieStorage::kMaximumCookies / CookieStorage::kMaximumCookiesPerSite;
  for (std::size_t s = 0; s < sites; ++s) {
    for (std::size_t i = 0; i < CookieStorage::kMaximumCookiesPerSite; ++i) {
      store.setCookie(Cookie::make("c" + std::to_string(i), "1", "s" + std::to_string(s) + ".example", "/", later));
    }
  }
  ASSERT_EQ(store.cookies().size(), CookieStorage::kMaximumCookies);
  {
    // With the clock two hours on, every earlier cookie, set to expire one hour ahead, has
    // expired. base::now() here reads the shifted clock, so the new cookies expire five hours
    // after it.
    const double soon = base::currentTimeSince1970() + 7200;
    auto previous = base::setNowProvider([soon] { return soon; });
    store.setCookie(Cookie::make("late", "1", "other.example", "/", base::now() + std::chrono::hours(5)));
    store.setCookie(Cookie::make("later", "1", "other.example", "/", base::now() + std::chrono::hours(5)));
    base::setNowProvider(previous);
  }
  // Two hours on, every earlier cookie had expired: the store dropped them all.
  kept = store.cookies();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name(), "late");

  // One site more than the store holds: the whole first site, the oldest cookies, is evicted, so
  // s1.example's cookies come first.
  CookieStorage full;
  for (std::size_t s = 0; s <= sites; ++s) {
    for (std::size_t i = 0; i < CookieStorage::kMaximumCookiesPerSite; ++i) {
      full.setCookie(Cookie::make("c" + std::to_string(i), "1", "s" + std::to_string(s) + ".example", "/", later));
    }
  }
  kept = full.cookies();
  ASSERT_EQ(kept.size(), CookieStorage::kMaximumCookies);
  EXPECT_EQ(kept.front().domain(), "s1.example");  // the first site's went
}

// A replacement's expiry is what eviction goes by, not its namesake's.
TEST(CookieStorageCaps, AReplacedExpiryIsNotEvictedAsExpired) {
  // Each cookie is replaced once. kept becomes a session cookie with no expiry, and longer gets
  // nine hours; at two hours on, only the replaced one-hour expiries would count as expired.
  const base::Date now = base::now();
  CookieStorage store;
  store.setCookie(Cookie::make("kept", "old", "a.example", "/", now + std::chrono::hours(1)));
  store.setCookie(Cookie::make("kept", "session", "a.example", "/"));
  store.setCookie(Cookie::make("longer", "old", "a.example", "/", now + std::chrono::hours(1)));
  store.setCookie(Cookie::make("longer", "new", "a.example", "/", now + std::chrono::hours(9)));
  const double twoHoursOn = base::currentTimeSince1970() + 7200;
  auto previous = base::setNowProvider([twoHoursOn] { return twoHoursOn; });
  // Past the site's cap, which has the store drop what has expired.
  for (std::size_t i = 0; i < CookieStorage::kMaximumCookiesPerSite; ++i) {
    store.setCookie(Cookie::make("c" + std::to_string(i), "1", "b.example", "/"));
  }
  store.setCookie(Cookie::make("over", "1", "b.example", "/"));
  const auto kept = store.cookies();
  // The clock is restored right after reading, before any expectation runs.
  base::setNowProvider(previous);
  std::vector<std::string> aValues;
  for (const Cookie& cookie : kept) {
    if (cookie.domain() == "a.example") aValues.push_back(cookie.name() + "=" + cookie.value());
  }
  EXPECT_EQ(aValues, (std::vector<std::string>{"kept=session", "longer=new"}));
}

// Fuzzes the parsers with byte edits of two seeds. The fixed seed 7 makes every run apply the same
// 3000 mutations. Each accepted cookie must still have a name and a path starting with "/";
// parseCookieDate runs on the whole mutated text only to show it returns.
TEST(CookieParse, SurvivesMutatedInput) {
  std::mt19937 random(7);
  const std::string seeds[] = {
      "id=a3fWa; Expires=Thu, 21 Oct 2021 07:28:00 GMT; Domain=example.com; Path=/docs; Secure; HttpOnly",
      "a=1; Max-Age=999999999999999999999; Domain=.co.uk"};
  const base::Url from = url("https://www.example.com/docs/x");
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[round % 2];
    // Each round makes one to six edits, each either an insert or an overwrite of one arbitrary
    // byte.
    for (int e = 0, edits = 1 + static_cast<int>(random() % 6); e < edits; ++e) {
      // The position ranges up to the string's size, so an insert may append; an overwrite at that
      // position is skipped. This size_t named at lives only inside the edit loop, so at(kNow)
      // below still calls the helper.
      const size_t at = random() % (text.size() + 1);
      if (random() % 2) text.insert(at, 1, static_cast<char>(random() % 256));
      else if (at < text.size()) text[at] = static_cast<char>(random() % 256);
    }
    if (auto cookie = Cookie::fromSetCookieHeader(text, from, at(kNow))) {
      EXPECT_FALSE(cookie->name().empty());
      EXPECT_EQ(cookie->path().front(), '/');
    }
    parseCookieDate(text);
  }
}

}  // namespace
}  // namespace platform::net
