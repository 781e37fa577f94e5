#pragma once

// Resources compiled into the map component as Base64 text: the map logo at
// two scales (PNG, 122 x 29 and 244 x 58 pixels) and the DER certificate
// whose RSA public key (1024 bits) wraps the statistics key. Any thread.

namespace courier::map::embedded {

const char* duzezori();
const char* duzezori2x();
const char* publicKey();

}  // namespace courier::map::embedded
