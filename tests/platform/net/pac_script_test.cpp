// Proxy auto-configuration scripts: the helper functions, the answers read,
// and scripts that fail, loop or hoard memory falling back to direct.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/net/pac_script.h"

namespace platform::net {
namespace {

// Wednesday 2026-03-18 14:30:15 UTC.
constexpr long long kNow = 1773844215;

// Every test runs against the same options: a resolver that answers only for "known.test" and one
// literal address, a constant local address, and a clock frozen at kNow, so the date and time
// helpers answer the same on every run.
PacOptions testOptions() {
  PacOptions options;
  options.resolve = [](std::string_view host) -> std::optional<std::string> {
    if (host == "known.test") return std::string("10.1.2.3");
    if (host == "198.95.249.79") return std::string("198.95.249.79");
    return std::nullopt;
  };
  options.myIpAddress = [] { return std::string("192.0.2.9"); };
  options.now = [] { return base::Date(std::chrono::seconds(kNow)); };
  return options;
}

// The parse result is dereferenced unchecked, so every literal passed here must be a URL that
// parses.
base::Url url(const char* text) { return *base::Url::parse(text); }

// Runs `expression` inside FindProxyForURL: true when it holds.
bool holds(const std::string& expression) {
  // The script turns the expression's truth into its answer, DIRECT when true and a proxy entry
  // otherwise; because a failing script also falls back to a direct entry, the EXPECT_FALSE on the
  // error is what keeps a broken expression from reading as true.
  const std::string script =
      "function FindProxyForURL(url, host) { return (" + expression + ") ? 'DIRECT' : 'PROXY no:1'; }";
  PacResult result = proxiesFromPacScript(script, url("http://a.example/"), testOptions());
  EXPECT_FALSE(result.error) << expression << ": " << result.error->description();
  return !result.proxies.empty() && result.proxies.front().isDirect();
}

TEST(PacScript, HelperFunctionTable) {
  const struct {
    const char* expression;
    bool expected;
  } cases[] = {
      {"isPlainHostName('www')", true},
      {"isPlainHostName('www.example.com')", false},
      {"dnsDomainIs('www.example.com', '.example.com')", true},
      {"dnsDomainIs('www', '.example.com')", false},
      {"localHostOrDomainIs('www.example.com', 'www.example.com')", true},
      {"localHostOrDomainIs('www', 'www.example.com')", true},
      {"localHostOrDomainIs('www.other.com', 'www.example.com')", false},
      {"localHostOrDomainIs('home.example.com', 'www.example.com')", false},
      {"isResolvable('known.test')", true},
      {"isResolvable('unknown.test')", false},
      {"dnsResolve('known.test') === '10.1.2.3'", true},
      {"dnsResolve('unknown.test') === null", true},
      {"myIpAddress() === '192.0.2.9'", true},
      {"isInNet('198.95.249.79', '198.95.249.79', '255.255.255.255')", true},
      {"isInNet('198.95.6.8', '198.95.0.0', '255.255.0.0')", true},
      {"isInNet('198.96.6.8', '198.95.0.0', '255.255.0.0')", false},
      {"isInNet('known.test', '10.0.0.0', '255.0.0.0')", true},
      {"isInNet('unknown.test', '10.0.0.0', '255.0.0.0')", false},
      {"isInNet('255.255.255.255', '255.0.0.0', '255.0.0.0')", true},
      {"dnsDomainLevels('www') === 0", true},
      {"dnsDomainLevels('www.example.com') === 2", true},
      {"shExpMatch('http://home.example.com/people/ari/index.html', '*/ari/*')", true},
      {"shExpMatch('http://home.example.com/people/montulli/index.html', '*/ari/*')", false},
      {"shExpMatch('abc', 'a?c')", true},
      {"shExpMatch('abc', 'a?')", false},
      {"weekdayRange('WED', 'GMT')", true},
      {"weekdayRange('MON', 'FRI', 'GMT')", true},
      {"weekdayRange('SAT', 'TUE', 'GMT')", false},
      {"weekdayRange('FRI', 'WED', 'GMT')", true},
      {"weekdayRange('XYZ', 'GMT')", false},
      {"dateRange(18, 'GMT')", true},
      {"dateRange('MAR', 'GMT')", true},
      {"dateRange(2026, 'GMT')", true},
      {"dateRange(1, 15, 'GMT')", false},
      {"dateRange('JAN', 'MAR', 'GMT')", true},
      {"dateRange('NOV', 'FEB', 'GMT')", false},
      {"dateRange(1, 'MAR', 31, 'MAR', 'GMT')", true},
      {"dateRange('DEC', 2025, 'JAN', 2026, 'GMT')", false},
      {"dateRange(1, 'JAN', 2026, 31, 'DEC', 2026, 'GMT')", true},
      {"dateRange(2020, 2025, 'GMT')", false},
      {"timeRange(14, 'GMT')", true},
      {"timeRange(9, 17, 'GMT')", true},
      {"timeRange(15, 17, 'GMT')", false},
      {"timeRange(22, 15, 'GMT')", true},
      {"timeRange(14, 30, 14, 31, 'GMT')", true},
      {"timeRange(14, 30, 20, 14, 30, 30, 'GMT')", false},
      {"timeRange(14, 30, 10, 14, 30, 20, 'GMT')", true},
  };
  // Each expression runs in a script of its own through holds(), and a failure message names the
  // expression.
  for (const auto& c : cases) EXPECT_EQ(holds(c.expression), c.expected) << c.expression;
}

TEST(PacScript, AnswersBecomeProxyEntries) {
  // The host argument decides: one host gets a single DIRECT entry, every other host a three-entry
  // list in a fixed order.
  const char* script =
      "function FindProxyForURL(url, host) {"
      "  if (host === 'direct.example') return 'DIRECT';"
      "  return 'PROXY p.example:3128; SOCKS s.example:1080; DIRECT';"
      "}";
  // The entries keep the script's order; PROXY becomes an HTTP entry with the host and port split
  // from "p.example:3128".
  PacResult result = proxiesFromPacScript(script, url("http://a.example/x"), testOptions());
  ASSERT_FALSE(result.error);
  ASSERT_EQ(result.proxies.size(), 3u);
  EXPECT_EQ(result.proxies[0].type, kProxyTypeHTTP);
  EXPECT_EQ(result.proxies[0].host, "p.example");
  EXPECT_EQ(result.proxies[0].port, 3128);
  EXPECT_EQ(result.proxies[1].type, kProxyTypeSOCKS);
  EXPECT_TRUE(result.proxies[2].isDirect());

  // The same PROXY answer read for an https URL gives an HTTPS-typed entry instead of HTTP.
  result = proxiesFromPacScript(script, url("https://a.example/x"), testOptions());
  EXPECT_EQ(result.proxies[0].type, kProxyTypeHTTPS);  // the proxy tunnels https

  result = proxiesFromPacScript(script, url("http://direct.example/"), testOptions());
  ASSERT_EQ(result.proxies.size(), 1u);
  EXPECT_TRUE(result.proxies[0].isDirect());
}

TEST(PacScript, TheScriptSeesNoCredentialsAndNoHttpsPath) {
  // EXPECTED is prepended as a global, so the answer's host is "right" only when the url argument
  // equals it exactly.
  const char* script =
      "function FindProxyForURL(url, host) { return 'PROXY ' + (url === EXPECTED ? 'right' : 'wrong') + ':1'; }";
  const struct {
    const char* url;
    const char* seen;
  } cases[] = {
      {"http://user:pw@a.example/path?q=1", "http://a.example/path?q=1"},
      {"https://user:pw@a.example:8443/secret/path?token=1", "https://a.example:8443/"},
  };
  for (const auto& c : cases) {
    const std::string withExpected = std::string("var EXPECTED = '") + c.seen + "';" + script;
    PacResult result = proxiesFromPacScript(withExpected, url(c.url), testOptions());
    ASSERT_FALSE(result.error) << c.url;
    EXPECT_EQ(result.proxies.front().host, "right") << c.url;
  }
}

TEST(PacScript, FailingScriptsFallBackToDirect) {
  PacOptions options = testOptions();
  // A 4 MB memory cap applies to every case; "recurses forever" is expected as a failure, not a
  // timeout or out-of-memory, so the engine's stack limit ends it.
  options.memoryLimitBytes = 4u * 1024u * 1024u;
  const struct {
    const char* name;
    const char* script;
    // The code each case must report; a timeout, a script failure and an unreadable answer are
    // kept apart.
    std::int64_t code;
  } cases[] = {
      {"syntax error", "function FindProxyForURL(url, host) { return 'DIRECT' ", kPacScriptFailed},
      {"no entry point", "var x = 1;", kPacScriptFailed},
      {"throws", "function FindProxyForURL() { throw new Error('no'); }", kPacScriptFailed},
      {"loops", "function FindProxyForURL() { while (true) {} }", kPacScriptTimedOut},
      {"loops at top level", "for (;;) {}", kPacScriptTimedOut},
      {"swallows the stop", "function FindProxyForURL() { for (;;) { try { while (true) {} } catch (e) {} } }",
       kPacScriptTimedOut},
      {"recurses forever", "function f() { return f() + 1; } function FindProxyForURL() { return f(); }",
       kPacScriptFailed},
      {"answers a number", "function FindProxyForURL() { return 42; }", kPacResultUnreadable},
      {"answers nonsense", "function FindProxyForURL() { return 'BOGUS x:1; HTTPS tls.example:443'; }",
       kPacResultUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts that end on their own get time enough to, under the sanitizers too.
    options.timeBudgetSeconds = c.code == kPacScriptTimedOut ? 0.2 : 5.0;
    const auto start = std::chrono::steady_clock::now();
    PacResult result = proxiesFromPacScript(c.script, url("http://a.example/"), options);
    // Whatever the cause, each case has to return within 10 s of wall time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain(), kProxyAutoConfigurationErrorDomain);
    EXPECT_EQ(result.error->code(), c.code) << result.error->description();
    // Every failure still yields exactly one entry, and it is direct.
    ASSERT_EQ(result.proxies.size(), 1u);
    EXPECT_TRUE(result.proxies[0].isDirect());
  }
}

// A megabyte of "a" and half a megabyte of "a" ended by "b".
#define LONG_TEXTS "var t = 'a'; while (t.length < 1048576) t += t; var n = t.substring(524288) + 'b'; "

// Built-ins run between the engine's instruction checks: a loop over a
// backtracking regular expression or a long join still stops near its
// budget, the stop not swallowed by a catch.
TEST(PacScript, LoopsOverBuiltInsStopNearTheBudget) {
  PacOptions options = testOptions();
  // With a 1-second budget, each case must time out on its own: none of these scripts ever
  // returns.
  options.timeBudgetSeconds = 1.0;
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"backtracking expression",
       "function FindProxyForURL(u, h) { for (;;) /(a+)+b/.test('aaaaaaaaaaaaaaaa'); }"},
      {"expression at top level, stop caught",
       "for (;;) { try { /(x+x+)+y/.exec('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'); } catch (e) {} }"},
      {"long join", "function FindProxyForURL(u, h) { for (;;) new Array(100000).join('x'); }"},
      {"long search", "var a = []; a[999999] = 1; function FindProxyForURL(u, h) { for (;;) a.indexOf(2); }"},
      {"sort of a long list", "function FindProxyForURL(u, h) { var a = []; for (var i = 0; i < 200000; i++) "
                              "a.push(String(i * 7919 % 200000)); for (;;) a.slice().sort(); }"},
      // One call each, comparing a long needle at every position of a longer
      // text: minutes within a single instruction before.
      {"indexOf of a long needle", LONG_TEXTS "function FindProxyForURL(u, h) { return '' + t.indexOf(n); }"},
      {"split by a long separator", LONG_TEXTS "function FindProxyForURL(u, h) { return '' + t.split(n).length; }"},
      {"replace of a long needle", LONG_TEXTS "function FindProxyForURL(u, h) { return t.replace(n, 'x'); }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    PacResult result = proxiesFromPacScript(c.script, url("http://a.example/"), options);
    // Wall time is measured in fractional seconds so it can be compared against a multiple of the
    // budget.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), kPacScriptTimedOut) << result.error->description();
    // These took minutes before; a sanitizer build on a busy machine may
    // take a second past the budget to notice and stop.
    EXPECT_LT(seconds, 5 * options.timeBudgetSeconds);
    // at(0) throws on an empty list instead of reading past it.
    EXPECT_TRUE(result.proxies.at(0).isDirect());
  }
}

// Reading what a script threw ran its code after its budget had ended: a
// looping toString held the thread for ever. Only a thrown string, or an
// Error's own string message, is read.
TEST(PacScript, ThrownValuesAreReadWithoutRunningTheScript) {
  PacOptions options = testOptions();
  options.timeBudgetSeconds = 60.0;  // no budget check may be what ends these
  // The thrown expression and the text the description must contain; "the script threw" is what is
  // reported when the value cannot be read without running its code, while an Error's own string
  // message is kept even when Object.prototype carries a looping getter.
  const struct {
    const char* name;
    const char* thrown;
    const char* text;
  } cases[] = {
      {"looping toString", "{toString: function () { for (;;) {} }}", "the script threw"},
      {"looping valueOf", "{valueOf: function () { for (;;) {} }, toString: null}", "the script threw"},
      {"looping message getter",
       "Object.defineProperty(new Error('x'), 'message', {get: function () { for (;;) {} }})", "the script threw"},
      {"error with a looping message", "(function () { var e = new Error('x'); e.message = {toString: function () "
                                       "{ for (;;) {} }}; return e; })()", "the script threw"},
      {"looping getter on Object.prototype",
       "(Object.defineProperty(Object.prototype, 'value', {get: function () { for (;;) {} }}), new Error('kept'))",
       "kept"},
      {"proxy with a looping trap", "new Proxy(new Error('x'), {get: function () { for (;;) {} }})",
       "the script threw"},
      {"error", "new TypeError('no proxy today')", "no proxy today"},
      {"string", "'plain words'", "plain words"},
  };
  // Every thrown value is tried twice, from FindProxyForURL and from the script's top level, since
  // both paths read what was thrown.
  for (const bool atTopLevel : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (atTopLevel ? " at top level" : ""));
      const std::string script = atTopLevel ? std::string("throw ") + c.thrown + ";"
                                            : std::string("function FindProxyForURL(u, h) { throw ") + c.thrown + "; }";
      const auto start = std::chrono::steady_clock::now();
      PacResult result = proxiesFromPacScript(script, url("http://a.example/"), options);
      // The 60-second budget never runs out here, so returning within 10 s shows that no script
      // code ran while the thrown value was read.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->code(), kPacScriptFailed);
      EXPECT_NE(result.error->localizedDescription().find(c.text), std::string::npos)
          << result.error->localizedDescription();
      EXPECT_TRUE(result.proxies.at(0).isDirect());
    }
  }
}

