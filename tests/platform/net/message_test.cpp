// HTTP messages: request building and serialising, response head parsing,
// body framing decisions and decoding.

#include <gtest/gtest.h>

#include "platform/net/http_message.h"
#include "platform/net/response_parser.h"
#include "platform/net/stream_error.h"

namespace platform::net {
namespace {

base::Url urlOf(const char* text) { return *base::Url::parse(text); }

TEST(MessageRequest, RefusesWhatCannotBeSent) {
  struct Case {
    const char* name;
    const char* method;
    const char* url;
    std::string_view version;
  } cases[] = {
      {"ftp scheme", "GET", "ftp://example.com/x", kHTTPVersion1_1},
      {"file scheme", "GET", "file:///etc/passwd", kHTTPVersion1_1},
      {"relative url", "GET", "/only/a/path", kHTTPVersion1_1},
      {"method with space", "GE T", "http://example.com/", kHTTPVersion1_1},
      {"empty method", "", "http://example.com/", kHTTPVersion1_1},
      {"unknown version", "GET", "http://example.com/", "HTTP/2.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpMessage::createRequest(c.method, urlOf(c.url), c.version), nullptr) << c.name;
  }
  EXPECT_NE(HttpMessage::createRequest("GET", urlOf("HTTPS://Example.com/"), kHTTPVersion1_0), nullptr);
}

TEST(MessageRequest, SerialisesHeadInOrderWithHostAndWithoutUserInfo) {
  auto request = HttpMessage::createRequest("POST", urlOf("http://user:secret@example.com:8080/a/b?q=1#frag"), kHTTPVersion1_1);
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->setHeaderFieldValue("User-Agent", "courier"));
  EXPECT_TRUE(request->setHeaderFieldValue("Accept", "*/*"));
  EXPECT_TRUE(request->setHeaderFieldValue("user-agent", "courier/2"));  // last set wins, first position kept
  EXPECT_EQ(request->serializedRequestHead(),
            "POST /a/b?q=1 HTTP/1.1\r\nHost: example.com:8080\r\nuser-agent: courier/2\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(request->serializedRequestHead(true),
            "POST http://example.com:8080/a/b?q=1 HTTP/1.1\r\nHost: example.com:8080\r\nuser-agent: courier/2\r\n"
            "Accept: */*\r\n\r\n");
  EXPECT_EQ(request->serializedRequestHead().find("secret"), std::string::npos);
}

TEST(MessageRequest, HostOfAnAddressLiteralIsBracketed) {
  struct Case {
    const char* url;
    const char* originForm;
    const char* absoluteForm;
  } cases[] = {
      {"http://[::1]:8080/a?", "GET /a? HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n",
       "GET http://[::1]:8080/a? HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n"},
      {"http://[fe80::1]", "GET / HTTP/1.1\r\nHost: [fe80::1]\r\n\r\n",
       "GET http://[fe80::1]/ HTTP/1.1\r\nHost: [fe80::1]\r\n\r\n"},
      {"http://127.0.0.1:65535/", "GET / HTTP/1.1\r\nHost: 127.0.0.1:65535\r\n\r\n",
       "GET http://127.0.0.1:65535/ HTTP/1.1\r\nHost: 127.0.0.1:65535\r\n\r\n"},
  };
  for (const auto& c : cases) {
    auto request = HttpMessage::createRequest("GET", urlOf(c.url), kHTTPVersion1_1);
    ASSERT_TRUE(request) << c.url;
    EXPECT_EQ(request->serializedRequestHead(), c.originForm) << c.url;
    EXPECT_EQ(request->serializedRequestHead(true), c.absoluteForm) << c.url;
  }
}

TEST(MessageRequest, CallerHostWinsAndEmptyPathIsSlash) {
  auto request = HttpMessage::createRequest("GET", urlOf("http://example.com"), kHTTPVersion1_0);
  ASSERT_TRUE(request);
  request->setHeaderFieldValue("Host", "other.example");
  EXPECT_EQ(request->serializedRequestHead(), "GET / HTTP/1.0\r\nHost: other.example\r\n\r\n");
}

TEST(MessageRequest, RefusesHeaderInjection) {
  auto request = HttpMessage::createRequest("GET", urlOf("http://example.com/"), kHTTPVersion1_1);
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->setHeaderFieldValue("X-Evil", "a\r\nInjected: yes"));
  EXPECT_FALSE(request->setHeaderFieldValue("X-Evil", "a\nb"));
  EXPECT_FALSE(request->setHeaderFieldValue("X-Evil", std::string_view("a\0b", 3)));
  EXPECT_FALSE(request->setHeaderFieldValue("Bad Name", "v"));
  EXPECT_FALSE(request->setHeaderFieldValue("Bad:Name", "v"));
  EXPECT_TRUE(request->headerFields().empty());
}

// Fields live in one text buffer: replacing and removing must keep order,
// spelling and the untouched fields intact, also when the new text views the
// message's own fields or when many edits pile up.
TEST(MessageRequest, EditedFieldsKeepOrderAndText) {
  auto request = HttpMessage::createRequest("GET", urlOf("http://example.com/"), kHTTPVersion1_1);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->addHeaderFieldValue("Accept", "a"));
  ASSERT_TRUE(request->addHeaderFieldValue("X-Dup", "1"));
  ASSERT_TRUE(request->addHeaderFieldValue("Cookie", "c=1"));
  ASSERT_TRUE(request->addHeaderFieldValue("x-dup", "2"));
  ASSERT_TRUE(request->setHeaderFieldValue("X-DUP", "3"));
  // Values and names copied from the message's own fields.
  const auto own = request->headerFields()[0];
  ASSERT_TRUE(request->addHeaderFieldValue(own.value, own.name));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(request->setHeaderFieldValue("Cookie", "c=" + std::to_string(i)));
  const auto cookie = request->headerFields()[2];
  ASSERT_TRUE(request->setHeaderFieldValue(cookie.name, cookie.value));
  EXPECT_TRUE(request->removeHeaderField(request->headerFields()[3].name));
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto f : request->headerFields()) fields.emplace_back(f.name, f.value);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"Accept", "a"}, {"X-DUP", "3"}, {"Cookie", "c=199"}}));
  EXPECT_EQ(request->serializedRequestHead(),
            "GET / HTTP/1.1\r\nHost: example.com\r\nAccept: a\r\nX-DUP: 3\r\nCookie: c=199\r\n\r\n");
}

