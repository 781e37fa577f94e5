#pragma once

// Error domains and codes reported by the read stream (and the URL
// connection). Callers test them through these names, never through numbers.

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/base/error.h"

namespace platform::net {

// ---- POSIX: socket failures, the code is the Linux errno ----------------------
inline constexpr const char* kPOSIXErrorDomain = "POSIXErrorDomain";
inline constexpr std::int64_t kPOSIXErrorNotConnected = ENOTCONN;
inline constexpr std::int64_t kPOSIXErrorBrokenPipe = EPIPE;
inline constexpr std::int64_t kPOSIXErrorConnectionReset = ECONNRESET;
inline constexpr std::int64_t kPOSIXErrorConnectionRefused = ECONNREFUSED;
inline constexpr std::int64_t kPOSIXErrorTimedOut = ETIMEDOUT;
inline constexpr std::int64_t kPOSIXErrorHostUnreachable = EHOSTUNREACH;
inline constexpr std::int64_t kPOSIXErrorNetworkUnreachable = ENETUNREACH;

// ---- Network: failures of the connection as a whole ----------------------------
inline constexpr const char* kNetworkErrorDomain = "NetworkErrorDomain";
inline constexpr std::int64_t kNetworkErrorCancelled = -999;
// The URL cannot be sent at all: not absolute, or an http(s) URL without a host.
inline constexpr std::int64_t kNetworkErrorBadURL = -1000;
inline constexpr std::int64_t kNetworkErrorTimedOut = -1001;
inline constexpr std::int64_t kNetworkErrorUnsupportedURL = -1002;
// Name resolution found no address for the host.
inline constexpr std::int64_t kNetworkErrorCannotFindHost = -1003;
inline constexpr std::int64_t kNetworkErrorCannotConnectToHost = -1004;
// The peer closed (or reset) the connection before a response head arrived;
// on a reused connection this is the peer having dropped an idle socket.
inline constexpr std::int64_t kNetworkErrorConnectionLost = -1005;
// No route to any network (the machine is offline).
inline constexpr std::int64_t kNetworkErrorNotConnectedToInternet = -1009;
inline constexpr std::int64_t kNetworkErrorBadServerResponse = -1011;
// A compressed body (gzip or deflate) that does not inflate.
inline constexpr std::int64_t kNetworkErrorCannotDecodeContentData = -1016;
// A compressed body that inflates past the cap its request sets.
inline constexpr std::int64_t kNetworkErrorDataLengthExceedsMaximum = -1103;

// ---- TLS: handshake and verification failures ----------------------------------
// Every code lies in [kTLSErrorLast, kTLSErrorFirst], so "is this a TLS
// failure" is a range test.
inline constexpr const char* kTLSErrorDomain = "TLSErrorDomain";
inline constexpr std::int64_t kTLSErrorFirst = -9800;
inline constexpr std::int64_t kTLSErrorProtocol = -9800;          // malformed TLS traffic
inline constexpr std::int64_t kTLSErrorNegotiation = -9801;       // no common version or cipher
inline constexpr std::int64_t kTLSErrorFatalAlert = -9802;        // the peer aborted with an alert
inline constexpr std::int64_t kTLSErrorClosedAbort = -9806;       // the peer hung up mid-handshake
inline constexpr std::int64_t kTLSErrorCertificateInvalid = -9807;  // chain not valid for other reasons
inline constexpr std::int64_t kTLSErrorBadCertificate = -9808;    // certificate unreadable
inline constexpr std::int64_t kTLSErrorHostNameMismatch = -9809;  // certificate names another host
inline constexpr std::int64_t kTLSErrorUnknownRoot = -9812;       // self-signed or untrusted root
inline constexpr std::int64_t kTLSErrorNoRootCertificate = -9813;  // chain does not reach a root
inline constexpr std::int64_t kTLSErrorCertificateExpired = -9814;
inline constexpr std::int64_t kTLSErrorCertificateNotYetValid = -9815;
inline constexpr std::int64_t kTLSErrorClientIdentity = -9816;    // client identity unusable
inline constexpr std::int64_t kTLSErrorInternal = -9818;
inline constexpr std::int64_t kTLSErrorLast = -9818;
inline bool isTLSErrorCode(std::int64_t code) { return code <= kTLSErrorFirst && code >= kTLSErrorLast; }

// ---- HTTP: what came back is not a well-formed HTTP/1.x response -----------------
inline constexpr const char* kHttpStreamErrorDomain = "HttpStreamErrorDomain";
inline constexpr std::int64_t kHttpErrorParseFailure = -1;      // anything not listed below
inline constexpr std::int64_t kHttpErrorBadStatusLine = -10;
inline constexpr std::int64_t kHttpErrorBadHeaderLine = -11;
inline constexpr std::int64_t kHttpErrorHeaderTooLarge = -12;
inline constexpr std::int64_t kHttpErrorBadContentLength = -13;
inline constexpr std::int64_t kHttpErrorBadChunk = -14;
// The connection ended before the body announced by the head was complete.
inline constexpr std::int64_t kHttpErrorTruncatedBody = -15;
// The body stream gave more or fewer bytes than the request's Content-Length.
inline constexpr std::int64_t kHttpErrorBodyLengthMismatch = -16;
inline constexpr std::int64_t kHttpErrorBodyStreamFailed = -17;
// The HTTPS proxy answered CONNECT with something unusable.
inline constexpr std::int64_t kHttpErrorProxyTunnelFailed = -18;
// HTTP/1.0 cannot carry a streamed body without a Content-Length.
inline constexpr std::int64_t kHttpErrorBodyNeedsLength = -19;

// ---- SOCKS: the SOCKS proxy refused or misbehaved --------------------------------
inline constexpr const char* kSOCKSErrorDomain = "SOCKSErrorDomain";
// Codes 1 to 8 are the SOCKS5 reply codes (1 general failure, 2 not allowed,
// 3 network unreachable, 4 host unreachable, 5 refused, 6 TTL expired,
// 7 command not supported, 8 address type not supported).
inline constexpr std::int64_t kSOCKSErrorRequestRejected = 91;  // SOCKS4a refusal
inline constexpr std::int64_t kSOCKSErrorBadReply = 100;        // not the SOCKS protocol
inline constexpr std::int64_t kSOCKSErrorNoAcceptableMethod = 101;
inline constexpr std::int64_t kSOCKSErrorAuthenticationFailed = 102;

// Builds an error of the domain and code with a description; `underlying`,
// when it has a domain, is attached.
base::Error makeStreamError(const char* domain, std::int64_t code, std::string description,
                            const base::Error* underlying = nullptr);
// A POSIX error from an errno value, described by strerror.
base::Error makePOSIXError(int errnoValue);

}  // namespace platform::net
