/*
 * Builds and reads NTLM version 2 messages by hand, with every integer little-endian.
 * ntlmNegotiateMessage writes the fixed type-1 message. parseNtlmChallengeMessage checks the
 * server's type-2 message against its own length, keeps the target info and finds its timestamp.
 * ntlmAuthenticateMessage derives the NTOWFv2 key, the client blob, the NT proof and the LMv2
 * answer from those helpers, then lays out the type-3 header and appends each field's bytes with
 * placeBuffer. A caller sends type 1, parses the reply, then builds type 3 from a fresh client
 * challenge and a timestamp.
 */
#include "platform/net/auth_ntlm.h"

#include <cstring>

#include "platform/base/date.h"
#include "platform/base/encoding.h"
#include "platform/base/strings.h"
#include "platform/security/digest.h"
#include "platform/security/hmac.h"

namespace platform::net {
namespace {

constexpr std::uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr std::uint16_t kAvEol = 0;
constexpr std::uint16_t kAvTimestamp = 7;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochDifferenceSeconds = 11644473600ull;

// Little-endian writers: put16 of 0x1234 appends 0x34 then 0x12.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Little-endian readers. They do no bounds checks, so each caller first proves that `at` plus the
// width fits in `in`.
std::uint16_t get16(std::span<const std::uint8_t> in, size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> in, size_t at) {
  return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
         (static_cast<std::uint32_t>(in[at + 2]) << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}
std::uint64_t get64(std::span<const std::uint8_t> in, size_t at) {
  return static_cast<std::uint64_t>(get32(in, at)) | (static_cast<std::uint64_t>(get32(in, at + 4)) << 32);
}

// Empty text gives empty bytes without calling the encoder; otherwise the result is encodeText's.
std::optional<Bytes> utf16le(std::string_view text) {
  if (text.empty()) return Bytes{};
  return base::encodeText(text, base::Encoding::UTF16LE);
}

Bytes hmacMd5(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  return security::hmac(security::DigestAlgorithm::MD5, key, data);
}

// Adds a security buffer's length/offset fields at `fieldAt` and its bytes
// at the end of the payload.
void placeBuffer(Bytes& message, size_t fieldAt, std::span<const std::uint8_t> data) {
  // The length is cut to 16 bits, so callers reject anything over 0xffff before placing it.
  const auto length = static_cast<std::uint16_t>(data.size());
  // The offset is the message's current end. Buffers must therefore be placed one after another
  // once the header is fully sized: with a 64-byte header and a 24-byte LM answer, the LM bytes
  // sit at 64 and the NT answer starts at 88.
  const auto offset = static_cast<std::uint32_t>(message.size());
  message[fieldAt] = static_cast<std::uint8_t>(length);
  message[fieldAt + 1] = static_cast<std::uint8_t>(length >> 8);
  // Length and MaxLength take the same value.
  message[fieldAt + 2] = message[fieldAt];
  message[fieldAt + 3] = message[fieldAt + 1];
  for (int i = 0; i < 4; ++i) message[fieldAt + 4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  message.insert(message.end(), data.begin(), data.end());
}

}  // namespace

Bytes ntlmNegotiateMessage() {
  // 32 bytes in all: signature, type, flags, then empty domain and workstation fields with length
  // 0 and offset 0.
  Bytes out(kSignature, kSignature + 8);
  put32(out, 1);
  put32(out, kNtlmNegotiateUnicode | kNtlmNegotiateOem | kNtlmRequestTarget | kNtlmNegotiateNtlm |
                 kNtlmNegotiateAlwaysSign | kNtlmNegotiateExtendedSessionSecurity | kNtlmNegotiate128 |
                 kNtlmNegotiate56);
  put16(out, 0), put16(out, 0), put32(out, 0);  // domain: none
  put16(out, 0), put16(out, 0), put32(out, 0);  // workstation: none
  return out;
}

std::optional<NtlmChallenge> parseNtlmChallengeMessage(std::span<const std::uint8_t> message) {
  // 32 bytes cover the signature, type, target name field, flags at 20 and the 8-byte server
  // challenge at 24.
  if (message.size() < 32 || std::memcmp(message.data(), kSignature, 8) != 0 || get32(message, 8) != 2) {
    return std::nullopt;
  }
  NtlmChallenge out;
  out.flags = get32(message, 20);
  std::memcpy(out.serverChallenge.data(), message.data() + 24, 8);
  // Target name: only checked for bounds.
  {
    const std::uint32_t length = get16(message, 12);
    const std::uint32_t offset = get32(message, 16);
    // The check is written as a subtraction so that offset plus length cannot overflow. An empty
    // field is never checked, whatever its offset.
    if (length > 0 && (offset > message.size() || length > message.size() - offset)) return std::nullopt;
  }
  // Shorter challenge messages end before the target info field at 40, and leave targetInfo empty.
  if (message.size() >= 48) {
    const std::uint32_t length = get16(message, 40);
    const std::uint32_t offset = get32(message, 44);
    if (length > 0) {
      if (offset > message.size() || length > message.size() - offset) return std::nullopt;
      out.targetInfo.assign(message.begin() + offset, message.begin() + offset + length);
    }
  }
  // Walk the AV pairs for the timestamp; a malformed list is refused.
  std::span<const std::uint8_t> info(out.targetInfo);
  size_t at = 0;
  // Each pair is a 16-bit id, a 16-bit length and that many bytes. For example, 07 00 08 00
  // followed by 8 bytes is a timestamp, and 00 00 00 00 ends the list. Pairs after the end are
  // ignored unread.
  while (at < info.size()) {
    if (info.size() - at < 4) return std::nullopt;
    const std::uint16_t id = get16(info, at);
    const std::uint16_t length = get16(info, at + 2);
    at += 4;
    if (id == kAvEol) break;
    if (length > info.size() - at) return std::nullopt;
    // A timestamp pair of any length other than 8 is skipped, not refused.
    if (id == kAvTimestamp && length == 8) out.timestamp = get64(info, at);
    at += length;
  }
  return out;
}

Bytes ntowfV2(std::string_view password, std::string_view user, std::string_view domain) {
  // An encoding failure would hash empty input; ntlmAuthenticateMessage checks both texts before
  // it gets here.
  const Bytes passwordBytes = utf16le(password).value_or(Bytes{});
  const Bytes ntHash = security::md4(std::span<const std::uint8_t>(passwordBytes));
  // Only the user name is upper-cased; the domain goes in as given.
  const Bytes identity = utf16le(base::toUpper(user) + std::string(domain)).value_or(Bytes{});
  return hmacMd5(ntHash, identity);
}

Bytes ntlmV2ClientBlob(std::uint64_t timestamp, std::span<const std::uint8_t, 8> clientChallenge,
                       std::span<const std::uint8_t> targetInfo) {
  // Version bytes 1 and 1, then six zero bytes, before the 8-byte timestamp.
  Bytes blob = {1, 1, 0, 0, 0, 0, 0, 0};
  put64(blob, timestamp);
  blob.insert(blob.end(), clientChallenge.begin(), clientChallenge.end());
  put32(blob, 0);
  blob.insert(blob.end(), targetInfo.begin(), targetInfo.end());
  put32(blob, 0);
  return blob;
}

Bytes ntlmV2ProofString(std::span<const std::uint8_t> ntowf, std::span<const std::uint8_t, 8> serverChallenge,
                        std::span<const std::uint8_t> clientBlob) {
  Bytes data(serverChallenge.begin(), serverChallenge.end());
  data.insert(data.end(), clientBlob.begin(), clientBlob.end());
  return hmacMd5(ntowf, data);
}

Bytes lmV2Response(std::span<const std::uint8_t> ntowf, std::span<const std::uint8_t, 8> serverChallenge,
                   std::span<const std::uint8_t, 8> clientChallenge) {
  Bytes data(serverChallenge.begin(), serverChallenge.end());
  data.insert(data.end(), clientChallenge.begin(), clientChallenge.end());
  // 16 HMAC bytes followed by the 8-byte client challenge: 24 bytes.
  Bytes out = hmacMd5(ntowf, data);
  out.insert(out.end(), clientChallenge.begin(), clientChallenge.end());
  return out;
}

std::optional<Bytes> ntlmAuthenticateMessage(const NtlmChallenge& challenge, std::string_view user,
                                             std::string_view password, std::string_view domain,
                                             std::string_view workstation,
                                             std::span<const std::uint8_t, 8> clientChallenge,
                                             std::uint64_t timestamp) {
  // The server's Unicode flag decides how names are encoded. Without it the OEM form is used, and
  // non-ASCII text makes the whole message nullopt.
  const bool unicode = (challenge.flags & kNtlmNegotiateUnicode) != 0;
  auto encode = [unicode](std::string_view text) -> std::optional<Bytes> {
    if (unicode) return utf16le(text);
    // The OEM form is only sound for ASCII.
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return Bytes(text.begin(), text.end());
  };
  auto domainBytes = encode(domain);
  auto userBytes = encode(user);
  auto workstationBytes = encode(workstation);
  // The password and user name are always hashed as UTF-16LE, whatever the OEM choice, so both
  // must encode that way too.
  if (!domainBytes || !userBytes || !workstationBytes || !utf16le(password) || !utf16le(user)) {
    return std::nullopt;
  }

  const Bytes key = ntowfV2(password, user, domain);
  // The server's timestamp wins over the caller's, so the blob carries the time the server
  // expects.
  const std::uint64_t time = challenge.timestamp.value_or(timestamp);
  const Bytes blob = ntlmV2ClientBlob(time, clientChallenge, challenge.targetInfo);
  // The NT answer is the 16-byte proof followed by the blob it covers.
  Bytes ntResponse = ntlmV2ProofString(key, challenge.serverChallenge, blob);
  ntResponse.insert(ntResponse.end(), blob.begin(), blob.end());
  const Bytes lmResponse = challenge.timestamp ? Bytes(24, 0)
                                               : lmV2Response(key, challenge.serverChallenge, clientChallenge);

  for (const Bytes* field : {&ntResponse, &*domainBytes, &*userBytes, &*workstationBytes}) {
    if (field->size() > 0xffff) return std::nullopt;  // a security buffer's length is 16 bits
  }

  // Unicode or OEM matches the encoding used above. Session security, target info and key strength
  // are echoed only when the server set them.
  std::uint32_t flags = kNtlmRequestTarget | kNtlmNegotiateNtlm | kNtlmNegotiateAlwaysSign |
                        (unicode ? kNtlmNegotiateUnicode : kNtlmNegotiateOem);
  flags |= challenge.flags & (kNtlmNegotiateExtendedSessionSecurity | kNtlmNegotiateTargetInfo |
                              kNtlmNegotiate128 | kNtlmNegotiate56);

  Bytes message(kSignature, kSignature + 8);
  put32(message, 3);
  // 8-byte signature, 4-byte type, six 8-byte buffer fields at 12 through 52, and flags at 60: 64
  // bytes before any payload.
  message.resize(64, 0);  // six buffer fields and the flags; payload follows
  for (int i = 0; i < 4; ++i) message[60 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
  // The order of these calls fixes the payload order and thus each offset. The session key field
  // stays empty.
  placeBuffer(message, 12, lmResponse);
  placeBuffer(message, 20, ntResponse);
  placeBuffer(message, 28, *domainBytes);
  placeBuffer(message, 36, *userBytes);
  placeBuffer(message, 44, *workstationBytes);
  placeBuffer(message, 52, Bytes{});  // no session key exchange
  return message;
}

std::uint64_t ntlmTimestampNow() {
  const double seconds = base::timeIntervalSince1970(base::now());
  // Adds the 1601 epoch offset and scales to tenths of microseconds: the Unix epoch itself gives
  // 11644473600 × 10^7 = 116444736000000000.
  return static_cast<std::uint64_t>((seconds + static_cast<double>(kEpochDifferenceSeconds)) * 1e7);
}

}  // namespace platform::net
