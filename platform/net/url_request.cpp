/*
 * Builds request header lists and parses a received HTTP head into a URLResponse. Header names are
 * matched without letter case throughout. The constructor pulls the length, media type and charset
 * out of the raw head once, so the accessors only return stored values.
 */
#include "platform/net/url_request.h"

#include <algorithm>

namespace platform::net {

namespace {

// Strips only spaces and tabs at both ends; other whitespace stays.
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

URLRequest::URLRequest(base::Url url, double timeoutInterval) : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}

// Only the first field whose name matches is replaced; the stored name keeps the letter case it
// was first added with.
void URLRequest::setValueForHTTPHeaderField(std::string_view value, std::string_view name) {
  auto found = std::find_if(headers_.begin(), headers_.end(),
                            [&](const HttpHeaderField& f) { return equalsIgnoringCase(f.name, name); });
  if (found != headers_.end()) {
    found->value = std::string(value);
  } else {
    headers_.push_back({std::string(name), std::string(value)});
  }
}

void URLRequest::addValueForHTTPHeaderField(std::string_view value, std::string_view name) {
  auto found = std::find_if(headers_.begin(), headers_.end(),
                            [&](const HttpHeaderField& f) { return equalsIgnoringCase(f.name, name); });
  if (found != headers_.end()) {
    // Appends to the existing value, so adding "b" to a field holding "a" leaves one field reading
    // "a, b".
    found->value += ", " + std::string(value);
  } else {
    headers_.push_back({std::string(name), std::string(value)});
  }
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view name) const {
  for (const auto& field : headers_) {
    if (equalsIgnoringCase(field.name, name)) return field.value;
  }
  return std::nullopt;
}

URLResponse::URLResponse(base::Url url, const HttpMessage& head)
    : url_(std::move(url)), statusCode_(head.responseStatusCode()), headers_(head.allHeaderFields()) {
  if (auto length = head.headerFieldValue("Content-Length")) {
    std::string text = trimmed(*length);
    // Fewer than 19 digits keeps std::stoll within range, since 18 nines are below the int64
    // maximum. A sign, a space inside the number or a longer value leaves the length at -1.
    if (!text.empty() && text.size() < 19 && std::all_of(text.begin(), text.end(), ::isdigit)) {
      expectedContentLength_ = std::stoll(text);
    }
  }
  if (auto type = head.headerFieldValue("Content-Type")) {
    std::string_view rest(*type);
    auto semicolon = rest.find(';');
    // The media type is whatever precedes the first ';'. For "Text/HTML; Charset=\"UTF-8\"" this
    // gives "text/html", and the loop below sets the encoding name to "utf-8".
    mimeType_ = lowered(trimmed(rest.substr(0, semicolon)));
    while (semicolon != std::string_view::npos) {
      rest.remove_prefix(semicolon + 1);
      semicolon = rest.find(';');
      std::string parameter = trimmed(rest.substr(0, semicolon));
      auto equals = parameter.find('=');
      // Parameters without '=' are skipped. If charset appears more than once, the last one wins.
      if (equals != std::string::npos && lowered(trimmed(parameter.substr(0, equals))) == "charset") {
        std::string value = trimmed(parameter.substr(equals + 1));
        // Only a value quoted at both ends loses its quotes; a lone quote stays in the value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        textEncodingName_ = lowered(value);
      }
    }
  }
}

std::optional<std::string> URLResponse::valueForHTTPHeaderField(std::string_view name) const {
  for (const auto& field : headers_) {
    if (equalsIgnoringCase(field.name, name)) return field.value;
  }
  return std::nullopt;
}

}  // namespace platform::net
