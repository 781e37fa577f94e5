// MIME types by extension from a mime.types table, with the built-in
// fallback.

#include <gtest/gtest.h>

#include "platform/net/mime_types.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

TEST(MimeTypes, ReadsATableFile) {
  courier::testing::TempDir dir("courier-mime");
  const std::string path = dir.writeFile("mime.types",
                                         "# comment line\n"
                                         "text/html  html htm   # trailing comment\n"
                                         "image/png\tpng\n"
                                         "application/x-first  dup\n"
                                         "application/x-second dup\n"
                                         "no-slash   bad\n"
                                         "application/empty\n");
  const MimeTypes table = MimeTypes::fromFile(path);
  const struct {
    const char* path;
    std::optional<std::string> type;
  } cases[] = {
      {"index.html", "text/html"},
      {"/var/www/INDEX.HTM", "text/html"},
      {"dir.png/picture.PNG", "image/png"},
      {"x.dup", "application/x-first"},
      {"x.bad", std::nullopt},
      {"x.unknown", std::nullopt},
      {"noextension", std::nullopt},
      {"dir.png/noextension", std::nullopt},
      {".png", std::nullopt},
      {"trailing.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table.typeForPath(c.path), c.type) << c.path;
}

TEST(MimeTypes, FallsBackToTheBuiltInTable) {
  const MimeTypes table = MimeTypes::fromFile("/nonexistent/mime.types");
  EXPECT_EQ(table.typeForExtension("JPG"), "image/jpeg");
  EXPECT_EQ(table.typeForExtension("json"), "application/json");
  EXPECT_FALSE(table.typeForExtension("unknownext"));
}

TEST(MimeTypes, SystemTableAndOctetStreamDefault) {
  EXPECT_EQ(mimeTypeForPath("/tmp/photo.jpg"), "image/jpeg");
  EXPECT_EQ(mimeTypeForPath("/tmp/page.html"), "text/html");
  EXPECT_EQ(mimeTypeForPath("/tmp/blob.qqqzzz"), "application/octet-stream");
  EXPECT_EQ(mimeTypeForPath("/tmp/noextension"), "application/octet-stream");
}

}  // namespace
}  // namespace platform::net
