#pragma once

// The file-to-file loop shared by the compressor and the decompressor:
// create the destination, read the source in fixed chunks, convert each
// chunk, write what it yields, and let the converter complete its stream
// when the source ends. Internal to the engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/error.h"

namespace courier::http::detail {

struct ZlibFileConversionTexts {
  const char* createFailed;   // "%s ... %s": source, destination
  const char* sourceMissing;  // "%s": source
  const char* readFailed;     // "%s": source
  const char* writeFailed;    // "%s ... %s": source, destination
};

struct ZlibFileConverter {
  // Converts one chunk (isLast when the source ended with a short read);
  // nullopt with *error on failure.
  std::function<std::optional<std::string>(const std::uint8_t*, std::size_t, bool isLast,
                                           platform::base::Error* error)>
      convertChunk;
  // Called once the source is exhausted: the bytes that complete the
  // stream (empty when it is already complete), or nullopt with *error.
  std::function<std::optional<std::string>(platform::base::Error* error)> finish;
  // Ends the converter's stream; an error when that fails.
  std::function<std::optional<platform::base::Error>()> close;
};

bool convertFile(const std::string& sourcePath, const std::string& destinationPath,
                 std::size_t chunkSize, const ZlibFileConversionTexts& texts,
                 const ZlibFileConverter& converter, platform::base::Error* error);

}  // namespace courier::http::detail
