/*
 * Maps each SecurityError to its enumerator's own spelling, for logs and messages.
 */
#include "platform/security/security_error.h"

namespace platform::security {

const char* securityErrorName(SecurityError error) {
  switch (error) {
    case SecurityError::InvalidKeyLength:
      return "InvalidKeyLength";
    case SecurityError::InvalidIVLength:
      return "InvalidIVLength";
    case SecurityError::CipherFailure:
      return "CipherFailure";
    case SecurityError::BadDecrypt:
      return "BadDecrypt";
    case SecurityError::AlgorithmUnavailable:
      return "AlgorithmUnavailable";
    case SecurityError::MalformedCertificate:
      return "MalformedCertificate";
    case SecurityError::UnsupportedKeyType:
      return "UnsupportedKeyType";
    case SecurityError::KeySizeOutOfRange:
      return "KeySizeOutOfRange";
    case SecurityError::PlainTextTooLong:
      return "PlainTextTooLong";
    case SecurityError::MalformedPKCS12:
      return "MalformedPKCS12";
    case SecurityError::PassphraseRequired:
      return "PassphraseRequired";
    case SecurityError::WrongPassphrase:
      return "WrongPassphrase";
    case SecurityError::PassphraseWorkTooCostly:
      return "PassphraseWorkTooCostly";
    case SecurityError::MalformedPrivateKey:
      return "MalformedPrivateKey";
  }
  // Reached only for a value outside the enumerators, such as static_cast<SecurityError>(0), since
  // the enumerators start at 1.
  return "UnknownSecurityError";
}

}  // namespace platform::security
