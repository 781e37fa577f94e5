#pragma once

// zlib and gzip compression of the map services' payloads (the statistics
// header, the usage-log body). Empty input comes back unchanged; a stream
// that does not end cleanly inflates to nullopt. Pure functions: any thread.

#include <optional>

#include "platform/base/value.h"

namespace courier::map {

std::optional<platform::base::Bytes> DZZlibDeflate(const platform::base::Bytes& data);
// gzip wrapper (window bits 31), default level, memory level 8.
std::optional<platform::base::Bytes> DZGZipDeflate(const platform::base::Bytes& data);
std::optional<platform::base::Bytes> DZZlibInflate(const platform::base::Bytes& data);
// gzip or zlib, the header detected (window bits 47).
std::optional<platform::base::Bytes> DZGZipInflate(const platform::base::Bytes& data);

}  // namespace courier::map
