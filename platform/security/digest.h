#pragma once

// Message digests over OpenSSL. Pure functions: any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace platform::security {

enum class DigestAlgorithm { MD4, MD5, SHA1, SHA256, SHA512_256 };

// Digest length in bytes (16, 16, 20, 32, 32).
std::size_t digestLength(DigestAlgorithm algorithm);

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::string_view data);

inline std::vector<std::uint8_t> md4(std::span<const std::uint8_t> d) { return digest(DigestAlgorithm::MD4, d); }
inline std::vector<std::uint8_t> md5(std::span<const std::uint8_t> d) { return digest(DigestAlgorithm::MD5, d); }
inline std::vector<std::uint8_t> sha1(std::span<const std::uint8_t> d) { return digest(DigestAlgorithm::SHA1, d); }
inline std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> d) { return digest(DigestAlgorithm::SHA256, d); }
inline std::vector<std::uint8_t> md4(std::string_view d) { return digest(DigestAlgorithm::MD4, d); }
inline std::vector<std::uint8_t> md5(std::string_view d) { return digest(DigestAlgorithm::MD5, d); }
inline std::vector<std::uint8_t> sha1(std::string_view d) { return digest(DigestAlgorithm::SHA1, d); }
inline std::vector<std::uint8_t> sha256(std::string_view d) { return digest(DigestAlgorithm::SHA256, d); }

// Incremental digest for data that arrives in pieces (files, streams).
// One thread at a time. Movable, not copyable.
class Digester {
 public:
  explicit Digester(DigestAlgorithm algorithm);
  Digester(Digester&&) noexcept;
  Digester& operator=(Digester&&) noexcept;
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  ~Digester();

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  // The digest of everything given so far; the digester starts afresh.
  std::vector<std::uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::security