// shExpMatch costs text times pattern: it gives up after as many steps as a
// regular expression may take, far within the budget.
TEST(PacScript, ShellExpressionsAreBoundedInSteps) {
  // The answer is true or false when found within the step limit and nullopt once the limit is
  // passed: about 2,000 start positions, each comparing about 2,000 characters before the 'b'
  // fails, is on the order of 4,000,000 steps, beyond the 1,000,000 allowed.
  EXPECT_EQ(shellExpressionMatchesWithin("abcabd", "*ab?", 100), std::optional<bool>(true));
  EXPECT_EQ(shellExpressionMatchesWithin(std::string(4000, 'a'), "*" + std::string(2000, 'a') + "b", 1'000'000),
            std::nullopt);
  PacOptions options = testOptions();
  options.timeBudgetSeconds = 60.0;
  const auto start = std::chrono::steady_clock::now();
  // The script builds a 409600-character text of "a" and a pattern of "*" plus its last 204800
  // characters plus "b", so a single shExpMatch call runs into the step limit.
  PacResult result = proxiesFromPacScript(
      "var t = 'a'; while (t.length < 409600) t += t; t = t.substring(0, 409600);"
      "var p = '*' + t.substring(204800) + 'b';"
      "function FindProxyForURL(u, h) { return shExpMatch(t, p) ? 'PROXY a:1' : 'PROXY b:1'; }",
      url("http://a.example/"), options);
  // Unbounded, the match alone took some 40 s (ten times that sanitized).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Running out of steps is reported as a script failure, not a timeout, and the message names
  // shExpMatch.
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), kPacScriptFailed) << result.error->description();
  EXPECT_NE(result.error->localizedDescription().find("shExpMatch"), std::string::npos);
}

