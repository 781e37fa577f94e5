/*
 * Maps file extensions to MIME types. A table is parsed from a mime.types file, or built from the
 * fixed list when the file cannot be read or yields no entries. The shared system table is built
 * once and queried by extension or by path. Keys are stored lowercased, and lookups lowercase
 * their input.
 */
#include "platform/net/mime_types.h"

#include <fstream>
#include <sstream>

#include "platform/base/strings.h"

namespace platform::net {
namespace {

constexpr const char* kSystemTable = "/etc/mime.types";

// Used when the system table is missing: the types this application and
// its servers actually exchange.
constexpr struct {
  const char* extension;
  const char* type;
} kBuiltIn[] = {
    {"html", "text/html"},        {"htm", "text/html"},          {"txt", "text/plain"},
    {"css", "text/css"},          {"csv", "text/csv"},           {"xml", "application/xml"},
    {"js", "application/javascript"}, {"json", "application/json"}, {"pdf", "application/pdf"},
    {"zip", "application/zip"},   {"gz", "application/gzip"},    {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
    {"bmp", "image/bmp"},         {"webp", "image/webp"},        {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"}, {"mp3", "audio/mpeg"},  {"wav", "audio/x-wav"},
    {"mp4", "video/mp4"},         {"mov", "video/quicktime"},    {"plist", "application/x-plist"},
};

}  // namespace

const MimeTypes& MimeTypes::system() {
  // Allocated and never deleted, so it stays valid for callers running during exit; static
  // initialisation happens once.
  static const MimeTypes* table = new MimeTypes(fromFile(kSystemTable));
  return *table;
}

MimeTypes MimeTypes::builtIn() {
  MimeTypes table;
  for (const auto& item : kBuiltIn) table.byExtension_.emplace(item.extension, item.type);
  return table;
}

MimeTypes MimeTypes::fromFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return builtIn();
  MimeTypes table;
  std::string line;
  while (std::getline(file, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type;
    // A line whose first word has no '/' is not a type line and is skipped whole.
    if (!(words >> type) || type.find('/') == std::string::npos) continue;
    std::string extension;
    while (words >> extension) {
      // The first line naming an extension wins, as the file's readers agree.
      table.byExtension_.emplace(base::asciiToLower(extension), type);
    }
  }
  // A readable file with no usable lines counts as missing.
  if (table.byExtension_.empty()) return builtIn();
  return table;
}

std::optional<std::string> MimeTypes::typeForExtension(std::string_view extension) const {
  if (extension.empty()) return std::nullopt;
  auto it = byExtension_.find(base::asciiToLower(extension));
  if (it == byExtension_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MimeTypes::typeForPath(std::string_view path) const {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // "archive." and ".profile" have no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return typeForExtension(name.substr(dot + 1));
}

std::string mimeTypeForPath(std::string_view path) {
  // Paths without a known extension fall back to the generic binary type.
  return MimeTypes::system().typeForPath(path).value_or("application/octet-stream");
}

}  // namespace platform::net
