// The decoder of compressed camera streams: an H.264 or HEVC stream, in
// 4:2:0 or 4:2:2 of 8 or 10 bits, decodes frame by frame into '420v'
// pictures of the set size, and whatever damaged or hostile data comes in
// gives no picture, crashes nothing and leaves the decoder able to decode
// the good frames after it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device/capture_stream_decoder.h"
#include "tests/support/h264_test_encoder.h"

namespace platform::device::stream_decoding {
namespace {

constexpr int kWidth = 320, kHeight = 240;

std::uint8_t diagonal(int x, int y) { return std::uint8_t(30 + (x + y) * 180 / (kWidth + kHeight)); }

std::vector<std::vector<std::uint8_t>> encode(int width, int height, int count) {
  return courier::testing::encodeH264({width, height, diagonal, 100, 150}, count);
}

// Luma of `frame` within a lossy coder's reach of the diagonal.
void expectDiagonal(PixelBuffer& frame) {
  frame.lockBaseAddress(kPixelBufferLockReadOnly);
  for (auto [x, y] : {std::pair{1, 1}, std::pair{160, 120}, std::pair{318, 238}, std::pair{20, 200}}) {
    SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
    EXPECT_LE(std::abs(frame.baseAddressOfPlane(0)[std::size_t(y) * frame.bytesPerRowOfPlane(0) + std::size_t(x)] -
                       diagonal(x, y)),
              6);
  }
  frame.unlockBaseAddress(kPixelBufferLockReadOnly);
}

// Splits an Annex B stream at its start codes: the NAL units, start codes
// included.
std::vector<std::vector<std::uint8_t>> nalUnits(const std::vector<std::uint8_t>& stream) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
  }
  std::vector<std::vector<std::uint8_t>> units;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    units.emplace_back(stream.begin() + std::ptrdiff_t(starts[n]), stream.begin() + std::ptrdiff_t(end));
  }
  return units;
}

int nalType(const std::vector<std::uint8_t>& unit) {
  const std::size_t header = unit[2] == 1 ? 3 : 4;
  return unit.size() > header ? unit[header] & 0x1f : -1;
}

// A baseline sequence parameter set announcing a picture of `widthInBlocks`
// by `heightInBlocks` 16-pixel macroblocks.
std::vector<std::uint8_t> sequenceParameterSet(unsigned widthInBlocks, unsigned heightInBlocks) {
  std::vector<bool> bits;
  auto put = [&](unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  auto putExpGolomb = [&](unsigned value) {
    const unsigned coded = value + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    put(0, length);
    put(coded, length + 1);
  };
  put(66, 8);    // baseline profile
  put(0xc0, 8);  // constraints
  put(40, 8);    // level 4
  putExpGolomb(0);  // parameter set 0
  putExpGolomb(0);  // frame numbers of 4 bits
  putExpGolomb(2);  // picture order from frame numbers
  putExpGolomb(1);  // one reference frame
  put(0, 1);
  putExpGolomb(widthInBlocks - 1);
  putExpGolomb(heightInBlocks - 1);
  put(1, 1);  // frames only
  put(1, 1);  // direct 8x8 inference
  put(0, 1);  // no cropping
  put(0, 1);  // no usability information
  put(1, 1);  // stop bit
  while (bits.size() % 8 != 0) bits.push_back(false);
  std::vector<std::uint8_t> unit = {0, 0, 0, 1, 0x67};
  int zeros = 0;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t b = 0; b < 8; ++b) byte = std::uint8_t(byte << 1 | bits[i + b]);
    if (zeros >= 2 && byte <= 3) {  // emulation prevention
      unit.push_back(3);
      zeros = 0;
    }
    unit.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return unit;
}

// The key frame with its sequence parameter set replaced by `sps`.
std::vector<std::uint8_t> withSequenceParameterSet(const std::vector<std::uint8_t>& keyFrame,
                                                   const std::vector<std::uint8_t>& sps) {
  std::vector<std::uint8_t> stream;
  for (const auto& unit : nalUnits(keyFrame)) {
    const auto& kept = nalType(unit) == 7 ? sps : unit;
    stream.insert(stream.end(), kept.begin(), kept.end());
  }
  return stream;
}

TEST(CaptureStreamDecoder, DecodesAnH264StreamFrameByFrame) {
  const auto frames = encode(kWidth, kHeight, 4);
  ASSERT_EQ(frames.size(), 4u);
  CaptureStreamDecoder decoder(CaptureCodec::H264, {kWidth, kHeight});
  ASSERT_TRUE(decoder.isOpen());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    auto picture = PixelBuffer::createNV12(kWidth, kHeight);
    // Later frames refer to the first: they decode only where it did.
    ASSERT_TRUE(decoder.decode(frames[i].data(), frames[i].size(), *picture));
    expectDiagonal(*picture);
  }
}

// Chroma of `frame` (interleaved Cb Cr) within a lossy coder's reach of the
// flat 100, 150 drawn.
void expectFlatChroma(PixelBuffer& frame) {
  frame.lockBaseAddress(kPixelBufferLockReadOnly);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{80, 60}, std::pair{159, 119}}) {
    SCOPED_TRACE(testing::Message() << "chroma at " << x << "," << y);
    const std::uint8_t* pair = frame.baseAddressOfPlane(1) + std::size_t(y) * frame.bytesPerRowOfPlane(1) + 2 * x;
    EXPECT_LE(std::abs(pair[0] - 100), 3);
    EXPECT_LE(std::abs(pair[1] - 150), 3);
  }
  frame.unlockBaseAddress(kPixelBufferLockReadOnly);
}

