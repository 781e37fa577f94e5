// The gzip compressor and decompressor: round trips, chunk sizes down to one
// byte, file conversion at chunk boundaries (checked by the gzip program),
// corrupt and truncated input.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>

#include "http/nk_data_compressor.h"
#include "http/nk_data_decompressor.h"
#include "http/nk_gzip_body_codec.h"
#include "http/nk_http_request_errors.h"
#include "tests/support/temp_dir.h"

namespace courier::http {
namespace {

using platform::base::Error;
using courier::testing::TempDir;

// Deterministic for a seed: draws one of the eight words per step until size is reached, then
// trims to exactly size bytes.
std::string mixedText(std::size_t size, unsigned seed = 7) {
  // Compressible but not trivial: words from a small vocabulary.
  static const char* words[] = {"parcel ", "cabinet ", "courier ", "box ", "pickup ", "\n", "1234 ", "GZIP "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += words[random() % 8];
  text.resize(size);
  return text;
}

// Keeps the low byte of each mt19937 draw. The seed makes the output repeatable, and such bytes
// barely compress.
std::string randomBytes(std::size_t size, unsigned seed = 3) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Produces zlib framing (2-byte header, Adler-32 trailer) rather than gzip. The buffer is sized
// with compressBound and shrunk to the length compress2 writes back.
std::string zlibWrapped(const std::string& input) {
  uLongf length = compressBound(input.size());
  std::string output(length, '\0');
  compress2(reinterpret_cast<Bytef*>(output.data()), &length, reinterpret_cast<const Bytef*>(input.data()),
            input.size(), Z_DEFAULT_COMPRESSION);
  output.resize(length);
  return output;
}

// Runs a shell-free command line through system() only with fixed arguments
// built here from temporary paths.
int runTool(const std::string& commandLine) {
  // Returns the command's exit status, or -1 if it did not exit normally, for example when killed
  // by a signal.
  int status = std::system(commandLine.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExtrasGzipTest, EmptyInputYieldsNothingAndNoError) {
  // Code 99 lets the test see that empty input returns no value and leaves the error untouched.
  Error error(NKHTTPRequestErrorDomain, 99, "untouched");
  EXPECT_FALSE(NKDataCompressor::compressData("", &error));
  EXPECT_FALSE(NKDataDecompressor::uncompressData("", &error));
  EXPECT_EQ(error.code(), 99);
  auto compressor = NKDataCompressor::compressor();
  EXPECT_FALSE(compressor->compressBytes("", &error, false));
  EXPECT_EQ(error.code(), 99);
}

TEST(ExtrasGzipTest, RoundTripsGzipAndZlibFraming) {
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"one byte", "x"},
      {"text", mixedText(100000)},
      {"random", randomBytes(70000)},
      {"zeros", std::string(3 << 20, '\0')},
  };
  // 3 << 20 zeros (3 MiB) compress to very little and expand far beyond a first output buffer.
  // 0x1f 0x8b is the gzip magic number. The decompressor must also accept zlib-framed input from
  // zlibWrapped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    auto compressed = NKDataCompressor::compressData(c.input, &error);
    ASSERT_TRUE(compressed) << error.description();
    ASSERT_GE(compressed->size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>((*compressed)[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>((*compressed)[1]), 0x8b);
    auto expanded = NKDataDecompressor::uncompressData(*compressed, &error);
    ASSERT_TRUE(expanded) << error.description();
    EXPECT_EQ(*expanded, c.input);
    auto fromZlib = NKDataDecompressor::uncompressData(zlibWrapped(c.input), &error);
    ASSERT_TRUE(fromZlib) << error.description();
    EXPECT_EQ(*fromZlib, c.input);
  }
}

// Throttled reads hand the engine bodies in pieces as small as one byte: the
// output buffer must still grow, and output owed for consumed input must not
// wait for the next piece.
TEST(ExtrasGzipTest, StreamsInPiecesOfAnySize) {
  const std::string input = mixedText(200000) + std::string(300000, 'z');
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    auto compressor = NKDataCompressor::compressor();
    std::string compressed;
    Error error;
    // Only the final piece passes last = true, which ends the gzip member; earlier pieces may
    // yield empty output.
    for (std::size_t at = 0; at < input.size(); at += piece) {
      std::size_t length = std::min(piece, input.size() - at);
      bool last = at + length == input.size();
      auto out = compressor->compressBytes(reinterpret_cast<const std::uint8_t*>(input.data() + at), length,
                                           &error, last);
      ASSERT_TRUE(out) << error.description();
      compressed += *out;
    }
    EXPECT_TRUE(compressor->streamFinished());

    auto decompressor = NKDataDecompressor::decompressor();
    std::string expanded;
    // The compressed stream is fed back in the same piece size; streamEnded turns true only once
    // the trailer has been read.
    for (std::size_t at = 0; at < compressed.size(); at += piece) {
      std::size_t length = std::min(piece, compressed.size() - at);
      auto out = decompressor->uncompressBytes(reinterpret_cast<const std::uint8_t*>(compressed.data() + at),
                                               length, &error);
      ASSERT_TRUE(out) << error.description();
      expanded += *out;
    }
    EXPECT_TRUE(decompressor->streamEnded());
    EXPECT_EQ(expanded, input);
  }
}

TEST(ExtrasGzipTest, ClosingTwiceIsHarmless) {
  auto compressor = NKDataCompressor::compressor();
  EXPECT_TRUE(compressor->streamReady());
  // closeStream returns no error both times, and streamReady goes false after the first close. The
  // decompressor is closed twice without ever being used.
  EXPECT_FALSE(compressor->closeStream());
  EXPECT_FALSE(compressor->streamReady());
  EXPECT_FALSE(compressor->closeStream());
  auto decompressor = NKDataDecompressor::decompressor();
  EXPECT_FALSE(decompressor->closeStream());
  EXPECT_FALSE(decompressor->closeStream());
}

TEST(ExtrasGzipTest, BadInputIsACompressionError) {
  // Bytes 20 and 21 lie past the minimum 10-byte gzip header, inside the deflate data. size - 6
  // falls in the CRC-32 of the 8-byte trailer (CRC-32 then length).
  const std::string good = *NKDataCompressor::compressData(mixedText(50000), nullptr);
  std::string corrupt = good;
  corrupt[20] = static_cast<char>(corrupt[20] ^ 0x55);
  corrupt[21] = static_cast<char>(corrupt[21] ^ 0xAA);
  std::string badChecksum = good;
  badChecksum[badChecksum.size() - 6] = static_cast<char>(badChecksum[badChecksum.size() - 6] ^ 1);
  struct Case {
    const char* name;
    std::string data;
    const char* text;
  } cases[] = {
      {"not compressed", "hello, this is plain text", "Decompression of data failed with code -3"},
      {"corrupt block", corrupt, "Decompression of data failed with code -3"},
      {"bad checksum", badChecksum, "Decompression of data failed with code -3"},
      {"truncated", good.substr(0, good.size() / 2), "Decompression of data failed with code -5"},
      {"trailer missing", good.substr(0, good.size() - 4), "Decompression of data failed with code -5"},
  };
  // -3 is zlib's Z_DATA_ERROR, for bad data or a bad checksum. -5 is Z_BUF_ERROR, for input that
  // ends before the stream does. Both arrive under NKCompressionError.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(NKDataDecompressor::uncompressData(c.data, &error));
    EXPECT_EQ(error.domain(), NKHTTPRequestErrorDomain);
    EXPECT_EQ(error.code(), NKCompressionError);
    EXPECT_EQ(error.localizedDescription(), c.text);
  }
}

TEST(ExtrasGzipTest, StreamingInflaterReportsATruncatedBody) {
  const std::string good = *NKDataCompressor::compressData(mixedText(30000), nullptr);
  NKGzipBodyCodec codec;
  auto complete = codec.makeInflater();
  auto* completeInflater = static_cast<NKGzipStreamInflater*>(complete.get());
  ASSERT_TRUE(complete->uncompressBytes(reinterpret_cast<const std::uint8_t*>(good.data()), good.size()).ok());
  // finish reports no error once the whole member, trailer included, has been read.
  EXPECT_FALSE(completeInflater->finish());

  auto cut = codec.makeInflater();
  auto* cutInflater = static_cast<NKGzipStreamInflater*>(cut.get());
  // Cutting 10 bytes removes the 8-byte trailer and some deflate data. uncompressBytes still
  // succeeds because more input could follow, so only finish reports the cut.
  auto partial = cut->uncompressBytes(reinterpret_cast<const std::uint8_t*>(good.data()), good.size() - 10);
  ASSERT_TRUE(partial.ok());
  auto error = cutInflater->finish();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NKCompressionError);
  EXPECT_FALSE(codec.uncompressData(good.substr(0, good.size() - 10)).ok());
}

