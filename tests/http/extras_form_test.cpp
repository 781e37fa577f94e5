// Form posts as the peer receives them: URL-encoded and multipart bodies
// byte for byte, part headers and their escaping, set and add, file parts
// from disk and from bytes, encodings, and the caller's own Content-Type.

#include <gtest/gtest.h>

#include "http/nk_form_data_request.h"
#include "tests/http/extras_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;
using platform::base::Encoding;
using platform::base::Value;

// SetUp routes POST /form to a 200 reply with body "ok", and form() builds a form request aimed at
// that route.
class ExtrasFormTest : public ExtrasTest {
 protected:
  void SetUp() override {
    ExtrasTest::SetUp();
    scripted().setRoute("POST /form", {ScriptStep::send(rawHttpResponse(200, {}, "ok"))});
  }
  std::shared_ptr<NKFormDataRequest> form() { return NKFormDataRequest::requestWithURL(url(scripted().url("/form"))); }

  // Sends the request and returns what the peer received.
  std::string send(const std::shared_ptr<NKFormDataRequest>& request) {
    // Runs the request to completion, then takes exactly one captured request. On a mismatch it
    // returns an empty string, so later checks fail instead of reading past the vector.
    request->startSynchronous();
    EXPECT_FALSE(request->error()) << request->error()->description();
    auto requests = captured(1);
    EXPECT_EQ(1u, requests.size());
    return requests.empty() ? std::string() : requests.back().raw;
  }

  // Takes everything after "boundary=" (9 characters) in Content-Type, so the boundary must be the
  // header's last parameter. A missing header or parameter gives an empty string.
  static std::string boundaryOf(const std::string& raw) {
    auto type = headerValue(raw, "Content-Type").value_or("");
    auto at = type.find("boundary=");
    return at == std::string::npos ? std::string() : type.substr(at + 9);
  }
};

TEST_F(ExtrasFormTest, URLEncodedFields) {
  auto request = form();
  // addPostValue takes the value first and the key second, so this sends a=1.
  request->addPostValue("1", "a");
  request->addPostValue("two words", "b");
  request->addPostValue(Value(42), "n");
  std::string raw = send(request);
  EXPECT_EQ("POST /form HTTP/1.1", requestLine(raw));
  EXPECT_EQ("application/x-www-form-urlencoded; charset=utf-8", headerValue(raw, "Content-Type"));
  // Spaces become %20, not '+', Value(42) is written as 42, and fields keep their insertion order.
  EXPECT_EQ("a=1&b=two%20words&n=42", bodyOf(raw));
  EXPECT_EQ(NKURLEncodedPostFormat, request->postFormat());
}

TEST_F(ExtrasFormTest, EscapingOfKeysAndValues) {
  struct Case {
    const char* name;
    std::string text;
    Encoding encoding;
    std::string escaped;
  } cases[] = {
      {"reserved", ":/?#[]@!$&'()*+,;=", Encoding::UTF8, "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {"unsafe", " \"<>%{}|\\^~`", Encoding::UTF8, "%20%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"},
      {"kept", "AZaz09-._", Encoding::UTF8, "AZaz09-._"},
      {"utf-8", "\xE4\xB8\xAD", Encoding::UTF8, "%E4%B8%AD"},
      {"latin-1", "\xC3\xA9", Encoding::ISOLatin1, "%E9"},
      {"unencodable", "\xE4\xB8\xAD", Encoding::ISOLatin1, ""},
  };
  // One request serves every case; only its string encoding changes between calls. Only letters,
  // digits and -._ pass unescaped, and even ~ is escaped. Latin-1 converts before escaping, so
  // UTF-8 é (C3 A9) becomes %E9. Text the encoding cannot hold escapes to an empty string.
  auto request = form();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request->setStringEncoding(c.encoding);
    EXPECT_EQ(c.escaped, request->encodeURL(c.text));
  }
}

TEST_F(ExtrasFormTest, SetLeavesOneEntryAtTheEnd) {
  auto request = form();
  for (const char* value : {"1", "2", "3"}) request->addPostValue(value, "k");
  request->addPostValue("x", "other");
  // setPostValue drops every earlier "k" entry and appends one, so "other" now comes first. An
  // entry with no key is not added.
  request->setPostValue("final", "k");
  request->addPostValue("ignored", std::nullopt);
  auto fields = *request->postData();
  ASSERT_EQ(2u, fields.size());
  EXPECT_EQ("other", fields[0].key);
  EXPECT_EQ("k", fields[1].key);
  EXPECT_EQ("final", fields[1].value);

  request->addData("a", "f");
  request->addData("b", "f");
  // setData likewise replaces both "f" entries with one, keeping its file name and content type.
  request->setData("c", "name.bin", "application/x-test", "f");
  auto files = *request->fileData();
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ("c", files[0].data);
  EXPECT_EQ("name.bin", files[0].fileName);
  EXPECT_EQ("application/x-test", files[0].contentType);
}

