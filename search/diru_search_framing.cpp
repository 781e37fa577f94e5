/*
 * Frames search messages as a 4-byte big-endian length followed by the serialized bytes, turns a
 * DIruRequestHeader into the wire RequestHeader, and takes replies apart. A reply is read as a
 * length-prefixed header followed by a length-prefixed body. Both strip functions check every
 * length against the reply's size and return nullopt rather than read past its end.
 */
#include "search/diru_search_framing.h"

#include <cstdint>

#include "search/diru_proto_reading.h"
#include "search/protos/header.pb.h"

namespace courier::search {

namespace {

constexpr std::size_t kLengthSize = 4;

std::uint64_t readBigEndian32(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  // Most significant byte first: the bytes 00 00 01 02 read as 258.
  for (std::size_t i = 0; i < kLengthSize; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

header::RequestHeader::ProductType wireProductType(std::int64_t value) {
  // Only 0 and 1 have their own names; any other value, negative ones included, becomes LOCATION.
  if (value == 0) return header::RequestHeader::MAP;
  if (value == 1) return header::RequestHeader::SEARCH;
  return header::RequestHeader::LOCATION;
}

header::RequestHeader::Coordsys wireCoordsys(std::int64_t value) {
  // Values other than 2 and 1 fall back to DUZEZORI.
  if (value == 2) return header::RequestHeader::MAPBAR;
  if (value == 1) return header::RequestHeader::GPS;
  return header::RequestHeader::DUZEZORI;
}

}  // namespace

std::optional<std::string> DIruSearchFraming::requestHeaderData(const std::shared_ptr<DIruRequestHeader>& h) {
  if (!h) return std::nullopt;
  header::RequestHeader wire;
  auto text = [](const DIruText& value) -> const std::string& {
    static const std::string empty;
    return value ? *value : empty;
  };
  wire.set_key(text(h->key));
  // sid keeps only its low 32 bits.
  wire.set_sid(static_cast<std::uint32_t>(h->sid));
  wire.set_protocol_id(text(h->protocolId));
  wire.set_app_id(text(h->appId));
  wire.set_pkg(text(h->pkg));
  wire.set_locale(text(h->locale));
  wire.set_os_type(text(h->osType));
  wire.set_os_version(text(h->osVersion));
  wire.set_model(text(h->model));
  wire.set_imei(text(h->imei));
  wire.set_sim(text(h->sim));
  wire.set_net_type(text(h->netType));
  wire.set_net_provider(text(h->netProvider));
  // wifi_mac stays off the wire: the hardware address is not sent.
  wire.set_api_version(text(h->apiVersion));
  auto* resolution = wire.mutable_resolution();
  // A missing resolution is sent as 0 by 0.
  resolution->set_width(static_cast<std::uint32_t>(h->resolution ? h->resolution->width : 0));
  resolution->set_height(static_cast<std::uint32_t>(h->resolution ? h->resolution->height : 0));
  wire.set_product_type(wireProductType(h->productType));
  wire.set_appversion(text(h->appVersion));
  // Only 1 selects zh_CN; every other value, 0 included, gives en.
  wire.set_language(h->language == 1 ? header::RequestHeader::zh_CN : header::RequestHeader::en);
  wire.set_extensions(text(h->extensions));
  wire.set_coordsys(wireCoordsys(h->coordsys));
  // The header goes through the same length prefixing as any body.
  return requestBodyData(wire);
}

std::string DIruSearchFraming::requestBodyData(const google::protobuf::MessageLite& message) {
  const std::size_t size = message.ByteSizeLong();
  std::string out;
  out.reserve(kLengthSize + size);
  // The length is written first, then the string is grown so the message serializes straight into
  // place behind it; partial serialization does not fail on unset required fields.
  appendBigEndian32(out, static_cast<std::uint32_t>(size));
  out.resize(kLengthSize + size, '\0');
  message.SerializePartialToArray(out.data() + kLengthSize, static_cast<int>(size));
  return out;
}

std::optional<std::string> DIruSearchFraming::stripResponseHeader(std::string_view reply) {
  if (reply.size() < kLengthSize) return std::nullopt;
  const std::uint64_t headerLength = readBigEndian32(reply, 0);
  // A 10-byte reply starting 00 00 00 06 yields bytes 4 to 9 as the header; a length of 7 would
  // overrun and give nullopt.
  if (headerLength + kLengthSize > reply.size()) return std::nullopt;
  return std::string(reply.substr(kLengthSize, headerLength));
}

std::optional<std::string> DIruSearchFraming::stripResponseBody(std::string_view reply) {
  if (reply.size() < kLengthSize) return std::nullopt;
  const std::uint64_t headerLength = readBigEndian32(reply, 0);
  // The body's own 4-byte length must fit after the header before it is read.
  if (headerLength + 2 * kLengthSize > reply.size()) return std::nullopt;
  const std::uint64_t bodyLength = readBigEndian32(reply, kLengthSize + headerLength);
  const std::uint64_t bodyStart = headerLength + 2 * kLengthSize;
  if (bodyStart + bodyLength > reply.size()) return std::nullopt;
  return std::string(reply.substr(bodyStart, bodyLength));
}

std::shared_ptr<DIruResponseHeader> DIruSearchFraming::buildResponseHeaderWithData(std::string_view data) {
  return buildResponseHeaderWithData(data, nullptr);
}

std::shared_ptr<DIruResponseHeader> DIruSearchFraming::buildResponseHeaderWithData(std::string_view data,
                                                                                   bool* parsed) {
  header::ResponseHeader wire;
  const bool ok = parseFromBytes(wire, data);
  if (parsed) *parsed = ok;
  // The header is built even when parsing failed; only callers that pass parsed learn of the
  // failure.
  return DIruResponseHeader::initWithStatusCode(wire.status(), textFromProto(wire.info()));
}

}  // namespace courier::search
