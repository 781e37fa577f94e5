#pragma once

// Small value types shared by the engine's headers.

#include <map>
#include <string>
#include <string_view>

namespace courier::http {

// Orders header names without regard to letter case, as HTTP compares them.
struct NKCaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// Response header fields: one value per name (repeated fields joined with
// ", "), looked up without letter case.
using NKHeaderDictionary = std::map<std::string, std::string, NKCaseInsensitiveLess>;

// Request headers as the caller adds them: names compared exactly.
using NKRequestHeaders = std::map<std::string, std::string, std::less<>>;

}  // namespace courier::http