// A kept connection reuses one parser and one message: a shorter second head
// must not show anything of the longer first one.
TEST(MessageResponse, ReusedParserAndMessageKeepNothingOfTheLastHead) {
  ResponseHeadParser parser;
  auto response = HttpMessage::createEmptyResponse();
  const std::string first =
      "HTTP/1.1 200 OK\r\nSet-Cookie: old=1\r\nX-Old: " + std::string(300, 'o') + "\r\nContent-Length: 10\r\n\r\n";
  ASSERT_EQ(parser.feed(first, *response).status, ResponseHeadParser::Status::kComplete);
  ASSERT_EQ(response->headerFields().size(), 3u);
  // A head that failed half way leaves nothing behind either.
  parser.reset();
  auto failed = HttpMessage::createEmptyResponse();
  ASSERT_EQ(parser.feed("HTTP/1.1 200 OK\r\nX-Half: 1\r\nbad line\r\n", *failed).status,
            ResponseHeadParser::Status::kError);
  for (int round = 0; round < 2; ++round) {
    parser.reset();
    response->resetAsEmptyResponse();
    EXPECT_TRUE(response->headerFields().empty());
    EXPECT_FALSE(response->isHeaderComplete());
    ASSERT_EQ(parser.feed("HTTP/1.1 204 No Content\r\nX-New: n\r\n\r\n", *response).status,
              ResponseHeadParser::Status::kComplete);
    ASSERT_EQ(response->headerFields().size(), 1u);
    EXPECT_EQ(response->headerFields()[0].name, "X-New");
    EXPECT_EQ(response->headerFields()[0].value, "n");
    EXPECT_FALSE(response->headerFieldValue("X-Old"));
    EXPECT_TRUE(response->headerFieldValues("Set-Cookie").empty());
    EXPECT_FALSE(response->headerFieldValue("X-Half"));
    EXPECT_EQ(response->responseStatusLine(), "HTTP/1.1 204 No Content");
  }
}