TEST_F(ExtrasFormTest, MultipartBodyIsExact) {
  courier::testing::TempDir dir("courier-form");
  std::string picture = dir.writeFile("photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
  std::string notes = dir.writeFile("notes.txt", "line one\r\nline two");

  struct Case {
    const char* name;
    bool fields;
    bool files;
  } cases[] = {{"fields only", true, false}, {"files only", false, true}, {"fields and files", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before each case so the count marks where this case's requests begin among the peer's
    // captured requests.
    capturedBefore_ = scripted().capturedRequests().size();
    auto request = form();
    if (c.fields) {
      request->addPostValue("Zhang San", "name");
      request->addPostValue("\xE5\xBF\xAB\xE9\x80\x92", "note");
    }
    if (c.files) {
      request->addFile(picture, "avatar");
      request->addFile(notes, "notes.text", std::nullopt, "doc");
      request->addData("raw bytes", "blob");
    }
    // Adding a file switches the form to multipart on its own; fields alone need the format set.
    if (!c.files) request->setPostFormat(NKMultipartFormDataPostFormat);
    std::string raw = send(request);
    std::string boundary = boundaryOf(raw);
    ASSERT_EQ(0u, boundary.find("0xKhTmLbOuNdArY-"));
    // The boundary is the fixed 16-character prefix followed by 36 more characters.
    EXPECT_EQ(16u + 36u, boundary.size());
    EXPECT_EQ("multipart/form-data; charset=utf-8; boundary=" + boundary, headerValue(raw, "Content-Type"));

    const std::string separator = "\r\n--" + boundary + "\r\n";
    std::vector<std::string> parts;
    if (c.fields) {
      parts.push_back("Content-Disposition: form-data; name=\"name\"\r\n\r\nZhang San");
      parts.push_back("Content-Disposition: form-data; name=\"note\"\r\n\r\n\xE5\xBF\xAB\xE9\x80\x92");
    }
    // File parts carry the file name from disk unless one is given, and a content type per file
    // (image/png, text/plain). Bytes added without a name get filename "file" and
    // application/octet-stream.
    if (c.files) {
      parts.push_back("Content-Disposition: form-data; name=\"avatar\"; filename=\"photo.png\"\r\n"
                      "Content-Type: image/png\r\n\r\n" + courier::testing::readFile(picture));
      parts.push_back("Content-Disposition: form-data; name=\"doc\"; filename=\"notes.text\"\r\n"
                      "Content-Type: text/plain\r\n\r\nline one\r\nline two");
      parts.push_back("Content-Disposition: form-data; name=\"blob\"; filename=\"file\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\nraw bytes");
    }
    // With boundary B and two parts the body is "--B\r\n" + p1 + "\r\n--B\r\n" + p2 +
    // "\r\n--B--\r\n": parts are joined by the delimiter, and the closing delimiter ends with "--"
    // and CRLF.
    std::string expected = "--" + boundary + "\r\n";
    for (std::size_t i = 0; i < parts.size(); ++i) expected += parts[i] + (i + 1 < parts.size() ? separator : "");
    expected += "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(expected, bodyOf(raw));
    // Content-Length must equal the exact built body, not an estimate.
    EXPECT_EQ(std::to_string(expected.size()), headerValue(raw, "Content-Length"));
    EXPECT_EQ(NKMultipartFormDataPostFormat, request->postFormat());
  }
}

TEST_F(ExtrasFormTest, NamesCannotBreakOutOfTheirQuotes) {
  auto request = form();
  request->setPostFormat(NKMultipartFormDataPostFormat);
  request->addPostValue("v", "a\"b");
  request->addData("d", "evil\"; name=\"x.txt", std::nullopt, "file");
  std::string body = bodyOf(send(request));
  // A double quote in a field or file name is written as %22, so it cannot close the quoted
  // parameter and start its own.
  EXPECT_NE(std::string::npos, body.find("name=\"a%22b\"\r\n"));
  EXPECT_NE(std::string::npos, body.find("filename=\"evil%22; name=%22x.txt\"\r\n"));

  struct Case {
    const char* name;
    std::function<void(NKFormDataRequest&)> add;
  } refused[] = {
      {"field name", [](NKFormDataRequest& r) { r.addPostValue("v", "a\r\nInjected: 1"); }},
      {"data key", [](NKFormDataRequest& r) { r.addData("d", "k\n"); }},
      {"file name", [](NKFormDataRequest& r) { r.addData("d", "x\r.txt", std::nullopt, "k"); }},
  };
  // A CR or LF in any name is refused when added. The request records a build error and keeps no
  // field or file, whether its list is empty or absent.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto bad = form();
    c.add(*bad);
    ASSERT_TRUE(bad->error());
    EXPECT_EQ(NKInternalErrorWhileBuildingRequestType, bad->error()->code());
    EXPECT_FALSE(bad->postData() && !bad->postData()->empty());
    EXPECT_FALSE(bad->fileData() && !bad->fileData()->empty());
  }
}

TEST_F(ExtrasFormTest, CallersContentTypeIsKept) {
  struct Case {
    const char* name;
    const char* header;
    bool multipart;
    bool kept;
  } cases[] = {
      {"url-encoded", "Content-Type", false, true},
      {"multipart", "Content-Type", true, true},
      {"other letter case", "content-type", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capturedBefore_ = scripted().capturedRequests().size();
    auto request = form();
    request->addRequestHeader(c.header, "application/x-custom");
    request->addPostValue("1", "a");
    if (c.multipart) request->setPostFormat(NKMultipartFormDataPostFormat);
    // Only the exact spelling "Content-Type" counts as the caller's header; lowercase does not.
    EXPECT_EQ(!c.kept, !request->isHeaderContainsContentType());
    // buildPostBody is called directly so headers can be read without sending. In the lowercase
    // case the form sets its own url-encoded type under "Content-Type".
    request->buildPostBody();
    auto headers = request->requestHeaders();
    if (c.kept) {
      EXPECT_EQ("application/x-custom", headers["Content-Type"]);
    } else {
      EXPECT_EQ("application/x-www-form-urlencoded; charset=utf-8", headers["Content-Type"]);
    }
  }
}

TEST_F(ExtrasFormTest, EmptyFormSendsTheCoresBody) {
  auto request = form();
  // With no fields or files, the bytes appended directly go out unchanged.
  request->appendPostData("already here");
  EXPECT_EQ("already here", bodyOf(send(request)));

  capturedBefore_ = scripted().capturedRequests().size();
  auto latin = form();
  latin->setStringEncoding(Encoding::ISOLatin1);
  // The key holds UTF-8 é; under Latin-1 it is sent as %E9, and the charset in Content-Type
  // follows the encoding.
  latin->addPostValue("caf\xC3\xA9", "w");
  std::string raw = send(latin);
  EXPECT_EQ("w=caf%E9", bodyOf(raw));
  EXPECT_EQ("application/x-www-form-urlencoded; charset=iso-8859-1", headerValue(raw, "Content-Type"));
}

TEST_F(ExtrasFormTest, MissingFileFailsTheRequest) {
  auto request = form();
  // A missing file fails the request at once, naming the path in the message, yet the entry is
  // still recorded.
  request->addFile("/no/such/file.txt", "doc");
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKInternalErrorWhileBuildingRequestType, request->error()->code());
  EXPECT_EQ("No file exists at /no/such/file.txt", request->error()->localizedDescription());
  ASSERT_TRUE(request->fileData());
  EXPECT_EQ(1u, request->fileData()->size());
}

TEST_F(ExtrasFormTest, CopyKeepsTheForm) {
  auto request = form();
  request->addPostValue("1", "a");
  request->addData("bytes", "f");
  request->setStringEncoding(Encoding::ISOLatin1);
  request->setTimeOutSeconds(7);
  // copy() returns the base request type, hence the cast. The copy keeps fields, files, encoding,
  // method, timeout and URL.
  auto copy = std::dynamic_pointer_cast<NKFormDataRequest>(request->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(1u, copy->postData()->size());
  EXPECT_EQ(1u, copy->fileData()->size());
  EXPECT_EQ(Encoding::ISOLatin1, copy->stringEncoding());
  EXPECT_EQ("POST", copy->requestMethod());
  EXPECT_EQ(7, copy->timeOutSeconds());
  EXPECT_EQ(request->url(), copy->url());
}

// A body sent compressed reaches the peer, once inflated there, as exactly
// the form the request built.
TEST_F(ExtrasFormTest, CompressedBodyInflatesToTheSameBytes) {
  courier::testing::TempDir dir("courier-form");
  std::string content;
  while (content.size() < 3 * 262144) content += patternBytes(64, static_cast<unsigned>(content.size() % 5)) + "parcel\n";
  content.resize(3 * 262144);  // a whole number of file chunks
  std::string large = dir.writeFile("large.bin", content);
  struct Case {
    const char* name;
    bool fromDisk;
  } cases[] = {{"in memory", false}, {"streamed from disk", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer inflates the gzip body, echoes it back and names the encoding it saw in
    // X-Body-Encoding.
    auto request = NKFormDataRequest::requestWithURL(url(inflatingURL("/upload")));
    request->setShouldCompressRequestBody(true);
    request->addPostValue("v", "k");
    if (c.fromDisk) {
      request->addFile(large, "big");
    } else {
      request->addData(content, "big");
    }
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->description();
    ASSERT_EQ(200, request->responseStatusCode()) << request->responseData().value_or("");
    EXPECT_EQ("gzip", request->responseHeaders()->at("X-Body-Encoding"));
    std::string echoed = request->responseData().value_or("");
    // The echo starts with "--" and the boundary up to the first CRLF, so the boundary is read
    // from it.
    std::string boundary = echoed.substr(2, echoed.find("\r\n") - 2);
    std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--" +
                           boundary + "\r\nContent-Disposition: form-data; name=\"big\"; filename=\"" +
                           (c.fromDisk ? "large.bin" : "file") + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                           content + "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(echoed == expected) << "echoed " << echoed.size() << " bytes, expected " << expected.size();
    // The length sent stays below the inflated form's size, which shows the body went out
    // compressed.
    EXPECT_LT(request->postLength(), expected.size());
  }
}

}  // namespace
}  // namespace courier::http::testing