// Damaged bodies (flipped bytes, cuts, junk) in pieces of any size: every
// outcome is output or a code-11 error, never a crash, and nothing damaged
// passes as a complete stream with other content.
TEST(ExtrasGzipTest, DamagedStreamsNeverPassAsComplete) {
  const std::string input = mixedText(40000);
  const std::string good = *NKDataCompressor::compressData(input, nullptr);
  std::mt19937 random(2024);
  // The fixed seed gives every run the same 400 damaged inputs. round % 4 cycles through flips,
  // truncation, insertion and pure noise.
  for (int round = 0; round < 400; ++round) {
    std::string damaged = good;
    switch (round % 4) {
      case 0:
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
          // XOR with 1..255 is never zero, so each flip changes its byte; two flips can still hit
          // the same byte.
          damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        }
        break;
      case 1:
        // The result can be empty, in which case nothing is fed and the stream never ends.
        damaged.resize(random() % damaged.size());
        break;
      case 2:
        damaged.insert(random() % damaged.size(), randomBytes(1 + random() % 64, static_cast<unsigned>(round)));
        break;
      default:
        damaged = randomBytes(1 + random() % 4096, static_cast<unsigned>(round));
        break;
    }
    auto decompressor = NKDataDecompressor::decompressor();
    std::string output;
    bool failed = false;
    // The piece size (1..700) is drawn once per round, and feeding stops at the first error.
    const std::size_t piece = 1 + random() % 700;
    for (std::size_t at = 0; at < damaged.size() && !failed; at += piece) {
      Error error;
      auto out = decompressor->uncompressBytes(reinterpret_cast<const std::uint8_t*>(damaged.data() + at),
                                               std::min(piece, damaged.size() - at), &error);
      if (!out) {
        failed = true;
        EXPECT_EQ(NKCompressionError, error.code());
      } else {
        output += *out;
      }
    }
    // Damage may go unnoticed only if the output equals the input. A stream that has not ended is
    // merely incomplete and is not compared.
    if (!failed && decompressor->streamEnded()) {
      EXPECT_EQ(input, output) << "round " << round;
    }
  }
}