TEST(CaptureStreamDecoder, HEVCAnd422And10BitStreamsDecodeToTheSamePicture) {
  const struct Case {
    const char* what;
    CaptureCodec codec;
    AVPixelFormat format;
  } cases[] = {
      {"HEVC 4:2:0", CaptureCodec::HEVC, AV_PIX_FMT_YUV420P},
      {"HEVC 4:2:2 10-bit", CaptureCodec::HEVC, AV_PIX_FMT_YUV422P10LE},
      {"HEVC 4:2:0 10-bit", CaptureCodec::HEVC, AV_PIX_FMT_YUV420P10LE},
      {"H.264 4:2:2", CaptureCodec::H264, AV_PIX_FMT_YUV422P},
      {"H.264 4:2:0 10-bit", CaptureCodec::H264, AV_PIX_FMT_YUV420P10LE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    courier::testing::H264Picture drawn{kWidth, kHeight, diagonal, 100, 150};
    drawn.format = c.format;
    const auto frames = c.codec == CaptureCodec::HEVC ? courier::testing::encodeHEVC(drawn, 3)
                                                      : courier::testing::encodeH264(drawn, 3);
    ASSERT_GE(frames.size(), 1u);
    CaptureStreamDecoder decoder(c.codec, {kWidth, kHeight});
    ASSERT_TRUE(decoder.isOpen());
    auto picture = PixelBuffer::createNV12(kWidth, kHeight);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      ASSERT_TRUE(decoder.decode(frames[i].data(), frames[i].size(), *picture));
      expectDiagonal(*picture);
      expectFlatChroma(*picture);
    }
  }
}

TEST(CaptureStreamDecoder, DamagedOrHostileFramesGiveNoPictureAndLaterFramesStillDecode) {
  const auto frames = encode(kWidth, kHeight, 2);
  ASSERT_EQ(frames.size(), 2u);
  const std::vector<std::uint8_t>& keyFrame = frames[0];
  std::vector<std::uint8_t> parameterSets, random(3000);
  for (const auto& unit : nalUnits(keyFrame)) {
    if (nalType(unit) == 7 || nalType(unit) == 8) parameterSets.insert(parameterSets.end(), unit.begin(), unit.end());
  }
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = std::uint8_t(i * 2654435761u >> 13);
  std::vector<std::uint8_t> flipped = keyFrame;
  for (std::size_t i = parameterSets.size() + 8; i < flipped.size(); i += 5) flipped[i] ^= 0x5a;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"random bytes", random},
      {"a start code alone", {0, 0, 0, 1}},
      {"a key frame cut short", {keyFrame.begin(), keyFrame.begin() + std::ptrdiff_t(keyFrame.size() * 2 / 3)}},
      {"a key frame with its slice data damaged", flipped},
      {"parameter sets alone", parameterSets},
      {"a frame that refers to one never seen", frames[1]},
      {"a picture of another size", encode(kWidth / 2, kHeight / 2, 1).front()},
      {"a picture larger than the set size", encode(kWidth * 2, kHeight, 1).front()},
      {"65536x65536 announced", withSequenceParameterSet(keyFrame, sequenceParameterSet(4096, 4096))},
      // Within libavcodec's own limits: refused by the decoder's, never allocated.
      {"8192x8192 announced", withSequenceParameterSet(keyFrame, sequenceParameterSet(512, 512))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStreamDecoder decoder(CaptureCodec::H264, {kWidth, kHeight});
    auto picture = PixelBuffer::createNV12(kWidth, kHeight);
    EXPECT_FALSE(decoder.decode(c.frame.data(), c.frame.size(), *picture));
    ASSERT_TRUE(decoder.decode(keyFrame.data(), keyFrame.size(), *picture));
    expectDiagonal(*picture);
  }
}

// libavcodec's HEVC decoder flags neither a slice that ends early nor
// coding blocks no slice reached: a key frame cut anywhere in its slice
// must still give no picture, in 8 and in 10 bits, and the whole frame
// decodes after it.
TEST(CaptureStreamDecoder, CutHEVCKeyFramesGiveNoPicture) {
  // Busy enough that the slice is long and every block costs bytes.
  auto texture = [](int x, int y) { return std::uint8_t((x * 37 + y * 91 + (x * y) % 23) * 2654435761u >> 24); };
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE}) {
    SCOPED_TRACE(format == AV_PIX_FMT_YUV420P ? "8-bit" : "10-bit");
    courier::testing::H264Picture drawn{kWidth, kHeight, texture, 100, 150};
    drawn.format = format;
    const auto keyFrame = courier::testing::encodeHEVC(drawn, 1).front();
    const auto units = nalUnits(keyFrame);
    ASSERT_FALSE(units.empty());
    const std::size_t sliceStart = keyFrame.size() - units.back().size();
    const std::size_t sliceLength = units.back().size();
    ASSERT_GT(sliceLength, 1000u);
    int pictures = 0, cuts = 0;
    for (std::size_t kept = 8; kept < sliceLength; kept += sliceLength / 97 + 1) {
      ++cuts;
      CaptureStreamDecoder decoder(CaptureCodec::HEVC, {kWidth, kHeight});
      auto picture = PixelBuffer::createNV12(kWidth, kHeight);
      if (decoder.decode(keyFrame.data(), sliceStart + kept, *picture)) ++pictures;
      ASSERT_TRUE(decoder.decode(keyFrame.data(), keyFrame.size(), *picture));
    }
    EXPECT_EQ(pictures, 0) << "of " << cuts << " cut key frames";
  }
}

}  // namespace
}  // namespace platform::device::stream_decoding
