#pragma once

namespace platform::security {

// Block chaining of the ciphers: CBC with an initialisation vector, or ECB
// (each block alone; equal plain blocks give equal cipher blocks).
enum class CipherMode { CBC, ECB };

}  // namespace platform::security