TEST(PacScript, MemoryHoardingIsStopped) {
  PacOptions options = testOptions();
  options.memoryLimitBytes = 4u * 1024u * 1024u;
  // Far more than filling the cap takes, even under the sanitizers: the cap
  // must be what stops it.
  options.timeBudgetSeconds = 60.0;
  PacResult result = proxiesFromPacScript(
      "function FindProxyForURL() { var a = []; for (;;) a.push(new Array(10000).join('x') + a.length); }",
      url("http://a.example/"), options);
  // Reaching the 4 MB cap gives its own error code, and the answer still falls back to direct.
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), kPacScriptOutOfMemory) << result.error->description();
  EXPECT_TRUE(result.proxies.at(0).isDirect());
}

TEST(PacScript, NothingOutsideTheSandboxIsReachable) {
  // The sandbox exposes no module loader, no Duktape object and no print or alert, so a script
  // reaches only the PAC helper functions.
  EXPECT_TRUE(holds("typeof require === 'undefined' && typeof Duktape === 'undefined' && typeof print === "
                    "'undefined' && typeof alert === 'undefined'"));
}

TEST(PacScript, UrlWithoutHostIsRefused) {
  // A file URL has no host, which is refused with kPacBadUrl.
  PacResult result = proxiesFromPacScript("function FindProxyForURL() { return 'DIRECT'; }",
                                          url("file:///tmp/x"), testOptions());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), kPacBadUrl);
}

