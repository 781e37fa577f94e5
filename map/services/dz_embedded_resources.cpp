/*
 * Each function returns a pointer to a string literal of Base64 text. Literals have static storage
 * duration, so callers may keep the pointer indefinitely and must neither free nor modify it.
 */
#include "map/services/dz_embedded_resources.h"

// Generated once from our own artwork (a blue plate with a white ring and
// three bars) and our own test certificate; regenerate both together with
// the key pair in tests/platform/security/fixtures (rsa1024_*).

namespace courier::map::embedded {

const char* duzezori() {
  // Adjacent literals are joined at compile time into one null-terminated string, so the line
  // breaks here add no characters to the Base64 text.
  return
      "iVBORw0KGgoAAAANSUhEUgAAAHoAAAAdCAYAAABlqHgGAAAAnUlEQVR42u3a0Q2AIAxFUTZxRGdlIl1AIySN1nJecv/UGq4KAq3d"
      "ZNv7gf/RZqPRiAbRIBpE4wXRGmeRB2D2hKtoyEKiRxJ1HRlPqOjIwpJUdHRxSSj6qUDEDSBBHz0qkOhioqOOxQKi5ZsXgmiiiV5W"
      "tMHYQqNuv1dFp0Azf47QTYFW62MtahCdc5mSaBsSYCsRiAbRRBNNNNE1RZ8ojz5ZlW8mhgAAAABJRU5ErkJggg==";
}

const char* duzezori2x() {
  return
      "iVBORw0KGgoAAAANSUhEUgAAAPQAAAA6CAYAAACHzXQ6AAABQ0lEQVR42u3d0W3CMBiFUW/CiMzKREGMYOLfvo7Plc5jC4R+VFUC"
      "ba1zr/fnAuZo1XOQQdCAoEHQggZBCxoEDQgaEDQIWtAgaEGDoIFlQTto8KAXgNk3+JsDDxsG3TNPBoQGfWeeFAgJeuQS75PZ6MUG"
      "nfpgzQQdFI2gTdATg05/0GaCDoxF0CZoQfuJMUFXhTLy64FFQbv4BIKDrghQ1CBoYEbQSd8XBC1oEHT1hSBOW1nyaaPtgk64skvQ"
      "Jmi/oc0Evfvf0GaCFrQJWtCJ56HNBO3CEnAt9z8RnvxqCt5tBZz7fmgQtKDhzI/xFTM87HO5k2M2p40E7XO5TdD+c0biE22CFvTC"
      "iJLuiwla0GEXjZigBV0c+ezbM0EfE3TvHDQIDlTQIGhA0ICgQdCCBkELGgQNCBoQNAha0CBoQcMuQX8BikoM2EXM7vgAAAAASUVO"
      "RK5CYII=";
}

// Returns the Base64 of a whole DER certificate. A caller decodes it and reads the RSA key out of
// the certificate before use.
const char* publicKey() {
  return
      "MIICODCCAaGgAwIBAgICEJIwDQYJKoZIhvcNAQELBQAwNjEiMCAGA1UEAwwZQ291cmllciBNYXAgU2VydmljZXMgVGVzdDEQMA4G"
      "A1UECgwHQ291cmllcjAgFw0yNjEyMTIyMjU1MjdaGA8yMTI2MTExODIyNTUyN1owNjEiMCAGA1UEAwwZQ291cmllciBNYXAgU2Vy"
      "dmljZXMgVGVzdDEQMA4GA1UECgwHQ291cmllcjCBnzANBgkqhkiG9w0BAQEFAAOBjQAwgYkCgYEAtKDm9XOlUOMtSGwGv+t98O5N"
      "a4Wa5mxHEsvWAxg52zS/w2kuUjKo3uhVKL/qRwDUDNRWiJXdH4jX+sP28rl+5F3ZWm2VGW6TV4kAgvhR2CpmMSp0osMFd+1sOeA2"
      "D6yMNbNwD/WFNKRyBkGftzS8KmngGvbeMPk+iOr3wohUCu0CAwEAAaNTMFEwHQYDVR0OBBYEFLuaL4lyAYDA/vgWJtjLLu5sar5b"
      "MB8GA1UdIwQYMBaAFLuaL4lyAYDA/vgWJtjLLu5sar5bMA8GA1UdEwEB/wQFMAMBAf8wDQYJKoZIhvcNAQELBQADgYEAgSkxCLCU"
      "Ggw38Nwk5/AbPVCDgi65Un8qXlpyKYfxzN26TZrMg8yOE4ejVXCfiEWgSTefA1AguAeqZPRKaRMZP/DKN3hofgyfwuiAV4clHR/I"
      "vJN4fnCjwx9UDAYoUwEnbqPIf/sNktPzQgv85x9b3ytzWbIOq/B5crANRxqlQK8=";
}

}  // namespace courier::map::embedded
