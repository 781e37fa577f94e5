#pragma once

// The closures a request holds, kept together so that they can be released
// in one piece on the main thread. Made when the first one is set: most
// requests set none or two, so only the closures given are stored (a fixed
// slot for each of the twelve kinds would be a few hundred bytes of fresh
// memory per request). Internal to the engine; guarded by the request's lock.

#include <cstdint>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "http/nk_http_request.h"

namespace courier::http {

// Names the closures: `&Closures::Fields::completion` is the key of the
// completion closure. Never stored as a whole.
struct NKHTTPRequest::ClosureFields {
  Closure completion;
  Closure failure;
  Closure started;
  HeadersClosure headersReceived;
  ProgressClosure bytesReceived;
  ProgressClosure bytesSent;
  SizeClosure downloadSizeIncremented;
  SizeClosure uploadSizeIncremented;
  DataClosure dataReceived;
  Closure proxyAuthenticationNeeded;
  Closure authenticationNeeded;
  Closure requestRedirected;
};

struct NKHTTPRequest::Closures {
  using Fields = ClosureFields;

  // The field's bit in NKHTTPRequest::closuresEverSet_ and its key here (a
  // constant where the field is one).
  template <class Block>
  static constexpr std::uint32_t bit(Block Fields::*field) {
    constexpr auto fields = std::make_tuple(
        &Fields::completion, &Fields::failure, &Fields::started, &Fields::headersReceived, &Fields::bytesReceived,
        &Fields::bytesSent, &Fields::downloadSizeIncremented, &Fields::uploadSizeIncremented, &Fields::dataReceived,
        &Fields::proxyAuthenticationNeeded, &Fields::authenticationNeeded, &Fields::requestRedirected);
    std::uint32_t found = 0;
    std::uint32_t index = 0;
    std::apply([&](auto... candidate) { ((found |= same(candidate, field) ? 1u << index : 0u, ++index), ...); },
               fields);
    return found;
  }

  // The closure stored for `field`; nullptr when none is.
  template <class Block>
  const Block* find(Block Fields::*field) const {
    const Entry* entry = slot(bit(field));
    return entry ? std::get_if<Block>(&entry->block) : nullptr;
  }

  // A copy of the closure stored for `field` (empty when none is).
  template <class Block>
  Block get(Block Fields::*field) const {
    const Block* block = find(field);
    return block ? *block : Block();
  }

  // Stores `block` for `field` (an empty one removes it); returns the one it
  // replaces.
  template <class Block>
  Block exchange(Block Fields::*field, Block block) {
    Entry* entry = slot(bit(field));
    if (!entry) {
      if (!block) return Block();
      entry = slot(0);  // a free place
      if (!entry) entry = &more_.emplace_back();
      entry->key = bit(field);
      entry->block.template emplace<Block>();
    }
    Block old = std::move(std::get<Block>(entry->block));
    if (block) {
      entry->block = std::move(block);
    } else {
      entry->key = 0;  // the place is free again
      entry->block = Closure();
    }
    return old;
  }

 private:
  template <class A, class B>
  static constexpr bool same(A, B) { return false; }
  template <class A>
  static constexpr bool same(A a, A b) { return a == b; }

  struct Entry {
    std::uint32_t key = 0;  // 0: a free place
    std::variant<Closure, HeadersClosure, ProgressClosure, SizeClosure, DataClosure> block;
  };
  // The place holding `key` (a free one for 0); nullptr when none does.
  const Entry* slot(std::uint32_t key) const {
    for (const auto& entry : inline_) {
      if (entry.key == key) return &entry;
    }
    for (const auto& entry : more_) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }
  Entry* slot(std::uint32_t key) { return const_cast<Entry*>(std::as_const(*this).slot(key)); }
  // Room for the usual completion and failure closures in the set itself.
  Entry inline_[2];
  std::vector<Entry> more_;
};

// The class-wide progress lock (download finishing and progress updates).
std::recursive_mutex& nkProgressLock();

}  // namespace courier::http
