#pragma once

// The search client's errors: domain "DIruSearchErrorDomain", codes 1 to 14
// with their names (which a failed reply's header names in its info) and
// descriptions; and the URL error codes its transport reports. Pure
// functions: any thread.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/base/error.h"
#include "search/diru_values.h"

namespace courier::search {

inline constexpr const char* kDIruSearchErrorDomain = "DIruSearchErrorDomain";

enum DIruSearchErrorCode : std::int64_t {
  DIruSearchError_UNKNOWN_ERROR = 1,
  DIruSearchError_INVALID_USER_SCODE = 2,
  DIruSearchError_INVALID_USER_KEY = 3,
  DIruSearchError_SERVICE_NOT_EXIST = 4,
  DIruSearchError_SERVICE_RESPONSE_ERROR = 5,
  DIruSearchError_INSUFFICIENT_PRIVILEGES = 6,
  DIruSearchError_OVER_QUOTA = 7,
  DIruSearchError_INVALID_PARAMS = 8,
  DIruSearchError_PROTOCOL_ERROR = 9,
  DIruSearchError_TIMED_OUT = 10,
  DIruSearchError_CANNOT_FIND_HOST = 11,
  DIruSearchError_BAD_URL = 12,
  DIruSearchError_NOT_CONNECTED_TO_INTERNET = 13,
  DIruSearchError_CANNOT_CONNECT_TO_HOST = 14,
};

// Entry i is the name and the description of code i + 1.
extern const std::array<std::string_view, 14> kDIruSearchErrorNames;
extern const std::array<std::string_view, 14> kDIruSearchErrorInfos;

// The error a name stands for: its code and description when the table
// holds the name; otherwise code 1 with the name itself as description (no
// description at all for a nil name).
platform::base::Error searchErrorWithInfo(const DIruText& name);

// The name of the search error a transport failure (platform URL error
// codes, platform/net/stream_error.h) maps to, by its code.
std::string_view searchErrorNameForURLError(const platform::base::Error& error);

// A platform failure as the transport reports it: the same domain and code
// with only the description kept.
platform::base::Error transportErrorFromPlatformError(const platform::base::Error& error);

}  // namespace courier::search