TEST(MessageResponse, LooksUpWithoutCaseJoinsRepeatsAndKeepsCookiesApart) {
  auto response = HttpMessage::createEmptyResponse();
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: a=1; Path=/\r\nX-Multi: one\r\n"
      "set-cookie: b=2, expires=Wed, 09 Jun 2021 10:18:14 GMT\r\nX-MULTI: two\r\n\r\nBODY";
  EXPECT_EQ(response->appendBytes(head), static_cast<std::int64_t>(head.size() - 4));
  ASSERT_TRUE(response->isHeaderComplete());
  EXPECT_EQ(response->responseStatusCode(), 200);
  EXPECT_EQ(response->responseStatusLine(), "HTTP/1.1 200 OK");
  EXPECT_EQ(response->version(), "HTTP/1.1");
  EXPECT_EQ(response->headerFieldValue("content-type"), "text/plain");
  EXPECT_EQ(response->headerFieldValue("x-multi"), "one, two");
  EXPECT_EQ(response->headerFieldValues("Set-Cookie"),
            (std::vector<std::string>{"a=1; Path=/", "b=2, expires=Wed, 09 Jun 2021 10:18:14 GMT"}));
  auto all = response->allHeaderFields();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "Content-Type");
  EXPECT_EQ(all[2].name, "X-Multi");
  EXPECT_EQ(all[2].value, "one, two");
  EXPECT_FALSE(response->headerFieldValue("Missing"));
  // The copy-free look-up agrees, and joins only repeated fields.
  std::string joined;
  EXPECT_EQ(response->headerFieldView("content-type", joined), "text/plain");
  EXPECT_TRUE(joined.empty());
  EXPECT_EQ(response->headerFieldView("x-multi", joined), "one, two");
  EXPECT_FALSE(response->headerFieldView("Missing", joined));
  EXPECT_FALSE(response->headerFieldView("Content", joined));
}

TEST(MessageResponse, ParsesAcrossArbitrarySplits) {
  const std::string head = "HTTP/1.0 404 Not Found\r\nA: 1\r\n  folded\r\nB:2\n\r\n";
  for (std::size_t split = 0; split <= head.size(); ++split) {
    auto response = HttpMessage::createEmptyResponse();
    std::int64_t used = response->appendBytes(head.substr(0, split));
    used += response->appendBytes(head.substr(split));
    ASSERT_TRUE(response->isHeaderComplete()) << split;
    EXPECT_EQ(used, static_cast<std::int64_t>(head.size())) << split;
    EXPECT_EQ(response->responseReasonPhrase(), "Not Found");
    EXPECT_EQ(response->headerFieldValue("A"), "1 folded");
    EXPECT_EQ(response->headerFieldValue("B"), "2");
  }
}

