#pragma once

// NTLM version 2 messages for HTTP authentication: the negotiate (type 1)
// message, reading the server's challenge (type 2) and the authenticate
// (type 3) message. No signing or sealing: HTTP needs neither. Pure
// functions: any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kNtlmNegotiateUnicode = 0x00000001;
inline constexpr std::uint32_t kNtlmNegotiateOem = 0x00000002;
inline constexpr std::uint32_t kNtlmRequestTarget = 0x00000004;
inline constexpr std::uint32_t kNtlmNegotiateNtlm = 0x00000200;
inline constexpr std::uint32_t kNtlmNegotiateAlwaysSign = 0x00008000;
inline constexpr std::uint32_t kNtlmNegotiateExtendedSessionSecurity = 0x00080000;
inline constexpr std::uint32_t kNtlmNegotiateTargetInfo = 0x00800000;
inline constexpr std::uint32_t kNtlmNegotiate128 = 0x20000000;
inline constexpr std::uint32_t kNtlmNegotiate56 = 0x80000000;

struct NtlmChallenge {
  std::uint32_t flags = 0;
  std::array<std::uint8_t, 8> serverChallenge{};
  Bytes targetInfo;                     // the AV pairs, as sent
  std::optional<std::uint64_t> timestamp;  // MsvAvTimestamp, when present
};

// The negotiate message.
Bytes ntlmNegotiateMessage();

// The server's challenge message; nullopt when it is not a well-formed type-2
// message (bad signature or type, fields outside the message).
std::optional<NtlmChallenge> parseNtlmChallengeMessage(std::span<const std::uint8_t> message);

// NTOWFv2: HMAC-MD5 keyed with MD4(UTF-16LE password) over UTF-16LE of the
// upper-cased user name followed by the domain.
Bytes ntowfV2(std::string_view password, std::string_view user, std::string_view domain);

// The client's blob ("temp"): version 1.1, six zero bytes, the timestamp,
// the client challenge, four zero bytes, the target info, four zero bytes.
Bytes ntlmV2ClientBlob(std::uint64_t timestamp, std::span<const std::uint8_t, 8> clientChallenge,
                       std::span<const std::uint8_t> targetInfo);

// NTProofStr: HMAC-MD5 keyed with NTOWFv2 over server challenge + blob.
Bytes ntlmV2ProofString(std::span<const std::uint8_t> ntowf, std::span<const std::uint8_t, 8> serverChallenge,
                        std::span<const std::uint8_t> clientBlob);

// LMv2 response: HMAC-MD5 over server + client challenge, then the client
// challenge (24 bytes).
Bytes lmV2Response(std::span<const std::uint8_t> ntowf, std::span<const std::uint8_t, 8> serverChallenge,
                   std::span<const std::uint8_t, 8> clientChallenge);

// The authenticate message for the challenge. `timestamp` (tenths of
// microseconds since 1601) is used when the challenge carries none; with one,
// the LM response is 24 zero bytes as the protocol asks. nullopt when the
// texts cannot be encoded.
std::optional<Bytes> ntlmAuthenticateMessage(const NtlmChallenge& challenge, std::string_view user,
                                             std::string_view password, std::string_view domain,
                                             std::string_view workstation,
                                             std::span<const std::uint8_t, 8> clientChallenge,
                                             std::uint64_t timestamp);

// Now as an NTLM timestamp (tenths of microseconds since 1601-01-01 UTC).
std::uint64_t ntlmTimestampNow();

}  // namespace platform::net
