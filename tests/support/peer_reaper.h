#pragma once

// Ends the test peers with the test process, however that process ends (a
// normal exit without destructors, a crash, a kill -9 by the test runner).
// A parent-death signal alone is not enough: it fires when the launching
// thread ends rather than the process, it is cleared when a server drops
// privileges (apache2 switching to nobody), and it never reaches the
// processes a server starts itself.
//
// The reaper is a small process forked on first use. It holds the read end
// of a pipe whose write end only the test process has; when the test
// process is gone, the kernel closes that end, the reaper reads end of file
// and kills every process group it was told about, then exits. Every peer
// runs in a process group of its own (Subprocess::spawn), so the servers'
// own children go too.
//
// Every peer also carries kPeerMarkerVariable=<test pid>:<test program> in
// its environment, so that a check at the end of the suite
// (tests/support/leftover_peers.py) can name peers whose test is gone.

#include <sys/types.h>

namespace courier::testing {

inline constexpr const char* kPeerMarkerVariable = "COURIER_TEST_PEER_OF";

// Starts the reaper if it is not running yet (any thread). False when it
// could not be started: peers then rely on their parent-death signal.
bool startPeerReaper();
// Tells the reaper about a new peer's process group / that a group was
// stopped and reaped (its number may be used again). Async-signal-safe
// once startPeerReaper() has run; any thread.
void adoptPeerGroup(pid_t group);
void releasePeerGroup(pid_t group);
// The marker value of this test process.
const char* peerMarkerValue();

}  // namespace courier::testing
