/*
 * Turns error names into errors of the search domain through two parallel tables. It also maps
 * platform URL error codes to those names and trims platform errors down to their domain, code and
 * description.
 */
#include "search/diru_search_errors.h"

#include "platform/net/stream_error.h"

namespace courier::search {

namespace net = platform::net;
using platform::base::Error;

const std::array<std::string_view, 14> kDIruSearchErrorNames = {
    "UNKNOWN_ERROR",   "INVALID_USER_SCODE",        "INVALID_USER_KEY", "SERVICE_NOT_EXIST",
    "SERVICE_RESPONSE_ERROR", "INSUFFICIENT_PRIVILEGES", "OVER_QUOTA",   "INVALID_PARAMS",
    "PROTOCOL_ERROR",  "TIMED_OUT",                 "CANNOT_FIND_HOST", "BAD_URL",
    "NOT_CONNECTED_TO_INTERNET", "CANNOT_CONNECT_TO_HOST"};

const std::array<std::string_view, 14> kDIruSearchErrorInfos = {
    "未知错误",         "安全码验证错误", "key非法或过期", "请求服务不存在", "请求服务响应错误",
    "无权限访问此服务", "请求超出配额",   "请求参数非法",  "协议解析错误",   "连接超时",
    "找不到主机",       "URL异常",        "连接异常",      "服务器连接失败"};

Error searchErrorWithInfo(const DIruText& name) {
  if (!name) return Error(kDIruSearchErrorDomain, DIruSearchError_UNKNOWN_ERROR);
  // A linear scan where index i gives code i + 1: "OVER_QUOTA" at index 6 gives code 7 with the
  // seventh description.
  for (std::size_t i = 0; i < kDIruSearchErrorNames.size(); ++i) {
    if (kDIruSearchErrorNames[i] == *name) {
      return Error(kDIruSearchErrorDomain, static_cast<std::int64_t>(i + 1), std::string(kDIruSearchErrorInfos[i]));
    }
  }
  return Error(kDIruSearchErrorDomain, DIruSearchError_UNKNOWN_ERROR, *name);
}

std::string_view searchErrorNameForURLError(const Error& error) {
  switch (error.code()) {
    case net::kNetworkErrorNotConnectedToInternet: return "NOT_CONNECTED_TO_INTERNET";
    case net::kNetworkErrorCannotFindHost: return "CANNOT_FIND_HOST";
    // Unsupported and bad URLs share one name; every code not listed maps to
    // CANNOT_CONNECT_TO_HOST.
    case net::kNetworkErrorUnsupportedURL:
    case net::kNetworkErrorBadURL: return "BAD_URL";
    case net::kNetworkErrorTimedOut: return "TIMED_OUT";
    default: return "CANNOT_CONNECT_TO_HOST";
  }
}

Error transportErrorFromPlatformError(const Error& error) {
  platform::base::Dictionary userInfo;
  // Every other userInfo entry is left behind; without a description, the error carries an empty
  // userInfo.
  if (const auto* description = error.userInfo().find(Error::LocalizedDescriptionKey)) {
    userInfo.set(Error::LocalizedDescriptionKey, *description);
  }
  return Error(error.domain(), error.code(), userInfo);
}

}  // namespace courier::search