TEST(PacScript, ResultTextTable) {
  // Read with false as the second argument: keywords match in any case, HTTP and PROXY default to
  // port 80 and SOCKS to 1080, HTTPS entries are dropped, entries that are empty, carry a scheme
  // or have a port past 65535 are skipped, and each row checks how many entries remain and the
  // first one.
  const struct {
    const char* text;
    size_t count;
    const char* firstType;
    const char* firstHost;
    int firstPort;
  } cases[] = {
      {"DIRECT", 1, "None", "", 0},
      {"proxy p:8080", 1, "HTTP", "p", 8080},
      {"PROXY p", 1, "HTTP", "p", 80},
      {"HTTP p:1; SOCKS5 s:2; SOCKS4 t:3", 3, "HTTP", "p", 1},
      {"HTTPS tls:443; DIRECT", 1, "None", "", 0},
      {"PROXY http://evil/; PROXY ok:1", 1, "HTTP", "ok", 1},
      {";;  ; PROXY p:99999; SOCKS s", 1, "SOCKS", "s", 1080},
  };
  for (const auto& c : cases) {
    auto list = parsePacResult(c.text, false);
    ASSERT_TRUE(list) << c.text;
    ASSERT_EQ(list->size(), c.count) << c.text;
    EXPECT_EQ(list->front().type, c.firstType) << c.text;
    EXPECT_EQ(list->front().host, c.firstHost) << c.text;
    EXPECT_EQ(list->front().port, c.firstPort) << c.text;
  }
  // Text that leaves no entry at all gives no list, not an empty one.
  EXPECT_FALSE(parsePacResult("", false));
  EXPECT_FALSE(parsePacResult("NOTHING", false));
}

}  // namespace
}  // namespace platform::net
