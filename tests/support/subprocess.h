#pragma once

// A child process for tests: started from an argument vector (no shell),
// in a process group of its own, waited for until a port accepts
// connections, killed with its group and reaped when the object goes, and
// killed with its group when the test process ends without getting that far
// (peer_reaper.h). Not copyable.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace courier::testing {

struct SpawnOptions {
  // Extra environment entries on top of the parent's.
  std::map<std::string, std::string> environment;
  std::string workingDirectory;  // empty: the parent's
  // Standard output and error go to this file (appended); empty: /dev/null.
  std::string logPath;
};

class Subprocess {
 public:
  // nullptr when the program cannot be started (`error` says why). The
  // program is looked up on PATH when it has no slash.
  static std::unique_ptr<Subprocess> spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                                           std::string* error = nullptr);
  ~Subprocess();  // stop()
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  bool isRunning();

  // Waits (real time) until 127.0.0.1:port accepts a connection and, where
  // /proc shows socket owners, this process is the one listening there (a
  // server that lost the port to someone else must not pass as up); false
  // when the process ended first or the time ran out. The deadline is
  // generous: a loaded machine can take seconds to start a server, and the
  // wait ends as soon as the server is up or gone.
  bool waitForPort(int port, double seconds = 60.0);
  // The same for several ports at once.
  bool waitForPorts(const std::vector<int>& ports, double seconds = 60.0);
  // For a server that binds port 0 and writes the port it got to a file
  // once it listens: waits (real time) for the file and returns the port;
  // 0 when the process ended first or the time ran out.
  int waitForPortFile(const std::string& path, double seconds = 60.0);

  // SIGTERM to the group, then SIGKILL after `graceSeconds`; reaps (what is
  // left of the group is killed). Returns the exit
  // status as waitpid gives it (or -1 when it was already reaped).
  int stop(double graceSeconds = 2.0);

  // Sends a signal (SIGHUP to reload, SIGSTOP to freeze...).
  void sendSignal(int signal);

 private:
  Subprocess() = default;
  void noteReaped(int status);
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// A server that binds port 0 and writes the port it got to `portFile` once
// it listens (a port picked here could be taken by a parallel test process
// before the server binds it), started with its output in `logPath` and
// waited for. `port` is 0 when it did not come up; `error` then holds the
// server's log after "<name> did not come up: ".
struct PortFileServer {
  std::unique_ptr<Subprocess> process;
  int port = 0;
};
PortFileServer spawnPortFileServer(const std::vector<std::string>& argv, const std::string& portFile,
                                   const std::string& logPath, const std::string& name, std::string* error,
                                   double seconds = 60.0);

// Full path of a program on PATH (or in /usr/sbin, /sbin), or empty.
std::string findProgram(const std::string& name);

}  // namespace courier::testing