TEST(MessageResponse, MalformedHeadsAreErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t code;
  } cases[] = {
      {"garbage status line", "HELLO THERE\r\n\r\n", kHttpErrorBadStatusLine},
      {"no status code", "HTTP/1.1 OK\r\n\r\n", kHttpErrorBadStatusLine},
      {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", kHttpErrorBadStatusLine},
      {"status below 100", "HTTP/1.1 099 Low\r\n\r\n", kHttpErrorBadStatusLine},
      {"http/0.9 body", "<html>hello</html>\r\n\r\n", kHttpErrorBadStatusLine},
      {"control char in status", std::string("HTTP/1.1 200 O\x01K\r\n\r\n"), kHttpErrorBadStatusLine},
      {"header without colon", "HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", kHttpErrorBadHeaderLine},
      {"space in header name", "HTTP/1.1 200 OK\r\nBad Name: v\r\n\r\n", kHttpErrorBadHeaderLine},
      {"empty header name", "HTTP/1.1 200 OK\r\n: v\r\n\r\n", kHttpErrorBadHeaderLine},
      {"bare CR in value", "HTTP/1.1 200 OK\r\nA: x\ry\r\n\r\n", kHttpErrorBadHeaderLine},
      {"NUL in value", std::string("HTTP/1.1 200 OK\r\nA: x\0y\r\n\r\n", 27), kHttpErrorBadHeaderLine},
      {"fold before any field", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", kHttpErrorBadHeaderLine},
      {"oversized head", "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxResponseHeadBytes, 'a') + "\r\n\r\n",
       kHttpErrorHeaderTooLarge},
      {"endless blank lines", std::string(64, '\n'), kHttpErrorBadStatusLine},
  };
  for (const auto& c : cases) {
    ResponseHeadParser parser;
    auto response = HttpMessage::createEmptyResponse();
    auto result = parser.feed(c.bytes, *response);
    EXPECT_EQ(result.status, ResponseHeadParser::Status::kError) << c.name;
    EXPECT_EQ(parser.errorCode(), c.code) << c.name;
    EXPECT_FALSE(response->isHeaderComplete()) << c.name;
  }
}

// A line that arrives whole is parsed in place, one split across reads is
// gathered first: both must give the same head and the same byte counts.
TEST(MessageResponse, ParserGivesTheSameHeadWhereverTheReadsSplit) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\nX-Long: " + std::string(40, 'v') +
      "\r\n  folded on\r\nset-cookie: b=2\r\nContent-Length: 4\r\n\r\n";
  const std::string wire = head + "BODY";
  auto fieldsOf = [](const HttpMessage& m) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto f : m.headerFields()) out.emplace_back(f.name, f.value);
    return out;
  };
  ResponseHeadParser whole;
  auto expected = HttpMessage::createEmptyResponse();
  ASSERT_EQ(whole.feed(wire, *expected).status, ResponseHeadParser::Status::kComplete);
  ASSERT_EQ(fieldsOf(*expected).size(), 5u);
  EXPECT_EQ(expected->headerFieldValue("x-long"), std::string(40, 'v') + " folded on");
  EXPECT_EQ(expected->headerFieldValues("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));

  for (std::size_t split = 0; split <= wire.size(); ++split) {
    ResponseHeadParser parser;
    auto response = HttpMessage::createEmptyResponse();
    std::size_t used = 0;
    auto first = parser.feed(std::string_view(wire).substr(0, split), *response);
    used += first.consumed;
    if (first.status != ResponseHeadParser::Status::kComplete) {
      ASSERT_EQ(first.status, ResponseHeadParser::Status::kNeedMore) << split;
      auto second = parser.feed(std::string_view(wire).substr(split), *response);
      ASSERT_EQ(second.status, ResponseHeadParser::Status::kComplete) << split;
      used += second.consumed;
    }
    EXPECT_EQ(used, head.size()) << split;
    EXPECT_EQ(response->responseStatusLine(), "HTTP/1.1 200 OK") << split;
    EXPECT_EQ(fieldsOf(*response), fieldsOf(*expected)) << split;
  }

  // One byte per read: every line is gathered.
  ResponseHeadParser parser;
  auto response = HttpMessage::createEmptyResponse();
  std::size_t used = 0;
  for (std::size_t i = 0; i < head.size(); ++i) used += parser.feed(std::string_view(head).substr(i, 1), *response).consumed;
  EXPECT_TRUE(response->isHeaderComplete());
  EXPECT_EQ(used, head.size());
  EXPECT_EQ(fieldsOf(*response), fieldsOf(*expected));
}

// A malformed line is reported the same, and counted up to the same byte,
// whether it arrived whole or in two reads.
TEST(MessageResponse, ParserReportsBadLinesTheSameWhereverTheReadsSplit) {
  const std::string wire = "HTTP/1.1 200 OK\r\nGood: 1\r\nBad Name: v\r\n\r\n";
  for (std::size_t split = 0; split <= wire.size(); ++split) {
    ResponseHeadParser parser;
    auto response = HttpMessage::createEmptyResponse();
    auto first = parser.feed(std::string_view(wire).substr(0, split), *response);
    auto last = first;
    std::size_t used = first.consumed;
    if (first.status == ResponseHeadParser::Status::kNeedMore) {
      last = parser.feed(std::string_view(wire).substr(split), *response);
      used += last.consumed;
    }
    EXPECT_EQ(last.status, ResponseHeadParser::Status::kError) << split;
    EXPECT_EQ(parser.errorCode(), kHttpErrorBadHeaderLine) << split;
    EXPECT_EQ(used, wire.size() - 2) << split;
  }
}

// The token test and the case folding are ASCII only, whatever the byte.
TEST(MessageResponse, TokenCharactersAndCaseFoldingAreAsciiOnly) {
  const std::string_view punctuation = "!#$%&'*+-.^_`|~";
  for (int n = 0; n < 256; ++n) {
    const char c = static_cast<char>(n);
    const bool expected = (n >= '0' && n <= '9') || (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') ||
                          punctuation.find(c) != std::string_view::npos;
    EXPECT_EQ(isHttpTokenChar(c), expected) << n;
    const int folded = n >= 'A' && n <= 'Z' ? n + 32 : n;
    EXPECT_EQ(asciiFold(static_cast<unsigned char>(n)), folded) << n;
  }
  EXPECT_TRUE(equalsIgnoringCase("Content-LENGTH", "content-length"));
  EXPECT_FALSE(equalsIgnoringCase("\xc4", "\xe4"));  // Latin-1 letters are not folded
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));
  EXPECT_FALSE(equalsIgnoringCase("@", "`"));
}