TEST(ExtrasGzipTest, BytesAfterTheStreamEndAreIgnored) {
  const std::string input = mixedText(1000);
  // Bytes after the gzip trailer are not read as a second member.
  std::string data = *NKDataCompressor::compressData(input, nullptr) + "trailing junk";
  Error error;
  auto expanded = NKDataDecompressor::uncompressData(data, &error);
  ASSERT_TRUE(expanded) << error.description();
  EXPECT_EQ(*expanded, input);
}

// Sizes around the 262,144-byte chunk: an exact multiple ends the read loop
// on an empty read, which must still finish the gzip member.
TEST(ExtrasGzipTest, FilesAtChunkBoundariesBecomeOneCompleteGzipMember) {
  TempDir dir("courier-gzip");
  const std::size_t chunk = NKDataCompressor::kFileChunkSize;
  // Covers an empty file, a small one, one byte either side of a chunk, and one and two whole
  // chunks. The seed changes with size, so each source differs.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, chunk - 1, chunk, chunk + 1, 2 * chunk}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string source = dir.writeFile("source-" + std::to_string(size), mixedText(size, static_cast<unsigned>(size)));
    std::string packed = dir.file("packed-" + std::to_string(size) + ".gz");
    Error error;
    ASSERT_TRUE(NKDataCompressor::compressDataFromFile(source, packed, &error)) << error.description();
    // gzip -t verifies the member and its trailer apart from this code's decompressor. Paths are
    // single-quoted in the command line.
    EXPECT_EQ(runTool("gzip -t '" + packed + "'"), 0);
    std::string viaTool = dir.file("tool-" + std::to_string(size));
    ASSERT_EQ(runTool("gzip -dc '" + packed + "' > '" + viaTool + "'"), 0);
    EXPECT_EQ(courier::testing::readFile(viaTool), courier::testing::readFile(source));

    std::string unpacked = dir.file("unpacked-" + std::to_string(size));
    // The same file must also expand through the library's own file decompressor.
    ASSERT_TRUE(NKDataDecompressor::uncompressDataFromFile(packed, unpacked, &error)) << error.description();
    EXPECT_EQ(courier::testing::readFile(unpacked), courier::testing::readFile(source));
  }
}

TEST(ExtrasGzipTest, FileConversionFailuresNameTheFiles) {
  TempDir dir("courier-gzip");
  const std::string missing = dir.file("missing");
  const std::string target = dir.file("out.gz");
  const std::string unwritable = dir.file("no-such-folder/out.gz");
  const std::string source = dir.writeFile("source", "some text");
  const std::string gz = dir.writeFile("good.gz", *NKDataCompressor::compressData(mixedText(5000), nullptr));
  const std::string truncated = dir.writeFile("cut.gz", courier::testing::readFile(gz).substr(0, 100));
  struct Case {
    const char* name;
    bool compress;
    std::string from, to, text;
  } cases[] = {
      {"missing source", true, missing, target, "Compression of " + missing + " failed the file does not exist"},
      {"missing source (expand)", false, missing, target,
       "Decompression of " + missing + " failed the file does not exist"},
      {"source is a folder", true, dir.path(), target,
       "Compression of " + dir.path() + " failed the file does not exist"},
      {"destination impossible", true, source, unwritable,
       "Compression of " + source + " failed because we were to create a file at " + unwritable},
      {"truncated", false, truncated, target, "Decompression of data failed with code -5"},
      {"not compressed", false, source, target, "Decompression of data failed with code -3"},
  };
  // A folder as source is reported like a missing file. A destination inside a missing folder
  // fails when the file is created. Decompression failures carry the zlib code rather than file
  // names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    bool ok = c.compress ? NKDataCompressor::compressDataFromFile(c.from, c.to, &error)
                         : NKDataDecompressor::uncompressDataFromFile(c.from, c.to, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code(), NKCompressionError);
    EXPECT_EQ(error.localizedDescription(), c.text);
  }
}

}  // namespace
}  // namespace courier::http
