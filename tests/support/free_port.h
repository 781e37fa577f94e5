#pragma once

namespace courier::testing {

// A TCP port free on 127.0.0.1, and on ::1 when this machine has IPv6
// loopback (the kernel picks it; ports handed out before by this process are
// not repeated). Another process can still take it before a server binds
// it: launchers that bind a picked port check that their own server holds it
// (Subprocess::waitForListening) and pick again when it does not.
int pickFreePort();

// Whether ::1 can be bound here. Servers that tests reach as "localhost"
// listen there too, since the resolver may answer ::1 first.
bool ipv6LoopbackAvailable();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool portAcceptsConnections(int port);

}  // namespace courier::testing