TEST(MessageResponse, TooManyFieldsIsAnError) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (std::size_t i = 0; i <= kMaxResponseHeaderFields; ++i) head += "X" + std::to_string(i) + ": v\r\n";
  head += "\r\n";
  ResponseHeadParser parser;
  auto response = HttpMessage::createEmptyResponse();
  EXPECT_EQ(parser.feed(head, *response).status, ResponseHeadParser::Status::kError);
  EXPECT_EQ(parser.errorCode(), kHttpErrorHeaderTooLarge);
}

std::shared_ptr<HttpMessage> head(const std::string& text) {
  auto response = HttpMessage::createEmptyResponse();
  response->appendBytes(text);
  return response;
}

TEST(MessageFraming, DecidesFromStatusMethodAndHeaders) {
  struct Case {
    const char* name;
    std::string head;
    const char* method;
    BodyFraming framing;
    std::uint64_t length;
    std::int64_t error;
    bool reusable;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", "GET", BodyFraming::kContentLength, 12, 0, true},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "GET", BodyFraming::kNone, 0, 0, true},
      {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n", "GET", BodyFraming::kContentLength, 5, 0, true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", "GET", BodyFraming::kChunked, 0, 0, true},
      {"chunked beats length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", "GET",
       BodyFraming::kChunked, 0, 0, true},
      {"other coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "GET", BodyFraming::kUntilClose, 0, 0, false},
      {"no framing", "HTTP/1.1 200 OK\r\n\r\n", "GET", BodyFraming::kUntilClose, 0, 0, false},
      {"head request", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", "HEAD", BodyFraming::kNone, 0, 0, true},
      {"204", "HTTP/1.1 204 No Content\r\nContent-Length: 99\r\n\r\n", "GET", BodyFraming::kNone, 0, 0, true},
      {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", "GET", BodyFraming::kNone, 0, 0, true},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "GET", BodyFraming::kNone, 0,
       kHttpErrorBadContentLength, false},
      {"hex length", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", "GET", BodyFraming::kNone, 0,
       kHttpErrorBadContentLength, false},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "GET",
       BodyFraming::kNone, 0, kHttpErrorBadContentLength, false},
      {"overflowing length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "GET",
       BodyFraming::kNone, 0, kHttpErrorBadContentLength, false},
      {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", "GET", BodyFraming::kNone, 0,
       kHttpErrorBadContentLength, false},
      {"1.1 close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n", "GET",
       BodyFraming::kContentLength, 1, 0, false},
      {"1.0 plain", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n", "GET", BodyFraming::kContentLength, 1, 0, false},
      {"1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\n", "GET",
       BodyFraming::kContentLength, 1, 0, true},
  };
  for (const auto& c : cases) {
    auto response = head(c.head);
    ASSERT_TRUE(response->isHeaderComplete()) << c.name;
    auto decision = decideBodyFraming(*response, c.method);
    EXPECT_EQ(decision.errorCode, c.error) << c.name;
    if (c.error) continue;
    EXPECT_EQ(decision.framing, c.framing) << c.name;
    EXPECT_EQ(decision.contentLength, c.length) << c.name;
    EXPECT_EQ(responseAllowsConnectionReuse(*response, decision.framing), c.reusable) << c.name;
  }
}

struct Decoded {
  BodyDecoder::Status status;
  std::string body;
  std::size_t consumed;
  std::int64_t error;
};

Decoded decodeAll(BodyFramingDecision decision, const std::string& input, std::size_t step) {
  BodyDecoder decoder(decision);
  Decoded out{BodyDecoder::Status::kNeedMore, "", 0, 0};
  while (out.consumed < input.size() && out.status == BodyDecoder::Status::kNeedMore) {
    auto piece = std::string_view(input).substr(out.consumed, step);
    auto result = decoder.decode(piece, out.body);
    out.consumed += result.consumed;
    out.status = result.status;
    if (result.consumed < piece.size()) break;
  }
  out.error = decoder.errorCode();
  return out;
}

TEST(MessageFraming, DecodesChunkedBodiesInAnyPieces) {
  const std::string wire = "5;ext=1\r\nhello\r\n1\r\n \r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  for (std::size_t step : {1u, 2u, 3u, 7u, 1000u}) {
    auto decoded = decodeAll({BodyFraming::kChunked, 0, 0}, wire, step);
    EXPECT_EQ(decoded.status, BodyDecoder::Status::kComplete) << step;
    EXPECT_EQ(decoded.body, "hello 0123456789") << step;
    EXPECT_EQ(wire.substr(decoded.consumed), "NEXT") << step;
  }
}

TEST(MessageFraming, BadChunksAreErrors) {
  struct Case {
    const char* name;
    std::string wire;
  } cases[] = {
      {"not hex", "zz\r\nabc\r\n0\r\n\r\n"},
      {"empty size", "\r\nabc\r\n0\r\n\r\n"},
      {"overflowing size", "fffffffffffffffff\r\n"},
      {"size just past int64", "8000000000000000\r\n"},
      {"data longer than size", "3\r\nabcdef\r\n0\r\n\r\n"},
      {"endless chunk line", std::string(8192, '1')},
      {"endless trailers", "0\r\n" + std::string(20000, 'T')},
  };
  for (const auto& c : cases) {
    auto decoded = decodeAll({BodyFraming::kChunked, 0, 0}, c.wire, 5);
    EXPECT_EQ(decoded.status, BodyDecoder::Status::kError) << c.name;
    EXPECT_EQ(decoded.error, kHttpErrorBadChunk) << c.name;
  }
}

TEST(MessageFraming, EndOfConnectionCompletesOnlyCloseDelimitedBodies) {
  struct Case {
    const char* name;
    BodyFramingDecision decision;
    std::string wire;
    BodyDecoder::Status atClose;
  } cases[] = {
      {"until close", {BodyFraming::kUntilClose, 0, 0}, "anything", BodyDecoder::Status::kComplete},
      {"short length", {BodyFraming::kContentLength, 10, 0}, "abc", BodyDecoder::Status::kError},
      {"unterminated chunks", {BodyFraming::kChunked, 0, 0}, "3\r\nabc\r\n", BodyDecoder::Status::kError},
      {"missing last chunk crlf", {BodyFraming::kChunked, 0, 0}, "3\r\nabc", BodyDecoder::Status::kError},
  };
  for (const auto& c : cases) {
    BodyDecoder decoder(c.decision);
    std::string body;
    decoder.decode(c.wire, body);
    EXPECT_EQ(decoder.finishAtClose(), c.atClose) << c.name;
    if (c.atClose == BodyDecoder::Status::kError) {
      EXPECT_EQ(decoder.errorCode(), kHttpErrorTruncatedBody) << c.name;
    }
  }
}

TEST(MessageFraming, ContentLengthStopsAtTheAnnouncedLength) {
  auto decoded = decodeAll({BodyFraming::kContentLength, 4, 0}, "abcdEXTRA", 3);
  EXPECT_EQ(decoded.status, BodyDecoder::Status::kComplete);
  EXPECT_EQ(decoded.body, "abcd");
  EXPECT_EQ(decoded.consumed, 4u);
}

}  // namespace
}  // namespace platform::net
