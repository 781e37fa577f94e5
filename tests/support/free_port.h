#pragma once

namespace courier::testing {

// A TCP port on 127.0.0.1 that nothing listens on right now (the kernel
// picks it; ports handed out before by this process are not repeated).
int pickFreePort();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool portAcceptsConnections(int port);

}  // namespace courier::testing
